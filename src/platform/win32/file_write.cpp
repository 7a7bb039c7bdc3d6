// Writing a whole file in place on Windows; the common failures are worded as on Linux.
#include "platform/file_write.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace velkor {
namespace {

// Maps the Windows error to the C runtime's text for the nearest errno value, with EIO for
// anything unlisted. It reads GetLastError, so it must run before any other call changes the
// error.
std::string Last_Error_Reason() {
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return std::strerror(ENOENT);
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
            return std::strerror(EACCES);
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return std::strerror(ENOSPC);
        default:
            return std::strerror(EIO);
    }
}

}  // namespace

// Returns an empty string on success, or else the reason text. CREATE_ALWAYS empties an existing
// file first, and FILE_SHARE_READ still lets readers open it meanwhile.
std::string Write_Whole_File(const std::filesystem::path& path, std::string_view bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return Last_Error_Reason();
    }
    while (!bytes.empty()) {
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), piece, &written, nullptr) || written == 0) {
            // The reason is taken before CloseHandle, which could overwrite the last error.
            std::string reason = Last_Error_Reason();
            CloseHandle(file);
            return reason;
        }
        bytes.remove_prefix(written);
    }
    // A failed close is reported too, because a write can still fail at that point.
    if (!CloseHandle(file)) {
        return Last_Error_Reason();
    }
    return {};
}

}  // namespace velkor
