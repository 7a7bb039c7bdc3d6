// The start-up window: one line of text and a Quit button.
#include "ui_win32/start_up_window.h"

#include <commctrl.h>

#include <algorithm>

#include "platform/win32/wide_text.h"
#include "ui_win32/dpi.h"
#include "ui_win32/message_loop.h"

namespace velkor {
namespace {

using namespace ui_win32;

constexpr DWORD k_style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
constexpr int k_quit_id = 300;
// Layout pixels: the margin, the text's width, the button's size.
constexpr int k_margin = 11;
constexpr int k_text_width = 320;
constexpr int k_button_width = 75;
constexpr int k_button_height = 23;

}  // namespace

Win32_Start_Up_Window::Win32_Start_Up_Window(Texts texts) : texts_(std::move(texts)) {
    // Created at a placeholder 100 by 100 size without WS_VISIBLE; Apply_Dpi below gives it its
    // real size and position, and it stays hidden until Show.
    Create_Window({L"Velkor_Start_Up_Window"}, L"Velkor Vururure DNS", k_style, WS_EX_CONTROLPARENT,
                  CW_USEDEFAULT, CW_USEDEFAULT, 100, 100, nullptr);
    // The label and the button start at zero size and position 0,0; Apply_Dpi lays them out.
    text_ = Create_Control(Handle(), L"STATIC", L"",
                           WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_ENDELLIPSIS, 0, 0);
    quit_ = Create_Control(Handle(), WC_BUTTONW, win32::Widen(texts_.quit),
                           WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, k_quit_id);
    // Apply_Dpi sets the fonts and positions of both controls, so it has to run after they are
    // created.
    Apply_Dpi(Window_Dpi(Handle()));
    // Without a stage function the label stays empty rather than failing.
    Set_Window_Text(text_, texts_.stage ? texts_.stage(Start_Up_Stage::Starting) : std::string());
    Use_Dialog_Keys(Handle());
}

// Stop_Dialog_Keys also runs on WM_DESTROY; here it covers a window that still has a handle when
// the object goes.
Win32_Start_Up_Window::~Win32_Start_Up_Window() {
    if (Handle() != nullptr) {
        Stop_Dialog_Keys(Handle());
    }
}

void Win32_Start_Up_Window::Apply_Dpi(UINT dpi) {
    font_.reset(Create_Message_Font(dpi));
    SendMessageW(text_, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
    SendMessageW(quit_, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
    const int margin = Scale(k_margin, dpi);
    const int line = Line_Height(text_, font_.get());
    // The button is at least a text line plus 8 scaled pixels high, so a large font does not clip
    // its caption.
    const int button_height = std::max(Scale(k_button_height, dpi), line + Scale(8, dpi));
    const int width = Scale(k_text_width, dpi) + 2 * margin;
    const int height = margin + line + margin + button_height + margin;
    SetWindowPos(text_, nullptr, margin, margin, Scale(k_text_width, dpi), line,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // The button's right edge lines up with the label's right edge, one margin below the text.
    SetWindowPos(quit_, nullptr, width - margin - Scale(k_button_width, dpi),
                 margin + line + margin, Scale(k_button_width, dpi), button_height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // Icons are loaded again at the sizes that suit this dpi.
    small_icon_.reset(Load_Program_Icon(false, dpi));
    large_icon_.reset(Load_Program_Icon(true, dpi));
    SendMessageW(Handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon_.get()));
    SendMessageW(Handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(large_icon_.get()));
    // In the middle of the primary monitor, where the main window will come.
    const SIZE outer = Outer_Size(width, height, k_style, 0, dpi);
    // The primary monitor always holds the point 0,0.
    HMONITOR monitor = MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(monitor, &info);
    const RECT& area = info.rcWork;
    // Centred in the work area, which leaves out the taskbar: a work area 1920 wide and an outer
    // width 360 give a left edge of 780.
    SetWindowPos(Handle(), nullptr, area.left + (area.right - area.left - outer.cx) / 2,
                 area.top + (area.bottom - area.top - outer.cy) / 2, outer.cx, outer.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// Handles the pending messages so the window is painted before the caller goes on to blocking
// work.
void Win32_Start_Up_Window::Show() {
    ShowWindow(Handle(), SW_SHOW);
    UpdateWindow(Handle());
    Process_Pending_Messages();
}

void Win32_Start_Up_Window::Trying(Catalogue_Source source) {
    Show_Text(texts_.trying ? texts_.trying(source) : std::string());
}

void Win32_Start_Up_Window::Preparing_Window() {
    Show_Text(texts_.stage ? texts_.stage(Start_Up_Stage::Preparing_Window) : std::string());
}

void Win32_Start_Up_Window::Fetching_Banner() {
    Show_Text(texts_.stage ? texts_.stage(Start_Up_Stage::Banner) : std::string());
}

// Unlike closing by the title bar, this destroys the window without setting quit_requested_.
void Win32_Start_Up_Window::Finish() {
    finished_ = true;
    if (Handle() != nullptr) {
        DestroyWindow(Handle());
    }
}

std::string Win32_Start_Up_Window::Text() const {
    // Empty once the label has gone with the destroyed window.
    return text_ != nullptr && IsWindow(text_) ? Window_Text(text_) : std::string();
}

void Win32_Start_Up_Window::Show_Text(const std::string& text) {
    // After a quit the Quitting text stays, and later stage reports do not overwrite it.
    if (Handle() == nullptr || quit_requested_) {
        return;
    }
    Set_Window_Text(text_, text);
    // Drawn now: the wait that follows may block this thread.
    UpdateWindow(Handle());
    Process_Pending_Messages();
}

// The window stays up with the Quitting text until the start-up notices Quit_Requested; the
// disabled button ignores further presses.
void Win32_Start_Up_Window::Quit() {
    quit_requested_ = true;
    EnableWindow(quit_, FALSE);
    Set_Window_Text(text_, texts_.stage ? texts_.stage(Start_Up_Stage::Quitting) : std::string());
}

LRESULT Win32_Start_Up_Window::Handle_Message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_COMMAND:
            // The button, Enter on it, or Esc.
            if (LOWORD(wparam) == k_quit_id || LOWORD(wparam) == IDCANCEL) {
                Quit();
            }
            return 0;
        // Names Quit as the default button, so Enter presses it.
        case DM_GETDEFID:
            return MAKELRESULT(k_quit_id, DC_HASDEFID);
        case WM_DPICHANGED:
            // The high word of wparam is the new dpi.
            Apply_Dpi(HIWORD(wparam));
            return 0;
        case WM_CLOSE:
            // Closing it by its title bar quits, as its button does.
            if (!finished_) {
                quit_requested_ = true;
            }
            DestroyWindow(Handle());
            return 0;
        // Dialog key handling ends before the handle goes.
        case WM_DESTROY:
            Stop_Dialog_Keys(Handle());
            return 0;
        default:
            break;
    }
    return Window_Base::Handle_Message(message, wparam, lparam);
}

}  // namespace velkor
