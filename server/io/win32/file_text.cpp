// Whole-file reading with the error of a failure, on Windows; the errors read as on Linux.
#include "util/file_text.h"

#include <windows.h>

#include <cerrno>

#include "util/error_text.h"

namespace velkor::server {

namespace {

// Paths come from the configuration, written in the ANSI code page.
std::wstring Widen(const std::string& text) {
    // Calls the conversion twice, first for the length and then to convert. An empty path or a
    // failed conversion yields an empty wide string.
    const int size =
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) {
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                            size);
    }
    return wide;
}

// Maps Windows errors onto errno texts: missing paths read as ENOENT, denials and sharing or lock
// conflicts as EACCES, and anything else as EIO.
std::string Last_Error_Text() {
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            return Error_Text(ENOENT);
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return Error_Text(EACCES);
        default:
            return Error_Text(EIO);
    }
}

}  // namespace

// An empty return means success, with text holding the whole file. Directories are turned away by
// their attributes before any open. GetFileType rejects pipes and devices. The size is checked
// before reading, and again as bytes arrive. A read error or growth past max_size clears text.
std::string Read_File_Text(const std::string& path, std::string& text, std::size_t max_size) {
    const std::wstring wide = Widen(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return Last_Error_Text();
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return Error_Text(EISDIR);
    }
    // Others may go on writing, renaming or deleting the file while it is read.
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return Last_Error_Text();
    }
    LARGE_INTEGER size{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
        CloseHandle(file);
        return "not a regular file";
    }
    // Built once because both the size check and the growth check in the loop return it.
    const std::string too_large = "larger than " + std::to_string(max_size) + " bytes";
    if (static_cast<unsigned long long>(size.QuadPart) > max_size) {
        CloseHandle(file);
        return too_large;
    }
    text.clear();
    text.reserve(static_cast<std::size_t>(size.QuadPart));
    char buffer[16384];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            std::string error = Last_Error_Text();
            CloseHandle(file);
            text.clear();
            return error;
        }
        if (got == 0) {
            break;
        }
        // The file may grow while it is read.
        if (text.size() + got > max_size) {
            CloseHandle(file);
            text.clear();
            return too_large;
        }
        text.append(buffer, got);
    }
    CloseHandle(file);
    return {};
}

}  // namespace velkor::server
