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
        if ((message.hwnd == window || IsChild(window, message.hwnd)) &&
            IsDialogMessageW(window, &message)) {
            return;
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
