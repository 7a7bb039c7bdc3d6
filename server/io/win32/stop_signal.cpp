// Stop requests on Windows: the console's control events, handed to the waiting thread through
// an event. Ctrl+C and Ctrl+Break read as SIGINT, closing the console, logging off and shutting
// down as SIGTERM.
#include "io/stop_signal.h"

#include <windows.h>

#include <atomic>

namespace velkor::server {

namespace {

HANDLE g_stop = nullptr;
std::atomic<bool> g_interrupt{false};

BOOL WINAPI On_Control(DWORD type) {
    g_interrupt = type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT;
    SetEvent(g_stop);
    // Closing, logging off and shutting down end the process when this returns: give the
    // main thread a moment to stop the servers first.
    if (!g_interrupt) {
        Sleep(2000);
    }
    return TRUE;
}

}  // namespace

void Take_Stop_Requests() {
    g_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(On_Control, TRUE);
}

std::string Wait_For_Stop() {
    WaitForSingleObject(g_stop, INFINITE);
    return g_interrupt ? "SIGINT" : "SIGTERM";
}

std::string System_Name() {
    return "windows/amd64";
}

}  // namespace velkor::server
