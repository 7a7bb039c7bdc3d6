// The executable's directory (GetModuleFileNameW) and the folder of the tool's files: beside
// the program in the portable layout, in %APPDATA% when installed under Program Files.
#include "platform/run_directory.h"

#include <windows.h>
// After windows.h:
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/win32/wide_text.h"

namespace velkor {
namespace {

constexpr const wchar_t* k_user_folder_name = L"velkor-consoles-dns";

std::filesystem::path Known_Folder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::filesystem::path folder;
    if (SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path) == S_OK && path != nullptr) {
        folder = path;
    }
    CoTaskMemFree(path);
    return folder;
}

// Whether `inner` is `outer` or inside it, ignoring case as the file system does.
bool Inside(const std::filesystem::path& inner, const std::filesystem::path& outer) {
    if (outer.empty()) {
        return false;
    }
    std::wstring a = inner.lexically_normal().wstring();
    std::wstring b = outer.lexically_normal().wstring();
    while (!b.empty() && (b.back() == L'\\' || b.back() == L'/')) {
        b.pop_back();
    }
    if (a.size() < b.size() ||
        CompareStringOrdinal(a.data(), static_cast<int>(b.size()), b.data(),
                             static_cast<int>(b.size()), TRUE) != CSTR_EQUAL) {
        return false;
    }
    return a.size() == b.size() || a[b.size()] == L'\\' || a[b.size()] == L'/';
}

// The installed programs' folders: a per-machine install there is read-only for its users.
bool Under_Program_Files(const std::filesystem::path& directory) {
    return Inside(directory, Known_Folder(FOLDERID_ProgramFiles)) ||
           Inside(directory, Known_Folder(FOLDERID_ProgramFilesX86));
}

// Whether this process may create a file in `directory`.
bool Writable(const std::filesystem::path& directory) {
    wchar_t probe[MAX_PATH + 1] = {};
    if (GetTempFileNameW(directory.c_str(), L"vlk", 0, probe) == 0) {
        return false;
    }
    DeleteFileW(probe);
    return true;
}

}  // namespace

std::filesystem::path Run_Directory() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (size == 0) {
            std::error_code error;
            return std::filesystem::current_path(error);
        }
        if (size < path.size()) {
            path.resize(size);
            return std::filesystem::path(path).parent_path();
        }
        path.resize(path.size() * 2);
    }
}

std::filesystem::path Tool_Program_File(const std::filesystem::path& run_directory) {
    return run_directory / "Velkor_Consoles_DNS.exe";
}

std::filesystem::path User_Config_Directory() {
    std::filesystem::path roaming = Known_Folder(FOLDERID_RoamingAppData);
    if (roaming.empty()) {
        if (const wchar_t* app_data = _wgetenv(L"APPDATA"); app_data != nullptr && *app_data) {
            roaming = app_data;
        }
    }
    return roaming / k_user_folder_name;
}

std::filesystem::path Files_Directory(const std::filesystem::path& run_directory,
                                      bool make_missing) {
    if (!Under_Program_Files(run_directory) && Writable(run_directory)) {
        return run_directory;
    }
    std::filesystem::path folder = User_Config_Directory();
    std::error_code error;
    if (make_missing && !std::filesystem::is_directory(folder, error)) {
        // %APPDATA% is the user's own: the folder inherits that protection.
        std::filesystem::create_directories(folder, error);
    }
    return folder;
}

std::filesystem::path User_Runtime_Directory() {
    return {};
}

}  // namespace velkor
