// What the Windows window tests share: an address opener that records, places of controls in
// their parent's client area, keys sent through the tool's message loop, and waits that keep
// the messages flowing.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "platform/open_address.h"
#include "ui_win32/message_loop.h"
#include "ui_win32/win32_wait.h"

namespace velkor::testing {

class Recording_Opener final : public Address_Opener {
  public:
    bool Open(const std::string& address) override {
        opened.push_back(address);
        return true;
    }
    std::vector<std::string> opened;
};

// The control's rectangle in its parent's client area.
inline RECT Place_In_Parent(HWND control) {
    RECT place{};
    GetWindowRect(control, &place);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&place), 2);
    return place;
}

inline SIZE Client_Size(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    return {client.right, client.bottom};
}

// A key pressed and released on `target`, through the message loop as the user's would come.
inline void Press_Key(HWND target, UINT key) {
    for (UINT message : {WM_KEYDOWN, WM_KEYUP}) {
        MSG msg{};
        msg.hwnd = target;
        msg.message = message;
        msg.wParam = key;
        msg.lParam = message == WM_KEYUP ? static_cast<LPARAM>(0xC0000001) : 1;
        ui_win32::Dispatch(msg);
    }
    ui_win32::Process_Pending_Messages();
}

// Handles messages for about `milliseconds`.
inline void Pump_For(int milliseconds) {
    Win32_Wait wait;
    wait.Wait_Ms(milliseconds);
}

// Closes any open menu after `milliseconds` (a menu runs a loop of its own until closed).
inline void Close_Menus_After(UINT milliseconds) {
    SetTimer(nullptr, 0, milliseconds, [](HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(nullptr, id);
        EndMenu();
    });
}

inline std::string Class_Name(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    std::string narrow;
    for (const wchar_t* c = name; *c != 0; ++c) {
        narrow.push_back(static_cast<char>(*c));
    }
    return narrow;
}

}  // namespace velkor::testing
