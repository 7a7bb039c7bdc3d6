// The check that no other program holds port 53 where the server is to listen, and the plan
// of the addresses it listens on.
#pragma once

#include <string>
#include <vector>

#include "platform/message_box.h"
#include "platform/socket_table.h"

namespace velkor {

// The message for a conflict in the interface language ("EN" or "SC"): the address chosen and
// who holds port 53 there (its process ID, or its user where the process cannot be seen; for
// systemd-resolved its name and what to choose instead). "" for any other language.
std::string Port53_Conflict_Message(const std::string& language_code,
                                    const std::string& listen_address, const Socket_Row& holder);

// Where the server listens for a chosen listen address.
struct Listen_Plan {
    // A holder of port 53 stands in the way: nothing can listen as asked.
    bool conflict = false;
    Socket_Row blocker;  // the holder in the way, when `conflict`
    // The server's bind addresses: the chosen address, or for "0.0.0.0" beside holders of
    // single addresses (a stub resolver on 127.0.0.53), every free address of the machine.
    // Empty when `conflict`.
    std::vector<std::string> bind_addresses;
    // The holders whose addresses were left out of "0.0.0.0", one per address.
    std::vector<Socket_Row> left_out;
};

// Plans the listen addresses from the holders of port 53 in `rows` (TCP listeners and UDP
// sockets, IPv4 and IPv6). A chosen address is in conflict when port 53 is held on it, on the
// IPv4 wildcard, or on the IPv6 wildcard (which takes IPv4 too unless its program said
// otherwise, which the tables do not show). "0.0.0.0" is in conflict with a wildcard holder,
// or when every one of `machine_addresses` is held; otherwise it listens on the wildcard when
// nothing holds port 53, and on the free machine addresses when something does.
Listen_Plan Plan_Listen(const std::string& listen_address,
                        const std::vector<std::string>& machine_addresses,
                        const std::vector<Socket_Row>& rows);

// Plans from the system's table and tells the user of a conflict (error box, title "Error").
Listen_Plan Check_Port53_Conflict(const std::string& listen_address,
                                  const std::vector<std::string>& machine_addresses,
                                  const std::string& language_code, Socket_Table& table,
                                  Message_Box_Service& boxes);

// The note added to DNS_Service_UP when addresses were left out of "0.0.0.0": which, held by
// whom, and where the service answers instead. "" when nothing was left out.
std::string Left_Out_Note(const std::string& language_code, const Listen_Plan& plan);

}  // namespace velkor
