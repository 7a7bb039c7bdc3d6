// The IP location database file mapped into memory, mapped again whenever the file changes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "platform/mapped_file.h"

namespace velkor {

// Maps the file once and checks its identity (device, inode, size, modification and change
// times) before each use, so a file that is replaced, changed or removed while
// the tool runs is noticed at the next lookup, as when the file is opened for every lookup.
// Not thread-safe: one instance per thread.
class Ip_Database_File {
  public:
    // `path` may be relative: it is resolved against the current directory at each use.
    explicit Ip_Database_File(std::filesystem::path path);
    Ip_Database_File(const Ip_Database_File&) = delete;
    Ip_Database_File& operator=(const Ip_Database_File&) = delete;

    // The file's bytes as they stand now, or none when it is missing, not a regular file or
    // cannot be read. The span stays valid until the next call or the end of this object.
    std::optional<std::span<const std::uint8_t>> Bytes();

    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
    std::optional<Mapped_File> mapped_;
};

}  // namespace velkor
