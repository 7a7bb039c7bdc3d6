// The executable's directory, found through /proc/self/exe, and the folder of the tool's files.
#include "platform/run_directory.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace velkor {
namespace {

constexpr const char* k_user_folder_name = "velkor-consoles-dns";

// $HOME, else the home directory of the user database; "" when neither is known.
std::filesystem::path Home_Directory() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return home;
    }
    const passwd* entry = ::getpwuid(::getuid());
    if (entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return {};
}

// The installed programs' tree: the Filesystem Hierarchy Standard keeps it read-only, so a tool
// running from there never writes beside itself, whoever runs it.
bool Under_Usr(const std::filesystem::path& directory) {
    const std::string text = directory.lexically_normal().string();
    return text == "/usr" || text.starts_with("/usr/");
}

}  // namespace

std::filesystem::path Run_Directory() {
    std::error_code error;
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || executable.empty()) {
        return std::filesystem::current_path(error);
    }
    return executable.parent_path();
}

std::filesystem::path Tool_Program_File(const std::filesystem::path& run_directory) {
    return run_directory / "Velkor_Consoles_DNS";
}

std::filesystem::path User_Config_Directory() {
    const char* config_home = std::getenv("XDG_CONFIG_HOME");
    if (config_home != nullptr && config_home[0] == '/') {
        return std::filesystem::path(config_home) / k_user_folder_name;
    }
    return Home_Directory() / ".config" / k_user_folder_name;
}

std::filesystem::path Files_Directory(const std::filesystem::path& run_directory,
                                      bool make_missing) {
    if (!Under_Usr(run_directory) && ::access(run_directory.c_str(), W_OK | X_OK) == 0) {
        return run_directory;
    }
    std::filesystem::path folder = User_Config_Directory();
    std::error_code error;
    if (make_missing && !std::filesystem::is_directory(folder, error)) {
        // The parents as the user's umask makes them; the tool's own folder private.
        std::filesystem::create_directories(folder, error);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
    }
    return folder;
}

std::filesystem::path User_Runtime_Directory() {
    std::error_code error;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/' && std::filesystem::is_directory(runtime, error)) {
        return runtime;
    }
    // A login without the variable (su, a cron job) still has the folder the login manager made.
    const std::filesystem::path own = "/run/user/" + std::to_string(::getuid());
    struct stat status {};
    if (::stat(own.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
        status.st_uid == ::getuid()) {
        return own;
    }
    return {};
}

}  // namespace velkor
