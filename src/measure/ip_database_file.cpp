// Mapping of the IP location database file and the check that it is still the same file.
#include "measure/ip_database_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace velkor {
namespace {

bool Same_Time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool Ip_Database_File::Identity::operator==(const Identity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           Same_Time(modified, other.modified) && Same_Time(changed, other.changed);
}

Ip_Database_File::Ip_Database_File(std::filesystem::path path) : path_(std::move(path)) {}

Ip_Database_File::~Ip_Database_File() {
    Unmap();
}

void Ip_Database_File::Unmap() {
    if (data_ != nullptr) {
        munmap(const_cast<std::uint8_t*>(data_), size_);
    }
    data_ = nullptr;
    size_ = 0;
    mapped_.reset();
}

std::optional<std::span<const std::uint8_t>> Ip_Database_File::Bytes() {
    auto identity_of = [](const struct stat& status) {
        return Identity{status.st_dev, status.st_ino, status.st_size, status.st_mtim,
                        status.st_ctim};
    };
    struct stat status {};
    if (stat(path_.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        Unmap();
        return std::nullopt;
    }
    if (mapped_ && *mapped_ == identity_of(status)) {
        return std::span<const std::uint8_t>(data_, size_);
    }
    Unmap();
    const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    // The identity kept is the one of the file actually opened, in case it was swapped between
    // the stat() and the open().
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return std::nullopt;
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    if (size > 0) {
        void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (data == MAP_FAILED) {
            close(fd);
            return std::nullopt;
        }
        data_ = static_cast<const std::uint8_t*>(data);
        size_ = size;
    }
    close(fd);
    mapped_ = identity_of(status);
    return std::span<const std::uint8_t>(data_, size_);
}

}  // namespace velkor
