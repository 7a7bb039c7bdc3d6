// Local IPv4 addresses from the interface list (getifaddrs) and the kernel's address list.
#include "platform/local_addresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velkor {
namespace {

// Reads the address as sockaddr_in, so callers check for AF_INET first. If inet_ntop fails the
// buffer stays zeroed and the result is an empty string.
std::string Dotted(const sockaddr* address) {
    char text[INET_ADDRSTRLEN] = {};
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    return text;
}

}  // namespace

// Keeps the IPv4 addresses of interfaces that are up and not loopback; an interface with several
// addresses adds each one. nullopt only when the list cannot be read, an empty vector when nothing
// matches.
std::optional<std::vector<std::string>> System_Local_Addresses::Host_Name_Addresses() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return std::nullopt;
    }
    std::vector<std::string> addresses;
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET &&
            (entry->ifa_flags & IFF_UP) != 0 && (entry->ifa_flags & IFF_LOOPBACK) == 0) {
            addresses.push_back(Dotted(entry->ifa_addr));
        }
    }
    ::freeifaddrs(list);
    return addresses;
}

// SIOCGIFCONF fills at most 64 entries and sets ifc_len to the bytes it wrote, so the count is
// ifc_len divided by sizeof(ifreq): three entries mean 3 * sizeof(ifreq) bytes. No up or loopback
// filter is applied here. A socket failure gives an empty list.
std::vector<std::string> System_Local_Addresses::Address_Table_Addresses() {
    std::vector<std::string> addresses;
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return addresses;
    }
    ifreq requests[64];
    ifconf list{};
    list.ifc_len = sizeof requests;
    list.ifc_req = requests;
    if (::ioctl(fd, SIOCGIFCONF, &list) == 0) {
        int count = list.ifc_len / static_cast<int>(sizeof(ifreq));
        for (int i = 0; i < count; ++i) {
            if (requests[i].ifr_addr.sa_family == AF_INET) {
                addresses.push_back(Dotted(&requests[i].ifr_addr));
            }
        }
    }
    ::close(fd);
    return addresses;
}

}  // namespace velkor
