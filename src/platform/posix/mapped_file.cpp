// File mappings with mmap(), identities from stat().
#include "platform/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velkor {
namespace {

std::int64_t Nanoseconds(const timespec& time) {
    // Example: 2 s and 5 ns give 2000000005.
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Device and inode name the file; size and the modification and status-change times in nanoseconds
// change when its content or attributes are rewritten, so a changed file gives a different
// identity.
File_Identity Identity_Of(const struct stat& status) {
    return File_Identity{static_cast<std::uint64_t>(status.st_dev),
                         static_cast<std::uint64_t>(status.st_ino),
                         static_cast<std::int64_t>(status.st_size), Nanoseconds(status.st_mtim),
                         Nanoseconds(status.st_ctim)};
}

}  // namespace

std::optional<File_Identity> Regular_File_Identity(const std::filesystem::path& path) {
    struct stat status {};
    // stat follows symbolic links, so a link to a regular file is accepted.
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return Identity_Of(status);
}

std::optional<Mapped_File> Mapped_File::Open(const std::filesystem::path& path) {
    // O_NONBLOCK keeps the open from blocking on a FIFO before fstat rejects it as not regular.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return std::nullopt;
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    const std::uint8_t* data = nullptr;
    // A zero-length mapping is not allowed, so an empty file gives null data with size 0.
    if (size > 0) {
        void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped == MAP_FAILED) {
            close(fd);
            return std::nullopt;
        }
        data = static_cast<const std::uint8_t*>(mapped);
    }
    // The mapping stays valid after the descriptor is closed. The identity comes from fstat on the
    // same descriptor, so it describes the file that was mapped.
    close(fd);
    return Mapped_File(data, size, Identity_Of(status));
}

// Unmaps at most once, then clears the fields so a second Release does nothing.
void Mapped_File::Release() {
    if (data_ != nullptr) {
        munmap(const_cast<std::uint8_t*>(data_), size_);
    }
    data_ = nullptr;
    size_ = 0;
}

}  // namespace velkor
