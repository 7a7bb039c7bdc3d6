// The run directory's system-neutral half: the tool's fixed file names joined to a folder.
#include "platform/run_directory.h"

namespace velkor {

std::filesystem::path Run_File(const std::filesystem::path& run_directory, std::string_view name) {
    while (!name.empty() && (name.front() == '\\' || name.front() == '/')) {
        name.remove_prefix(1);
    }
    return run_directory / std::filesystem::path(name);
}

}  // namespace velkor
