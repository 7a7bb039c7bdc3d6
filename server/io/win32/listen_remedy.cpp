// Socket error texts and the listen remedies on Windows: the services known to hold port 53,
// the ports the system reserves, and the firewall.
#include "io/listen_remedy.h"

#include <windows.h>
#include <winsock2.h>

#include "util/ascii.h"

namespace velkor::server {

// Asks the system for the English text of the code and converts it to UTF-8. It then strips
// trailing newlines, carriage returns, spaces and periods, and lowers the first ASCII letter so
// the text reads inside a larger sentence. When the system has no text, it falls back to
// error.message().
std::string Socket_Error_Text(const std::error_code& error) {
    wchar_t* buffer = nullptr;
    const DWORD size = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error.value()), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
        reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (size > 0 && buffer != nullptr) {
        // `size` counts wide characters without the terminator, so the converted text carries no
        // trailing NUL to remove.
        const int length = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(size), nullptr,
                                               0, nullptr, nullptr);
        text.resize(static_cast<std::size_t>(length));
        WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(size), text.data(), length,
                            nullptr, nullptr);
    }
    // The buffer was allocated by FormatMessageW because of FORMAT_MESSAGE_ALLOCATE_BUFFER, so it
    // must be released with LocalFree.
    LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '.')) {
        text.pop_back();
    }
    if (text.empty()) {
        text = error.message();
    }
    return Lower_First_Ascii(text);
}

// The hint starts with a space and is wrapped in parentheses so it can be appended directly after
// the error text. Any other code gives an empty string, so callers can always append it.
std::string Listen_Remedy(const std::error_code& error) {
    switch (error.value()) {
        // Both codes get one hint, which covers services holding port 53, virtual adapters and
        // reserved port ranges.
        case WSAEADDRINUSE:
        case WSAEACCES:
            return " (another program or a Windows service holds the port, or the system reserves "
                   "it: Internet Connection Sharing (service SharedAccess) answers DNS on the "
                   "shared adapter's address, stop it with \"net stop SharedAccess\" or choose "
                   "another address; the Hyper-V and WSL DNS proxies (services hns and "
                   "WslService) hold port 53 on their virtual adapters, choose this machine's "
                   "own network address instead of 0.0.0.0; reserved ranges are shown by "
                   "\"netsh interface ipv4 show excludedportrange protocol=udp\")";
        case WSAEADDRNOTAVAIL:
            return " (the address is not one of this machine's: choose one from the list)";
        default:
            return {};
    }
}

}  // namespace velkor::server
