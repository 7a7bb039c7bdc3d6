// One ICMP or ICMPv6 echo to a candidate, and what to tell a user whose system does not let the
// tool send echoes.
#pragma once

#include <string>
#include <string_view>

#include "platform/icmp_echo.h"

namespace velkor {

// One echo to `address` (dotted IPv4, else a host name's first IPv4 address) within 1500 ms;
// -1 when there is no reply or the name does not resolve.
int Icmp_Echo_Ms(std::string_view address, Icmp_Echo_Session& session);
int Icmp_Echo_Ms(std::string_view address);
// One ICMPv6 echo to Resolve_First_Ipv6(address) within 1500 ms; -1 when there is no reply.
int Icmp6_Echo_Ms(std::string_view address, Icmp_Echo_Session& session);
int Icmp6_Echo_Ms(std::string_view address);

// Added to the checking-mode message when the mode becomes ICMP while no ICMP socket can be
// opened: how to allow it, in the language of `language_code` ("SC" Chinese, else English).
// Gives the text the first time only; "" afterwards and whenever ICMP is available.
class Icmp_Permission_Note {
  public:
    // `program` is the tool's executable path shown in the setcap command ("" for a generic
    // wording).
    std::string Take(std::string_view new_mode, const std::string& language_code,
                     const std::string& program, bool icmp_available);
    std::string Take(std::string_view new_mode, const std::string& language_code,
                     const std::string& program) {
        return Take(new_mode, language_code, program, Icmp_Sockets_Available());
    }

  private:
    bool shown_ = false;
};

}  // namespace velkor
