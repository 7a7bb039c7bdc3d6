// The DNS server program's file names and the Server_Config written for it at every start.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velkor {

// The Dns_Server_Program in the run directory, and the name processes are looked up by.
inline constexpr const char* k_dns_server_program = "Velkor_Consoles_DNS.coredns";
// The Server_Config, named relative to the server's working directory (the tool's files folder).
inline constexpr const char* k_server_config_name = "Velkor_Consoles_DNS.config";

// The configuration text: the eleven template lines joined by CR LF, none after the last, with
// "{bind_ip}", then "{dns_server}", then "{ready_port}" replaced everywhere. `dns_server` is
// the forward target as Reformat_Forward_Target leaves it.
std::string Server_Config_Text(std::string_view bind_ip, std::string_view dns_server,
                               int ready_port);

// Replaces the Server_Config in `directory` with `text`; false when it could not be
// written, with the system's reason in `reason` when one is given.
bool Write_Server_Config(const std::filesystem::path& directory, const std::string& text,
                         std::string* reason = nullptr);

}  // namespace velkor
