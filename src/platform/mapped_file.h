// Read-only memory mappings of whole files, and the identity that tells when a file changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace velkor {

// What the file system reports about a file: device, inode, size, modification and change
// times (in nanoseconds). A file that is replaced, written or touched gets another identity.
struct File_Identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    bool operator==(const File_Identity&) const = default;
};

// The identity of the regular file at `path` (links followed); none when it is missing or not a
// regular file.
std::optional<File_Identity> Regular_File_Identity(const std::filesystem::path& path);

// A private read-only mapping of a whole regular file; the bytes stay valid while it lives.
class Mapped_File {
  public:
    // Opens and maps the regular file at `path`; none when it is missing, not a regular file,
    // cannot be opened or cannot be mapped. An empty file gives an empty mapping.
    static std::optional<Mapped_File> Open(const std::filesystem::path& path);

    ~Mapped_File();
    Mapped_File(Mapped_File&& other) noexcept;
    Mapped_File& operator=(Mapped_File&& other) noexcept;
    Mapped_File(const Mapped_File&) = delete;
    Mapped_File& operator=(const Mapped_File&) = delete;

    std::span<const std::uint8_t> Bytes() const { return {data_, size_}; }
    // The identity of the file actually opened (it may have been swapped since a path check).
    const File_Identity& Identity() const { return identity_; }

  private:
    Mapped_File(const std::uint8_t* data, std::size_t size, File_Identity identity)
        : data_(data), size_(size), identity_(identity) {}
    void Release();

    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    File_Identity identity_;
};

}  // namespace velkor
