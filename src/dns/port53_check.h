// The check that no other program listens on TCP port 53 of the chosen listen address.
#pragma once

#include <string>

#include "platform/message_box.h"
#include "platform/tcp_table.h"

namespace velkor {

// The message for a conflict in the interface language ("EN" or "SC"); `owner_pid` -1 when
// the owner cannot be seen. "" for any other language.
std::string Port53_Conflict_Message(const std::string& language_code,
                                    const std::string& listen_address, int owner_pid);

// True when a listener on TCP port 53 stands in the way of `listen_address` (any listener for
// "0.0.0.0"; for another address a listener on that address or on 0.0.0.0, which the system
// also refuses a bind beside); the user is told which process holds it. Every row is looked at,
// whatever order the table lists them in.
bool Check_Port53_Conflict(const std::string& listen_address, const std::string& language_code,
                           Tcp_Table& table, Message_Box_Service& boxes);

}  // namespace velkor
