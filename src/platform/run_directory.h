// The run directory: the directory of the executable, where every file of the tool lives.
#pragma once

#include <filesystem>
#include <string_view>

namespace velkor {

// The directory holding the running executable; the current directory when it cannot be found.
std::filesystem::path Run_Directory();

// A file of the tool: the run directory joined with its fixed name. The names are written
// with a leading backslash ("\Velkor_Consoles_DNS.hosts"); it is dropped here.
std::filesystem::path Run_File(const std::filesystem::path& run_directory, std::string_view name);

}  // namespace velkor
