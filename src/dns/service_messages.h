// The DNS service's own fixed texts beside the catalogue's: why a start failed, in the
// interface language ("SC" Chinese, anything else English).
#pragma once

#include <filesystem>
#include <string>

#include "dns/service_mark.h"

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

// The tips line when the window shows the service another process runs (`record`): where it
// listens, that Stop ends it and closing the window leaves it; and, when it serves the active
// rules of another folder than the window's own (`own_files`), that Apply and Clean here do
// not reach it.
std::string Running_Elsewhere_Note(const std::string& language_code, const Service_Record& record,
                                   const std::filesystem::path& own_files);

// Why a service without the window does not start: the service of this user already runs
// (`record`).
std::string Already_Running_Message(const std::string& language_code, const Service_Record& record);

}  // namespace velkor
