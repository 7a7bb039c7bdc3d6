// Replacing a whole file so that a reader sees the old bytes or the new ones, never a mix.
#pragma once

#include <filesystem>
#include <string_view>

namespace velkor {

struct File_Replace_Options {
    // Gives the new file the owner's write permission, so that a read-only file is replaced
    // writable; otherwise the old file's permissions stay as they were.
    bool owner_writable = false;
};

// Writes `bytes` to a temporary file in the target's folder, flushes it to the disk and renames
// it over the target. A symbolic link is followed: the file it points to is replaced and the
// link stays. The new file keeps the old one's permissions (and its owner where the process may
// set it); a file that did not exist gets the system's default permissions for new files.
// False, with the old file untouched and no temporary file left, when the target exists but is
// not a regular file or when any step fails.
bool Replace_File(const std::filesystem::path& file, std::string_view bytes,
                  const File_Replace_Options& options = {});

}  // namespace velkor
