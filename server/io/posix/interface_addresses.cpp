// Interface addresses on Linux (getifaddrs).
#include "io/interface_addresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace velkor::server {

// Gives nullopt when getifaddrs fails or no entry carries the name. A known interface with no IPv4
// or IPv6 address gives an empty vector instead. Other address families are skipped.
std::optional<std::vector<std::string>> System_Interface_Addresses(std::string_view name) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return std::nullopt;
    }
    bool found = false;
    std::vector<std::string> addresses;
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_name == nullptr || name != entry->ifa_name) {
            continue;
        }
        found = true;
        if (entry->ifa_addr == nullptr) {
            continue;
        }
        char text[INET6_ADDRSTRLEN] = {};
        if (entry->ifa_addr->sa_family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(entry->ifa_addr);
            inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            addresses.emplace_back(text);
        } else if (entry->ifa_addr->sa_family == AF_INET6) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(entry->ifa_addr);
            inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
            std::string address = text;
            // Link-local unicast and multicast IPv6 addresses take the interface as their zone,
            // for example "fe80::1%eth0".
            if (IN6_IS_ADDR_LINKLOCAL(&in6->sin6_addr) ||
                IN6_IS_ADDR_MC_LINKLOCAL(&in6->sin6_addr)) {
                address += "%" + std::string(name);
            }
            addresses.push_back(std::move(address));
        }
    }
    freeifaddrs(list);
    if (!found) {
        return std::nullopt;
    }
    return addresses;
}

}  // namespace velkor::server
