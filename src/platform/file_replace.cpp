// The file a whole-file replacement writes, through symbolic links.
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

}  // namespace velkor
