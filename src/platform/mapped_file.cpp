// Mapped_File's ownership: the mapping is released once, by whichever object holds it last.
#include "platform/mapped_file.h"

#include <utility>

namespace velkor {

Mapped_File::~Mapped_File() {
    Release();
}

Mapped_File::Mapped_File(Mapped_File&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      identity_(other.identity_) {}

Mapped_File& Mapped_File::operator=(Mapped_File&& other) noexcept {
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        identity_ = other.identity_;
    }
    return *this;
}

}  // namespace velkor
