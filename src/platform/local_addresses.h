// The machine's own IPv4 addresses, as the listen address list offers them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velkor {

class Local_Addresses {
  public:
    virtual ~Local_Addresses() = default;
    // The addresses a console on the network can reach this machine at, dotted decimal, in the
    // system's order; nullopt when they cannot be read.
    virtual std::optional<std::vector<std::string>> Host_Name_Addresses() = 0;
    // Every IPv4 address of the machine's address table, loopback included, in table order;
    // empty when the table holds none or cannot be read.
    virtual std::vector<std::string> Address_Table_Addresses() = 0;
};

}  // namespace velkor

namespace velkor {

// Host_Name_Addresses: the IPv4 addresses of the network interfaces that are up, loopback
// excluded, in the kernel's order (the host name itself often resolves only to a loopback
// address). Address_Table_Addresses: the kernel's interface address list.
class System_Local_Addresses final : public Local_Addresses {
  public:
    std::optional<std::vector<std::string>> Host_Name_Addresses() override;
    std::vector<std::string> Address_Table_Addresses() override;
};

}  // namespace velkor
