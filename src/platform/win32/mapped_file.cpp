// File mappings with CreateFileMappingW(), identities from the file's handle information.
#include "platform/mapped_file.h"

#include <windows.h>

namespace velkor {
namespace {

std::int64_t Nanoseconds(std::int64_t hundreds) {
    return hundreds * 100;
}

std::int64_t Nanoseconds(const FILETIME& time) {
    return Nanoseconds(static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime));
}

// The identity of an open file; none for a directory or when the system tells nothing.
std::optional<File_Identity> Identity_Of(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return std::nullopt;
    }
    FILE_BASIC_INFO basic{};
    // The change time (metadata included) is only in the basic information.
    const std::int64_t changed =
        GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)
            ? Nanoseconds(basic.ChangeTime.QuadPart)
            : Nanoseconds(information.ftLastWriteTime);
    return File_Identity{
        information.dwVolumeSerialNumber,
        (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow,
        static_cast<std::int64_t>((static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) |
                                  information.nFileSizeLow),
        Nanoseconds(information.ftLastWriteTime), changed};
}

// Opened so that others may still write, rename or remove the file meanwhile, as on Linux.
HANDLE Open_Shared(const std::filesystem::path& path, DWORD access, DWORD flags) {
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, flags, nullptr);
}

}  // namespace

std::optional<File_Identity> Regular_File_Identity(const std::filesystem::path& path) {
    // Backup semantics let a directory open too, so that it is told apart rather than missed.
    HANDLE file = Open_Shared(path, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS);
    if (file == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    std::optional<File_Identity> identity = Identity_Of(file);
    CloseHandle(file);
    return identity;
}

std::optional<Mapped_File> Mapped_File::Open(const std::filesystem::path& path) {
    HANDLE file = Open_Shared(path, GENERIC_READ, FILE_ATTRIBUTE_NORMAL);
    if (file == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    const std::optional<File_Identity> identity = Identity_Of(file);
    if (!identity || identity->size < 0 || static_cast<std::uint64_t>(identity->size) > SIZE_MAX) {
        CloseHandle(file);
        return std::nullopt;
    }
    const auto size = static_cast<std::size_t>(identity->size);
    const std::uint8_t* data = nullptr;
    if (size > 0) {
        // The view keeps the mapping alive once both handles are closed.
        HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        void* view = mapping != nullptr ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
        if (mapping != nullptr) {
            CloseHandle(mapping);
        }
        if (view == nullptr) {
            CloseHandle(file);
            return std::nullopt;
        }
        data = static_cast<const std::uint8_t*>(view);
    }
    CloseHandle(file);
    return Mapped_File(data, size, *identity);
}

void Mapped_File::Release() {
    if (data_ != nullptr) {
        UnmapViewOfFile(data_);
    }
    data_ = nullptr;
    size_ = 0;
}

}  // namespace velkor
