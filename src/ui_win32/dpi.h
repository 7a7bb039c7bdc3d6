// The window's layout is given in pixels at 96 dots per inch; each window scales it to the DPI
// of the monitor it stands on (per-monitor awareness), with the system's message font at that
// DPI.
#pragma once

#include <windows.h>

namespace velkor::ui_win32 {

inline constexpr UINT k_layout_dpi = 96;

// `logical` pixels of the layout at `dpi`.
inline int Scale(int logical, UINT dpi) {
    return MulDiv(logical, static_cast<int>(dpi), static_cast<int>(k_layout_dpi));
}

inline RECT Scale(const RECT& logical, UINT dpi) {
    return {Scale(logical.left, dpi), Scale(logical.top, dpi), Scale(logical.right, dpi),
            Scale(logical.bottom, dpi)};
}

// The DPI the window is drawn at (96 when it has no DPI of its own).
UINT Window_Dpi(HWND window);

// The system's message font (the one message boxes use) at `dpi`; the caller owns it.
HFONT Create_Message_Font(UINT dpi);

// The outer size of a window whose client area is `client_width` x `client_height` pixels.
SIZE Outer_Size(int client_width, int client_height, DWORD style, DWORD ex_style, UINT dpi);

// The height of one line of `font` in pixels.
int Line_Height(HWND window, HFONT font);

}  // namespace velkor::ui_win32
