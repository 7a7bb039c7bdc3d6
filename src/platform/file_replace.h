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

// The file a write to `file` replaces: `file` itself, or, when it is a symbolic link, the file
// at the end of its chain of links (which may not exist yet), so that the links stay links.
// Empty when the chain does not end (a loop) or a link cannot be read.
std::filesystem::path Link_Target(const std::filesystem::path& file);

// Writes `bytes` to a temporary file in the target's folder, flushes it to the disk and renames
// it over the target. Through symbolic links, the file at the end of them (Link_Target) is
// replaced, or created when missing, and the links stay. The new file keeps the old one's
// permissions (and its owner where the process may set it); a file that did not exist gets the
// system's default permissions for new files. False, with the old file untouched and no temporary
// file left, when the target exists but is not a regular file or when any step fails.
bool Replace_File(const std::filesystem::path& file, std::string_view bytes,
                  const File_Replace_Options& options = {});

// The system's part of Replace_File, for a `target` that is no symbolic link.
bool Replace_Target_File(const std::filesystem::path& target, std::string_view bytes,
                         const File_Replace_Options& options);

}  // namespace velkor
