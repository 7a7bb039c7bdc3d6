// The DNS service's own fixed texts beside the catalogue's: why a start failed, in the
// interface language ("SC" Chinese, anything else English).
#pragma once

#include <filesystem>
#include <string>

namespace velkor {

// The Server_Config at `path` could not be written (`reason`, the system's words); nothing
// was started.
std::string Config_Write_Failed_Message(const std::string& language_code,
                                        const std::filesystem::path& path,
                                        const std::string& reason);

// What follows DNS_Service_Failed: the server's last error lines (`error_output`, what it
// wrote on its standard error) and, for a refused bind for lack of privilege, what to do about
// it; when `launched` is false, that the program `program` could not be started at all. ""
// when there is nothing to add.
std::string Start_Failure_Details(const std::string& language_code, bool launched,
                                  const std::filesystem::path& program,
                                  const std::string& error_output);

}  // namespace velkor
