// The Settings_File through the INI profile reader and writer.
#include "app/settings_file.h"

#include "platform/profile.h"
#include "platform/run_directory.h"

namespace velkor {

namespace {
// Read keeps at most one byte less than this, so a 12000-byte value comes back as its first 10239
// bytes and a 10239-byte value comes back whole.
constexpr std::size_t k_reader_buffer = 10240;
}

// The path is fixed here, and every Read and Write goes to that one file.
Settings_File::Settings_File(const std::filesystem::path& directory)
    : path_(Run_File(directory, k_file_name)) {}

std::string Settings_File::Read(const std::string& key, const std::string& default_value) const {
    std::string value = Read_Profile_String(path_.string(), k_section, key, default_value);
    if (value.size() > k_reader_buffer - 1) {
        value.resize(k_reader_buffer - 1);
    }
    return value;
}

bool Settings_File::Write(const std::string& key, const std::string& value) const {
    return Write_Profile_String(path_.string(), k_section, key, value);
}

}  // namespace velkor
