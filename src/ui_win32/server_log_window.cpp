// The DEBUG log window: a read-only edit box, light grey on black, refreshed on a timer while
// it shows.
#include "ui_win32/server_log_window.h"

#include <commctrl.h>

#include "platform/win32/wide_text.h"
#include "ui_win32/dpi.h"

namespace velkor {
namespace {

using namespace ui_win32;

constexpr DWORD k_style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr UINT_PTR k_refresh_timer = 1;
constexpr int k_client_width = 760;
constexpr int k_client_height = 420;
constexpr COLORREF k_text_color = RGB(0xC0, 0xC0, 0xC0);

}  // namespace

Win32_Server_Log_Window::Win32_Server_Log_Window(Lines_Source source, const std::string& title,
                                                 std::size_t kept_lines)
    : source_(std::move(source)), kept_lines_(kept_lines) {
    // The brush is kept for the window's whole life because the WM_CTLCOLOR handlers return it for
    // the edit to paint its background.
    background_.reset(CreateSolidBrush(RGB(0, 0, 0)));
    // The window is created at 100 by 100 and resized below once its dpi is known.
    Create_Window({L"Velkor_Server_Log_Window"}, win32::Widen(title), k_style, 0, CW_USEDEFAULT,
                  CW_USEDEFAULT, 100, 100, nullptr);
    text_ = Create_Control(Handle(), WC_EDITW, L"",
                           WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY |
                               ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_NOHIDESEL,
                           0, 0);
    // A limit of 0 raises the edit's text limit to its maximum, so the log is not cut at the
    // default limit; kept_lines_ does the trimming instead.
    SendMessageW(text_, EM_SETLIMITTEXT, 0, 0);
    Apply_Dpi(Window_Dpi(Handle()));
    const SIZE outer =
        Outer_Size(Scale(k_client_width, Window_Dpi(Handle())),
                   Scale(k_client_height, Window_Dpi(Handle())), k_style, 0, Window_Dpi(Handle()));
    SetWindowPos(Handle(), nullptr, 0, 0, outer.cx, outer.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32_Server_Log_Window::Apply_Dpi(UINT dpi) {
    LOGFONTW fixed{};
    fixed.lfHeight = -Scale(13, dpi);
    fixed.lfWeight = FW_NORMAL;
    fixed.lfCharSet = DEFAULT_CHARSET;
    fixed.lfQuality = CLEARTYPE_QUALITY;
    fixed.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    lstrcpynW(fixed.lfFaceName, L"Consolas", LF_FACESIZE);
    font_.reset(CreateFontIndirectW(&fixed));
    SendMessageW(text_, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), TRUE);
    small_icon_.reset(Load_Program_Icon(false, dpi));
    large_icon_.reset(Load_Program_Icon(true, dpi));
    SendMessageW(Handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon_.get()));
    SendMessageW(Handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(large_icon_.get()));
}

void Win32_Server_Log_Window::Show_Beside(HWND main_window) {
    // The window is placed only when hidden, so a window already showing stays where the reader
    // moved it. It goes 8 scaled pixels to the right of the main window, with the top edges level.
    if (!Is_Visible() && main_window != nullptr) {
        RECT main{};
        GetWindowRect(main_window, &main);
        SetWindowPos(Handle(), nullptr, main.right + Scale(8, Window_Dpi(main_window)), main.top, 0,
                     0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ShowWindow(Handle(), SW_SHOWNOACTIVATE);
}

void Win32_Server_Log_Window::Refresh() {
    std::vector<std::string> lines = source_ ? source_(seen_) : std::vector<std::string>();
    // An empty batch or a missing source returns before the text or the scroll position is
    // touched.
    if (lines.empty()) {
        return;
    }
    SCROLLINFO bar{};
    bar.cbSize = sizeof(bar);
    bar.fMask = SIF_ALL;
    GetScrollInfo(text_, SB_VERT, &bar);
    // The last page is in view when nPos + nPage passes nMax, and nMax of 0 means nothing scrolls
    // yet. Example: nMax 99, nPage 20 and nPos 80 give 100 > 99, so the view follows the new
    // lines.
    const bool at_end = bar.nPos + static_cast<int>(bar.nPage) > bar.nMax || bar.nMax == 0;
    const LRESULT first_visible = SendMessageW(text_, EM_GETFIRSTVISIBLELINE, 0, 0);

    std::string joined;
    for (const std::string& line : lines) {
        // A line break goes before each line, except the first one when the box is still empty, so
        // the text never starts with a blank line.
        joined += joined.empty() && GetWindowTextLengthW(text_) == 0 ? "" : "\r\n";
        joined += line;
    }
    std::wstring wide = win32::Widen(joined);
    SendMessageW(text_, WM_SETREDRAW, FALSE, 0);
    const int length = GetWindowTextLengthW(text_);
    // Replacing the empty selection at the end appends the new lines without resetting the whole
    // text.
    SendMessageW(text_, EM_SETSEL, static_cast<WPARAM>(length), length);
    SendMessageW(text_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(wide.c_str()));
    // The last kept lines only.
    const auto count = static_cast<std::size_t>(SendMessageW(text_, EM_GETLINECOUNT, 0, 0));
    std::size_t dropped = 0;
    if (count > kept_lines_) {
        dropped = count - kept_lines_;
        const LRESULT cut = SendMessageW(text_, EM_LINEINDEX, dropped, 0);
        SendMessageW(text_, EM_SETSEL, 0, cut);
        SendMessageW(text_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
    }
    const int end = GetWindowTextLengthW(text_);
    // The caret goes to the end either way, so EM_SCROLLCARET and the next append start from
    // there.
    SendMessageW(text_, EM_SETSEL, static_cast<WPARAM>(end), end);
    if (at_end) {
        SendMessageW(text_, EM_SCROLLCARET, 0, 0);
    } else {
        // A reader who scrolled back keeps the lines in view.
        const LRESULT now = SendMessageW(text_, EM_GETFIRSTVISIBLELINE, 0, 0);
        const auto wanted = static_cast<LRESULT>(
            first_visible > static_cast<LRESULT>(dropped) ? first_visible - dropped : 0);
        SendMessageW(text_, EM_LINESCROLL, 0, wanted - now);
    }
    SendMessageW(text_, WM_SETREDRAW, TRUE, 0);
    // Redraw was held off during the edits, so the whole box is repainted once they are done.
    InvalidateRect(text_, nullptr, TRUE);
}

std::string Win32_Server_Log_Window::Shown_Text() const {
    return Window_Text(text_);
}

LRESULT Win32_Server_Log_Window::Handle_Message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_SIZE:
            // The edit fills the client area, whose new width and height come in LOWORD and HIWORD
            // of lParam.
            SetWindowPos(text_, nullptr, 0, 0, LOWORD(lparam), HIWORD(lparam),
                         SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        case WM_SHOWWINDOW:
            // The timer runs only while the window shows: a hidden log costs the program
            // nothing.
            if (wparam) {
                Refresh();
                SetTimer(Handle(), k_refresh_timer, k_refresh_ms, nullptr);
            } else {
                KillTimer(Handle(), k_refresh_timer);
            }
            // The message breaks rather than returns, so the base class also handles
            // WM_SHOWWINDOW.
            break;
        case WM_TIMER:
            if (wparam == k_refresh_timer) {
                Refresh();
                return 0;
            }
            break;
        // A read-only edit asks for its colours with WM_CTLCOLORSTATIC and a writable one with
        // WM_CTLCOLOREDIT. Both get grey on black and the black brush.
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLOREDIT:
            SetTextColor(reinterpret_cast<HDC>(wparam), k_text_color);
            SetBkColor(reinterpret_cast<HDC>(wparam), RGB(0, 0, 0));
            return reinterpret_cast<LRESULT>(background_.get());
        case WM_DPICHANGED: {
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            Apply_Dpi(HIWORD(wparam));
            // This window takes the suggested rectangle's size as well as its position, because
            // its own size is not recomputed by Apply_Dpi.
            SetWindowPos(Handle(), nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_CLOSE:
            // Closing it only hides it: the next DEBUG start shows it again.
            ShowWindow(Handle(), SW_HIDE);
            return 0;
        default:
            break;
    }
    return Window_Base::Handle_Message(message, wparam, lparam);
}

}  // namespace velkor
