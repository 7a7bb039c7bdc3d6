// Watching standard input as the lifeline on Windows: a blocking read on the pipe the tool
// holds the other end of. (The tool's job object ends the server too; this covers a server
// started by anything else that hands it such a pipe.)
#include "io/lifeline.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "contract/server_contract.h"

namespace velkor::server {

bool Watch_Lifeline() {
    const char* value = std::getenv(k_lifeline_variable);
    if (value == nullptr || std::strcmp(value, k_lifeline_on_stdin) != 0) {
        return false;
    }
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) {
        return true;  // no standard input at all: nothing to watch
    }
    std::thread([input] {
        char buffer[256];
        DWORD got = 0;
        // Anything written is ignored; only the end of the pipe counts.
        while (ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        }
        // The starter is gone: no graceful stop, nobody is left to wait for one.
        ExitProcess(0);
    }).detach();
    return true;
}

}  // namespace velkor::server
