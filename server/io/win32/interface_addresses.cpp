// Interface addresses on Windows (GetAdaptersAddresses), by friendly or GUID name.
#include "io/interface_addresses.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h:
#include <iphlpapi.h>

#include <cstdint>

namespace velkor::server {

namespace {

// Converts a null-terminated wide string to UTF-8. A length counted with -1 includes the
// terminator, which is why the buffer has room for it and the resize below drops it. On a failed
// conversion (size 0), a one-byte buffer is made so the resize still leaves an empty string.
std::string Narrow(const wchar_t* wide) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
    }
    text.resize(text.size() - 1);
    return text;
}

}  // namespace

// Compares `name` with each adapter's friendly name (as UTF-8) and with its adapter name, and the
// first adapter that matches wins. It gives that adapter's IPv4 and IPv6 unicast addresses as
// text. It gives nothing when the system call fails or no adapter matches; a matching adapter with
// no unicast addresses gives an empty list.
std::optional<std::vector<std::string>> System_Interface_Addresses(std::string_view name) {
    ULONG size = 16384;
    std::vector<std::uint8_t> buffer;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    // On ERROR_BUFFER_OVERFLOW the call writes the size it needs into `size`, so each retry
    // allocates exactly that. Four attempts allow for the adapter list growing between calls. Any
    // other error, or still overflowing after four attempts, ends in nothing.
    for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.assign(size, 0);
        result =
            GetAdaptersAddresses(AF_UNSPEC, flags, nullptr,
                                 reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (result != NO_ERROR) {
        return std::nullopt;
    }
    for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
         adapter = adapter->Next) {
        if (name != Narrow(adapter->FriendlyName) &&
            (adapter->AdapterName == nullptr || name != adapter->AdapterName)) {
            continue;
        }
        std::vector<std::string> addresses;
        for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
             unicast = unicast->Next) {
            const sockaddr* address = unicast->Address.lpSockaddr;
            char text[INET6_ADDRSTRLEN] = {};
            // Addresses of any other family are skipped.
            if (address->sa_family == AF_INET) {
                inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
                          sizeof text);
                addresses.emplace_back(text);
            } else if (address->sa_family == AF_INET6) {
                const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
                inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
                std::string entry = text;
                // Link-local unicast and multicast addresses need a zone to be usable, so the IPv6
                // interface index is appended; with index 12, "fe80::1" becomes "fe80::1%12".
                if (IN6_IS_ADDR_LINKLOCAL(&in6->sin6_addr) ||
                    IN6_IS_ADDR_MC_LINKLOCAL(&in6->sin6_addr)) {
                    entry += "%" + std::to_string(adapter->Ipv6IfIndex);
                }
                addresses.push_back(std::move(entry));
            }
        }
        return addresses;
    }
    return std::nullopt;
}

}  // namespace velkor::server
