// Whole-file reading with the error of a failure, on Linux.
#include "util/file_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/error_text.h"

namespace velkor::server {

std::string Read_File_Text(const std::string& path, std::string& text, std::size_t max_size) {
    // O_NONBLOCK: opening a FIFO without a writer must not wait for one.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return Error_Text(errno);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        int error = errno;
        ::close(fd);
        return Error_Text(error);
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        return Error_Text(EISDIR);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return "not a regular file";
    }
    std::string too_large = "larger than " + std::to_string(max_size) + " bytes";
    if (static_cast<std::size_t>(info.st_size) > max_size) {
        ::close(fd);
        return too_large;
    }
    text.clear();
    text.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            int error = errno;
            ::close(fd);
            return Error_Text(error);
        }
        if (n == 0) {
            break;
        }
        // The file may grow while it is read.
        if (text.size() + static_cast<std::size_t>(n) > max_size) {
            ::close(fd);
            text.clear();
            return too_large;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return {};
}

}  // namespace velkor::server
