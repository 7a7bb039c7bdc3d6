// The run directory: the directory of the executable, where the tool finds its companion files
// (the DNS server program, the IP database), and the folder of the files the tool writes.
#pragma once

#include <filesystem>
#include <string_view>

namespace velkor {

// The directory holding the running executable; the current directory when it cannot be found.
std::filesystem::path Run_Directory();

// A file of the tool: the run directory joined with its fixed name. The names are written
// with a leading backslash ("\Velkor_Consoles_DNS.hosts"); it is dropped here.
std::filesystem::path Run_File(const std::filesystem::path& run_directory, std::string_view name);

// The tool's own program file in `run_directory`: "Velkor_Consoles_DNS" on Linux,
// "Velkor_Consoles_DNS.exe" on Windows.
std::filesystem::path Tool_Program_File(const std::filesystem::path& run_directory);

// The user's own folder of the installed tool, "velkor-consoles-dns": on Linux in
// $XDG_CONFIG_HOME (an absolute path), else in ~/.config; on Windows in %APPDATA%.
std::filesystem::path User_Config_Directory();

// Where the tool keeps the files it writes (settings, active rules, server configuration).
// Portable layout: the run directory itself, when this user may write there and it is not under
// /usr (Linux) or Program Files (Windows). Installed layout: User_Config_Directory(), made (on
// Linux with mode 0700) when missing and `make_missing` is set; a folder that cannot be made,
// or is not to be made, is still returned, and the writes into it fail and are reported as
// such.
std::filesystem::path Files_Directory(const std::filesystem::path& run_directory,
                                      bool make_missing = true);

// The user's folder for what lives only while the user's programs run (locks, notes): on Linux
// $XDG_RUNTIME_DIR when it names a folder, else /run/user/<uid> when that is the user's own;
// "" when the user has none (and on Windows, whose named objects need no folder).
std::filesystem::path User_Runtime_Directory();

// The two folders of the tool, as the modules that read or write its files are given them.
struct Tool_Folders {
    // Where the companion files lie (Run_Directory()).
    std::filesystem::path run_directory;
    // Where the tool's own files are (Files_Directory()); may be left empty.
    std::filesystem::path files_directory;

    // Where the tool's own files are: files_directory, or the run directory when that is empty.
    const std::filesystem::path& Files() const {
        return files_directory.empty() ? run_directory : files_directory;
    }
};

}  // namespace velkor
