// Whether a Windows test program runs under Wine rather than on Windows itself, for the few
// checks whose outcome is Wine's own (each says why). Always false on other systems.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

namespace velkor::testing {

inline bool Under_Wine() {
#ifdef _WIN32
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

}  // namespace velkor::testing
