// The running copy's mark on Linux: an exclusive flock on a lock file, which the kernel drops
// with the process.
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace velkor {

Instance_Lock::~Instance_Lock() {
    if (handle_ >= 0) {
        ::close(static_cast<int>(handle_));
    }
}

Instance_Lock::Result Instance_Lock::Take(const std::filesystem::path& directory,
                                          const std::string& name) {
    const std::filesystem::path path = directory / (name + ".lock");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return Result::Unavailable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return Result::Held_Elsewhere;
    }
    if (handle_ >= 0) {
        ::close(static_cast<int>(handle_));
    }
    handle_ = fd;
    return Result::Taken;
}

}  // namespace velkor
