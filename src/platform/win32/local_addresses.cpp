// Local IPv4 addresses from the adapter list (GetAdaptersAddresses) and the address table
// (GetIpAddrTable).
#include "platform/local_addresses.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h:
#include <iphlpapi.h>

#include <cstdint>
#include <vector>

namespace velkor {
namespace {

// Formats one IPv4 address held in network byte order.
std::string Dotted(const void* address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, address, text, sizeof text);
    return text;
}

}  // namespace

std::optional<std::vector<std::string>> System_Local_Addresses::Host_Name_Addresses() {
    // Starts with a 16 KiB buffer. On ERROR_BUFFER_OVERFLOW the call writes the needed size into
    // `size`, and the next of at most four attempts uses that size.
    ULONG size = 16384;
    std::vector<std::uint8_t> buffer;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.assign(size, 0);
        result = GetAdaptersAddresses(
            AF_INET, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    // No adapters at all gives an empty list, which the caller can tell apart from a failure,
    // which gives nullopt.
    if (result == ERROR_NO_DATA) {
        return std::vector<std::string>{};
    }
    if (result != NO_ERROR) {
        return std::nullopt;
    }
    std::vector<std::string> addresses;
    for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
         adapter = adapter->Next) {
        // Adapters that are not up are skipped, and so is the system's loopback adapter.
        if (adapter->OperStatus != IfOperStatusUp || adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK) {
            continue;
        }
        for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
             unicast = unicast->Next) {
            const sockaddr* address = unicast->Address.lpSockaddr;
            if (address == nullptr || address->sa_family != AF_INET) {
                continue;
            }
            const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
            // Wine lists loopback as an ordinary adapter: its addresses are left out too.
            if ((ntohl(v4->sin_addr.s_addr) >> 24) == 127) {
                continue;
            }
            addresses.push_back(Dotted(&v4->sin_addr));
        }
    }
    return addresses;
}

// Unlike Host_Name_Addresses, this applies no filter: every address in the table is listed,
// loopback and addresses of down interfaces included. Any failure gives an empty list.
std::vector<std::string> System_Local_Addresses::Address_Table_Addresses() {
    std::vector<std::string> addresses;
    ULONG size = 0;
    std::vector<std::uint8_t> buffer;
    // The first call passes no buffer, only to learn the needed size. The loop then retries while
    // the table keeps growing.
    DWORD result = GetIpAddrTable(nullptr, &size, FALSE);
    for (int attempt = 0; attempt < 4 && result == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
        buffer.assign(size, 0);
        result = GetIpAddrTable(reinterpret_cast<MIB_IPADDRTABLE*>(buffer.data()), &size, FALSE);
    }
    if (result != NO_ERROR || buffer.empty()) {
        return addresses;
    }
    const auto* table = reinterpret_cast<const MIB_IPADDRTABLE*>(buffer.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        in_addr address{};
        address.s_addr = table->table[i].dwAddr;
        addresses.push_back(Dotted(&address));
    }
    return addresses;
}

}  // namespace velkor
