// Whole-file replacement through symbolic links: the file at their end is the one replaced.
#include "platform/file_replace.h"

#include <system_error>

namespace velkor {

std::filesystem::path Link_Target(const std::filesystem::path& file) {
    constexpr int k_max_links = 40;  // as the Linux kernel allows on a path
    std::filesystem::path current = file;
    for (int hop = 0; hop <= k_max_links; ++hop) {
        std::error_code error;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(current, error))) {
            return current;
        }
        std::filesystem::path next = std::filesystem::read_symlink(current, error);
        if (error) {
            return {};
        }
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return {};
}

bool Replace_File(const std::filesystem::path& file, std::string_view bytes,
                  const File_Replace_Options& options) {
    const std::filesystem::path target = Link_Target(file);
    return !target.empty() && Replace_Target_File(target, bytes, options);
}

}  // namespace velkor
