// The IP location database file mapped into memory, mapped again whenever the file changes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "platform/clock.h"
#include "platform/mapped_file.h"

namespace velkor {

// How long a check of the file's identity holds. A rule's candidates are looked up in one burst,
// so the burst costs one stat() instead of one per address (a stat() costs as much as the
// lookup itself), while a file replaced between two rules is still seen at once.
inline constexpr std::int64_t k_ip_database_recheck_ms = 250;

// The machine's own clock, for callers that have no clock to hand in.
const Clock& Ip_Database_Clock();

// Maps the file once and checks its identity (device, inode, size, modification and change
// times) before a use that comes k_ip_database_recheck_ms or more after the last check, so a
// file that is replaced, changed or removed while the tool runs is noticed at the next lookup
// that follows a pause, as when the file is opened for every rule shown.
// Not thread-safe: one instance per thread.
class Ip_Database_File {
  public:
    // `path` may be relative: it is resolved against the current directory at each check.
    explicit Ip_Database_File(std::filesystem::path path, const Clock& clock = Ip_Database_Clock());
    Ip_Database_File(const Ip_Database_File&) = delete;
    Ip_Database_File& operator=(const Ip_Database_File&) = delete;

    // The file's bytes as they stand now, or none when it is missing, not a regular file or
    // cannot be read. The span stays valid until the next call or the end of this object.
    std::optional<std::span<const std::uint8_t>> Bytes();

    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
    const Clock& clock_;
    std::optional<Mapped_File> mapped_;
    std::int64_t checked_at_ms_ = 0;
};

}  // namespace velkor
