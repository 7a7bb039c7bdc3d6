// Writing a whole file in place, with the system's reason when it fails.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velkor {

// Creates `path` or truncates it and writes `bytes`. "" on success, else the system's reason as
// the C library words it ("Permission denied", "No such file or directory").
std::string Write_Whole_File(const std::filesystem::path& path, std::string_view bytes);

}  // namespace velkor
