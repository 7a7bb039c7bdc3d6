// The thin file side of the hosts plugin: reading the file and telling whether it changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velkor::server::hosts {

// What "changed" compares: modification time and size (and the file's identity, so that a
// file replaced by renaming counts as changed even with the same time and size).
struct File_Signature {
    std::int64_t mtime_ns = 0;
    std::int64_t size = 0;
    std::uint64_t inode = 0;
    std::uint64_t device = 0;
    bool operator==(const File_Signature&) const = default;
};

// Nothing when the file cannot be examined (missing, no access).
std::optional<File_Signature> Examine(const std::string& path);

}  // namespace velkor::server::hosts
