// Hosts file reading and examination.
#include "server/plugin/hosts/hosts_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velkor::server::hosts {

// stat follows symbolic links, so the signature describes the target file. mtime is folded into
// nanoseconds: 5 s and 20 ns gives 5000000020.
std::optional<File_Signature> Examine(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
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

// Reads in 64 KiB chunks until read returns 0, retrying reads interrupted by a signal. Any other
// error closes the descriptor and returns nothing. No size bound applies here.
std::optional<std::string> Read_File(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

}  // namespace velkor::server::hosts
