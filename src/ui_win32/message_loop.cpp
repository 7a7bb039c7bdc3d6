// One list of dialog-keyboard windows per interface thread, consulted for every message.
#include "ui_win32/message_loop.h"

#include <algorithm>
#include <vector>

namespace velkor::ui_win32 {
namespace {

std::vector<HWND>& Dialog_Windows() {
    thread_local std::vector<HWND> windows;
    return windows;
}

// The context-menu keys, the Menu key and Shift+F10: the focused control is asked for its
// context menu (WM_CONTEXTMENU without a point, which its parents receive in turn), once per
// press; the key's other messages go nowhere.
bool Context_Menu_Key(const MSG& message) {
    thread_local bool f10_pressed = false;
    const bool down = message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN;
    const bool up = message.message == WM_KEYUP || message.message == WM_SYSKEYUP;
    if (!down && !up) {
        return false;
    }
    if (message.wParam == VK_APPS) {
        if (down && (message.lParam & (1 << 30)) == 0) {  // not a repeat
            SendMessageW(message.hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(message.hwnd), -1);
        }
        return true;
    }
    if (message.wParam == VK_F10) {
        if (down && (GetKeyState(VK_SHIFT) & 0x8000) != 0) {
            f10_pressed = true;
            if ((message.lParam & (1 << 30)) == 0) {
                SendMessageW(message.hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(message.hwnd),
                             -1);
            }
            return true;
        }
        if (up && f10_pressed) {
            f10_pressed = false;
            return true;
        }
    }
    return false;
}

}  // namespace

void Use_Dialog_Keys(HWND window) {
    std::vector<HWND>& windows = Dialog_Windows();
    if (std::find(windows.begin(), windows.end(), window) == windows.end()) {
        windows.push_back(window);
    }
}

void Stop_Dialog_Keys(HWND window) {
    std::vector<HWND>& windows = Dialog_Windows();
    windows.erase(std::remove(windows.begin(), windows.end(), window), windows.end());
}

void Dispatch(MSG& message) {
    for (HWND window : Dialog_Windows()) {
        if (message.hwnd == window || IsChild(window, message.hwnd)) {
            if (Context_Menu_Key(message) || IsDialogMessageW(window, &message)) {
                return;
            }
        }
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

bool Process_Pending_Messages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return false;
        }
        Dispatch(message);
    }
    return true;
}

int Run_Message_Loop() {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        Dispatch(message);
    }
    return static_cast<int>(message.wParam);
}

}  // namespace velkor::ui_win32
