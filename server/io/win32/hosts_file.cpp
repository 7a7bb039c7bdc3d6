// Hosts file examination on Windows: the volume serial number and file index stand for the
// device and inode, the last write time (100 ns steps) for the modification time.
#include "plugin/hosts/hosts_file.h"

#include <windows.h>

namespace velkor::server::hosts {

// Gives nothing when the path cannot be opened, is not a disk file, or is a directory. The file is
// opened for attributes only and with every share mode, so it can be examined while another
// process writes, renames or deletes it.
std::optional<File_Signature> Examine(const std::string& path) {
    // The first call, with no buffer, only measures the wide length. The path is read in the ANSI
    // code page (CP_ACP), not UTF-8. A size of 0, from an empty path or a failed conversion,
    // leaves the wide string empty.
    const int size =
        MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), wide.data(), size);
    HANDLE file = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool read =
        GetFileInformationByHandle(file, &info) && GetFileType(file) == FILE_TYPE_DISK;
    // The handle is closed before the results are checked, so it is released on every path after a
    // successful open.
    CloseHandle(file);
    if (!read || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return std::nullopt;
    }
    File_Signature signature;
    // FILETIME counts 100 ns steps in two 32-bit halves, so high << 32 | low gives the count and
    // times 100 gives nanoseconds; for example, 3 steps become 300 ns.
    const std::uint64_t written = static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime)
                                      << 32 |
                                  info.ftLastWriteTime.dwLowDateTime;
    signature.mtime_ns = static_cast<std::int64_t>(written) * 100;
    signature.size = static_cast<std::int64_t>(
        static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow);
    signature.inode = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    // The 32-bit volume serial is widened to fill the device field.
    signature.device = info.dwVolumeSerialNumber;
    return signature;
}

}  // namespace velkor::server::hosts
