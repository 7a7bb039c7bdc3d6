// The running copy's mark on Windows: a named mutex in the session's own namespace, which the
// system closes with the process, and the holder's note in a file beside it.
#include "platform/instance_lock.h"

#include <windows.h>

#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/file_replace.h"
#include "platform/win32/wide_text.h"

namespace velkor {
namespace {

// A backslash would name a namespace; the rest of the name is the tool's own.
std::wstring Mutex_Name(const std::string& name) {
    std::wstring object = win32::Widen(name);
    for (wchar_t& c : object) {
        if (c == L'\\') {
            c = L'_';
        }
    }
    return L"Local\\" + object;
}

std::filesystem::path Note_File(const std::filesystem::path& directory, const std::string& name) {
    return directory.empty() ? std::filesystem::path() : directory / (name + ".note");
}

}  // namespace

Instance_Lock::~Instance_Lock() {
    Release();
}

void Instance_Lock::Release() {
    if (handle_ != -1) {
        std::error_code ignored;
        if (!note_file_.empty()) {
            std::filesystem::remove(note_file_, ignored);
        }
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
    }
    handle_ = -1;
    note_file_.clear();
}

Instance_Lock::Result Instance_Lock::Take(const std::filesystem::path& directory,
                                          const std::string& name) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, Mutex_Name(name).c_str());
    if (mutex == nullptr) {
        return GetLastError() == ERROR_ACCESS_DENIED ? Result::Held_Elsewhere : Result::Unavailable;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return Result::Held_Elsewhere;
    }
    Release();
    handle_ = reinterpret_cast<std::intptr_t>(mutex);
    note_file_ = Note_File(directory, name);
    return Result::Taken;
}

bool Instance_Lock::Set_Note(const std::string& note) {
    return handle_ != -1 && !note_file_.empty() && Replace_File(note_file_, note);
}

std::optional<std::string> Instance_Lock::Held_Note(const std::filesystem::path& directory,
                                                    const std::string& name) {
    // The mutex lives while its holder does; opening it only looks.
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, Mutex_Name(name).c_str());
    if (mutex == nullptr) {
        return std::nullopt;
    }
    CloseHandle(mutex);
    const std::filesystem::path file = Note_File(directory, name);
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::string();
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace velkor
