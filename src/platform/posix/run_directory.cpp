// The executable's directory, found through /proc/self/exe.
#include "platform/run_directory.h"

#include <system_error>

namespace velkor {

std::filesystem::path Run_Directory() {
    std::error_code error;
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || executable.empty()) {
        return std::filesystem::current_path(error);
    }
    return executable.parent_path();
}

std::filesystem::path Run_File(const std::filesystem::path& run_directory, std::string_view name) {
    while (!name.empty() && (name.front() == '\\' || name.front() == '/')) {
        name.remove_prefix(1);
    }
    return run_directory / std::filesystem::path(name);
}

}  // namespace velkor
