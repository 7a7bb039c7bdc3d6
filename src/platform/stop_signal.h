// A request from outside that this process stop: what a service manager, a terminal's Ctrl+C
// or another copy of the tool sends. The process hears it as a flag it can wait on.
#pragma once

#include <string>

namespace velkor {

// Listens for the stop request for as long as it lives (one at a time per process): SIGTERM
// and SIGINT on Linux; on Windows the console's Ctrl+C, Ctrl+Break and close, and the request
// of Ask_Process_To_Stop.
class Stop_Signal {
  public:
    Stop_Signal();
    ~Stop_Signal();
    Stop_Signal(const Stop_Signal&) = delete;
    Stop_Signal& operator=(const Stop_Signal&) = delete;

    // Whether a stop has been requested since this object was made.
    bool Requested() const;
    // Returns after `milliseconds`, or as soon as a stop is requested; true when one was.
    bool Wait_Ms(int milliseconds);
    // What asked for the stop ("SIGTERM", "SIGINT", "Ctrl+C", "stop request"); "" before.
    std::string Reason() const;
};

// Asks process `pid` of this user to stop, as its Stop_Signal hears it (SIGTERM on Linux).
// False when the request could not be delivered (no such process, or not this user's).
bool Ask_Process_To_Stop(int pid);

// This process's ID.
int Current_Process_Id();

}  // namespace velkor
