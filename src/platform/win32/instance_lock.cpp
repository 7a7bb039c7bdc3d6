// The running copy's mark on Windows: a named mutex in the session's own namespace, which the
// system closes with the process.
#include "platform/instance_lock.h"

#include <windows.h>

#include "platform/win32/wide_text.h"

namespace velkor {

Instance_Lock::~Instance_Lock() {
    if (handle_ != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
    }
}

Instance_Lock::Result Instance_Lock::Take(const std::filesystem::path&, const std::string& name) {
    // A backslash would name a namespace; the rest of the name is the tool's own.
    std::wstring object = win32::Widen(name);
    for (wchar_t& c : object) {
        if (c == L'\\') {
            c = L'_';
        }
    }
    HANDLE mutex = CreateMutexW(nullptr, FALSE, (L"Local\\" + object).c_str());
    if (mutex == nullptr) {
        return GetLastError() == ERROR_ACCESS_DENIED ? Result::Held_Elsewhere : Result::Unavailable;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return Result::Held_Elsewhere;
    }
    if (handle_ != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
    }
    handle_ = reinterpret_cast<std::intptr_t>(mutex);
    return Result::Taken;
}

}  // namespace velkor
