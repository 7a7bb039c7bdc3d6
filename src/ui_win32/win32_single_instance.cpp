// The instance lock, and the running copy's message-only window named after the instance.
#include "ui_win32/win32_single_instance.h"

#include "platform/win32/wide_text.h"

namespace velkor {
namespace {

constexpr wchar_t k_class_name[] = L"Velkor_Instance";
constexpr UINT k_answer_wait_ms = 2000;

UINT Restore_Message() {
    static const UINT message = RegisterWindowMessageW(L"Velkor_Consoles_DNS_Restore");
    return message;
}

}  // namespace

bool Win32_Single_Instance::Claim(const std::string& name) {
    name_ = win32::Widen(name);
    // The directory plays no part on Windows: the mutex lives in the user's session.
    const Instance_Lock::Result taken = lock_.Take({}, name);
    if (taken == Instance_Lock::Result::Held_Elsewhere) {
        return false;
    }
    // Without the mutex nothing can be told: run rather than refuse to start.
    if (taken == Instance_Lock::Result::Taken && Handle() == nullptr) {
        Create_Window({k_class_name}, name_, 0, 0, 0, 0, 0, 0, HWND_MESSAGE);
    }
    return true;
}

void Win32_Single_Instance::Ask_Running_Copy_To_Restore() {
    HWND running = FindWindowExW(HWND_MESSAGE, nullptr, k_class_name, name_.c_str());
    if (running == nullptr) {
        return;
    }
    // The running copy may bring its window to the front: this copy has the user's attention.
    DWORD process = 0;
    GetWindowThreadProcessId(running, &process);
    AllowSetForegroundWindow(process);
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(running, Restore_Message(), 0, 0, SMTO_ABORTIFHUNG, k_answer_wait_ms,
                        &ignored);
}

LRESULT Win32_Single_Instance::Handle_Message(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == Restore_Message()) {
        if (restore_) {
            restore_();
        }
        return 1;
    }
    return Window_Base::Handle_Message(message, wparam, lparam);
}

}  // namespace velkor
