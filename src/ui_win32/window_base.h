// A window of the tool as a C++ object: its class registered once, its messages handed to the
// object that created it.
#pragma once

#include <windows.h>

#include <string>

namespace velkor::ui_win32 {

// What a window class of the tool is registered with.
struct Window_Class {
    const wchar_t* name;
    const wchar_t* cursor = IDC_ARROW;
    UINT style = 0;
};

class Window_Base {
  public:
    Window_Base() = default;
    virtual ~Window_Base();
    Window_Base(const Window_Base&) = delete;
    Window_Base& operator=(const Window_Base&) = delete;

    HWND Handle() const { return window_; }

  protected:
    // Registers the class (once per process) and creates the window, a child with `id` when
    // `style` has WS_CHILD; the object receives its messages from WM_NCCREATE on, including
    // those sent during creation.
    HWND Create_Window(const Window_Class& window_class, const std::wstring& title, DWORD style,
                       DWORD ex_style, int x, int y, int width, int height, HWND parent,
                       int id = 0);

    // Everything not handled goes to DefWindowProc.
    virtual LRESULT Handle_Message(UINT message, WPARAM wparam, LPARAM lparam);

    // The window is gone (WM_NCDESTROY); the object may outlive it.
    virtual void Window_Destroyed() {}

  private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    HWND window_ = nullptr;
};

// A child control of `parent` with the id `id`.
HWND Create_Control(HWND parent, const wchar_t* class_name, const std::wstring& text, DWORD style,
                    DWORD ex_style, int id);

// The window's text as UTF-8.
std::string Window_Text(HWND window);
void Set_Window_Text(HWND window, const std::string& text);

// The program's icon at the size the system shows at `dpi` (`large`: the task bar's, else the
// title bar's); the caller owns it.
HICON Load_Program_Icon(bool large, UINT dpi);

}  // namespace velkor::ui_win32
