// The output device on Linux: the null device by its device number, writes through write(2).
#include "io/output_device.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velkor::server {

bool Is_Null_Device(int fd) {
    struct stat out {};
    struct stat null {};
    return ::fstat(fd, &out) == 0 && S_ISCHR(out.st_mode) && ::stat("/dev/null", &null) == 0 &&
           S_ISCHR(null.st_mode) && out.st_rdev == null.st_rdev;
}

std::size_t Write_Some(int fd, const char* data, std::size_t size) {
    for (;;) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
}

}  // namespace velkor::server
