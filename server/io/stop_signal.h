// The requests to stop the server: SIGINT and SIGTERM on Linux, the console's control events
// on Windows.
#pragma once

#include <string>

namespace velkor::server {

// Takes the stop requests for Wait_For_Stop (and, on Linux, blocks them in every thread
// started after this call, and ignores SIGPIPE and SIGHUP). Call it first in main.
void Take_Stop_Requests();

// Waits for a stop request; its name as the log shows it ("SIGINT" or "SIGTERM").
std::string Wait_For_Stop();

// The system and processor as the version line names them ("linux/amd64", "windows/amd64").
std::string System_Name();

}  // namespace velkor::server
