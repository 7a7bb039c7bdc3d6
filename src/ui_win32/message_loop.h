// The interface thread's message loop: every window message passes here, so that the tool's
// windows answer the keyboard as dialog boxes do (Tab and Shift+Tab move the focus, Enter
// presses the focused or default button, Esc cancels, the Menu key and Shift+F10 ask for the
// context menu).
#pragma once

#include <windows.h>

namespace velkor::ui_win32 {

// `window` gets the dialog keyboard until it is destroyed (or Stop_Dialog_Keys).
void Use_Dialog_Keys(HWND window);
void Stop_Dialog_Keys(HWND window);

// Translates and dispatches one message, giving the dialog keyboard its turn first.
void Dispatch(MSG& message);

// Handles every message waiting now. False when the quit message came: it is posted again, so
// that the outer loop ends too.
bool Process_Pending_Messages();

// Runs until the quit message; returns its exit code.
int Run_Message_Loop();

}  // namespace velkor::ui_win32
