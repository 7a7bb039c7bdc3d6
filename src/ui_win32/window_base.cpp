// Window classes registered on first use, and the object behind each window.
#include "ui_win32/window_base.h"

#include <commctrl.h>

#include "platform/win32/wide_text.h"
#include "ui_win32/resource_ids.h"

namespace velkor::ui_win32 {

Window_Base::~Window_Base() {
    // window_ is nulled at WM_NCDESTROY, so a window already destroyed by other means is skipped
    // here, and IsWindow skips a handle that is no longer valid.
    if (window_ != nullptr && IsWindow(window_)) {
        // The window must not call into a destroyed object.
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
}

HWND Window_Base::Create_Window(const Window_Class& window_class, const std::wstring& title,
                                DWORD style, DWORD ex_style, int x, int y, int width, int height,
                                HWND parent, int id) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW known{};
    known.cbSize = sizeof(known);
    // The class is registered only when this module does not have it yet, so every object of a
    // class shares one registration; a later Window_Class with the same name but another cursor or
    // style has no effect.
    if (!GetClassInfoExW(instance, window_class.name, &known)) {
        WNDCLASSEXW registered{};
        registered.cbSize = sizeof(registered);
        registered.style = window_class.style;
        registered.lpfnWndProc = &Window_Base::Procedure;
        registered.hInstance = instance;
        registered.hCursor = LoadCursorW(nullptr, window_class.cursor);
        // The system takes a system colour index plus one as the class background brush.
        registered.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        registered.lpszClassName = window_class.name;
        RegisterClassExW(&registered);
    }
    // For a child window the menu parameter carries the control id; a top-level window gets no
    // menu.
    HMENU menu_or_id =
        (style & WS_CHILD) != 0 ? reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)) : nullptr;
    // Passing this as the creation parameter lets Procedure bind the object at WM_NCCREATE, before
    // CreateWindowExW returns; the assignment here then gives the same handle, or null when
    // creation fails.
    window_ = CreateWindowExW(ex_style, window_class.name, title.c_str(), style, x, y, width,
                              height, parent, menu_or_id, instance, this);
    return window_;
}

LRESULT Window_Base::Handle_Message(UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcW(window_, message, wparam, lparam);
}

LRESULT CALLBACK Window_Base::Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Messages that arrive before WM_NCCREATE find no object in GWLP_USERDATA and go to
    // DefWindowProc below.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        auto* self = static_cast<Window_Base*>(create->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Window_Base*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) {
        return DefWindowProcW(window, message, wparam, lparam);
    }
    // The user data is cleared first so no later message reaches the object; window_ is nulled
    // only after Handle_Message, so an override still sees its handle during WM_NCDESTROY, and
    // Window_Destroyed runs last.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        LRESULT result = self->Handle_Message(message, wparam, lparam);
        self->window_ = nullptr;
        self->Window_Destroyed();
        return result;
    }
    return self->Handle_Message(message, wparam, lparam);
}

HWND Create_Control(HWND parent, const wchar_t* class_name, const std::wstring& text, DWORD style,
                    DWORD ex_style, int id) {
    return CreateWindowExW(ex_style, class_name, text.c_str(), WS_CHILD | style, 0, 0, 0, 0, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           GetModuleHandleW(nullptr), nullptr);
}

std::string Window_Text(HWND window) {
    const int length = GetWindowTextLengthW(window);
    // The buffer holds the length plus the terminator, and the text is cut to what was actually
    // copied: "abc" gives length 3, a buffer of 4, copied 3, kept 3; a failed copy leaves it
    // empty.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    return win32::Narrow(text);
}

void Set_Window_Text(HWND window, const std::string& text) {
    SetWindowTextW(window, win32::Widen(text).c_str());
}

HICON Load_Program_Icon(bool large, UINT dpi) {
    // The size is the system's square icon size at `dpi`, and LoadImageW picks or scales the
    // resource image to it.
    const int size = GetSystemMetricsForDpi(large ? SM_CXICON : SM_CXSMICON, dpi);
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr),
                                         MAKEINTRESOURCEW(VELKOR_IDI_PROGRAM), IMAGE_ICON, size,
                                         size, LR_DEFAULTCOLOR));
}

}  // namespace velkor::ui_win32
