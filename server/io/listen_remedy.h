// What the system says about a socket error, and what to do when the server cannot listen.
#pragma once

#include <string>
#include <system_error>

namespace velkor::server {

// The system's text for a socket error, in lower case ("address already in use").
std::string Socket_Error_Text(const std::error_code& error);

// What the user can do about a listen error, in brackets and led by a space, to follow the error
// ("" when the system offers nothing): on Linux the capability for ports below 1024, worded as
// the tool and the server agree (contract/server_contract.h); on Windows the services known to
// hold port 53 and how to free it.
std::string Listen_Remedy(const std::error_code& error);

}  // namespace velkor::server
