// Ending a process found by name.
#include "dns/process_lookup.h"

namespace velkor {

void Kill_Process_By_Name(Process_Table& processes, const std::string& name) {
    int pid = processes.Find_Process_Id(name);
    if (pid > 0) {
        processes.Terminate(pid);
    }
}

}  // namespace velkor
