// Web addresses only: an address from the catalogue must not open local files or programs.
#include "ui_win32/win32_address_opener.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string_view>

namespace velkor {
namespace {

bool Starts_With_Ignoring_Case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != prefix[i]) {
            return false;
        }
    }
    return true;
}

// Characters an address holds as they are (RFC 3986 unreserved and reserved, and '%').
bool Kept_As_Is(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        return true;
    }
    // '%' is kept so an address that is already encoded, such as one holding "%20", is not encoded
    // a second time.
    return std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(static_cast<char>(c)) !=
           std::string_view::npos;
}

}  // namespace

std::optional<std::wstring> Web_Address_For_Opening(const std::string& address) {
    std::size_t host = 0;
    if (Starts_With_Ignoring_Case(address, "http://")) {
        host = 7;
    } else if (Starts_With_Ignoring_Case(address, "https://")) {
        host = 8;
    } else {
        return std::nullopt;
    }
    if (host >= address.size() || address[host] == '/') {
        return std::nullopt;
    }
    static constexpr char k_hex[] = "0123456789ABCDEF";
    std::wstring opened;
    for (unsigned char c : address) {
        // A control character or DEL rejects the whole address instead of being encoded.
        if (c < 0x20 || c == 0x7F) {
            return std::nullopt;
        }
        // Works on bytes, so a multibyte UTF-8 character becomes one escape per byte: a space
        // gives "%20", and a byte 0xC3 gives "%C3" from its high nibble c >> 4 and its low nibble
        // c & 0x0F.
        if (Kept_As_Is(c)) {
            opened.push_back(static_cast<wchar_t>(c));
        } else {
            opened.push_back(L'%');
            opened.push_back(static_cast<wchar_t>(k_hex[c >> 4]));
            opened.push_back(static_cast<wchar_t>(k_hex[c & 0x0F]));
        }
    }
    return opened;
}

bool Win32_Address_Opener::Open(const std::string& address) {
    // A rejected address returns false without anything being opened.
    const std::optional<std::wstring> opened = Web_Address_For_Opening(address);
    if (!opened) {
        return false;
    }
    // Some handlers need the component model on the calling thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", opened->c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // Balanced only when the initialisation succeeded (S_OK or S_FALSE); RPC_E_CHANGED_MODE means
    // the thread already has another apartment and must not be uninitialised here.
    if (SUCCEEDED(com)) {
        CoUninitialize();
    }
    // ShellExecuteW returns a value above 32 on success and an error code of 32 or less otherwise.
    return result > 32;
}

}  // namespace velkor
