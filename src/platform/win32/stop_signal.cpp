// The stop request on Windows: the console's Ctrl+C, Ctrl+Break and close, and an event named
// after the process that Ask_Process_To_Stop sets.
#include "platform/stop_signal.h"

#include <windows.h>

#include <atomic>
#include <string>

namespace velkor {
namespace {

// Holds the first stop reason only: every writer changes it with compare_exchange from 0, so a
// Ctrl+Break after a Ctrl+C keeps the reason 1. The constructor sets it back to 0.
std::atomic<int> g_reason{0};  // 0 none, 1 Ctrl+C, 2 Ctrl+Break or close, 3 stop request
// Shared by the console handler, Requested and Wait_Ms. It stays null when CreateEventW fails, and
// then Wait_Ms falls back to Sleep.
HANDLE g_event = nullptr;

// The pid makes the name differ per process, so Ask_Process_To_Stop in another process can open
// this process's event by its id alone.
std::wstring Stop_Event_Name(int pid) {
    return L"Local\\Velkor_Consoles_DNS_Stop_" + std::to_wstring(pid);
}

// Every control type other than CTRL_C_EVENT, the close event included, records reason 2.
// Returning TRUE tells the system the event was handled.
BOOL WINAPI On_Console_Control(DWORD type) {
    int expected = 0;
    g_reason.compare_exchange_strong(expected, type == CTRL_C_EVENT ? 1 : 2);
    if (g_event != nullptr) {
        // A Wait_Ms already waiting on the event wakes at once.
        SetEvent(g_event);
    }
    return TRUE;
}

}  // namespace

Stop_Signal::Stop_Signal() {
    g_reason = 0;
    // The event is manual-reset and starts unsignalled, so once set it stays set and every later
    // Requested and Wait_Ms sees it.
    g_event = CreateEventW(nullptr, TRUE, FALSE,
                           Stop_Event_Name(static_cast<int>(GetCurrentProcessId())).c_str());
    SetConsoleCtrlHandler(On_Console_Control, TRUE);
}

Stop_Signal::~Stop_Signal() {
    SetConsoleCtrlHandler(On_Console_Control, FALSE);
    if (g_event != nullptr) {
        CloseHandle(g_event);
        g_event = nullptr;
    }
}

// A set event counts as reason 3 only while no console reason has been recorded; an earlier Ctrl+C
// keeps reason 1.
bool Stop_Signal::Requested() const {
    if (g_reason.load() == 0 && g_event != nullptr &&
        WaitForSingleObject(g_event, 0) == WAIT_OBJECT_0) {
        int expected = 0;
        g_reason.compare_exchange_strong(expected, 3);
    }
    return g_reason.load() != 0;
}

bool Stop_Signal::Wait_Ms(int milliseconds) {
    if (g_event == nullptr) {
        // Without the event the sleep can't be cut short, so a console stop is seen only when it
        // ends.
        Sleep(static_cast<DWORD>(milliseconds));
    } else {
        WaitForSingleObject(g_event, static_cast<DWORD>(milliseconds));
    }
    return Requested();
}

std::string Stop_Signal::Reason() const {
    switch (g_reason.load()) {
        case 1:
            return "Ctrl+C";
        case 2:
            return "Ctrl+Break";
        case 3:
            return "stop request";
        default:
            return {};
    }
}

// Opens the target's event with only the right to set it. Returns false for a pid of 0 or less, or
// when no event of that name exists.
bool Ask_Process_To_Stop(int pid) {
    if (pid <= 0) {
        return false;
    }
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, Stop_Event_Name(pid).c_str());
    if (event == nullptr) {
        return false;
    }
    const bool set = SetEvent(event) != 0;
    CloseHandle(event);
    return set;
}

int Current_Process_Id() {
    return static_cast<int>(GetCurrentProcessId());
}

}  // namespace velkor
