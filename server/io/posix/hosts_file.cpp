// Hosts file examination on Linux: what tells a changed file from an unchanged one.
#include "plugin/hosts/hosts_file.h"

#include <sys/stat.h>

namespace velkor::server::hosts {

std::optional<File_Signature> Examine(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    File_Signature signature;
    signature.mtime_ns =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    signature.size = static_cast<std::int64_t>(info.st_size);
    signature.inode = static_cast<std::uint64_t>(info.st_ino);
    signature.device = static_cast<std::uint64_t>(info.st_dev);
    return signature;
}

}  // namespace velkor::server::hosts
