// DPI, the message font and window sizes through the per-monitor functions of Windows 10.
#include "ui_win32/dpi.h"

namespace velkor::ui_win32 {

// Falls back to 96 for a null window or when GetDpiForWindow returns 0.
UINT Window_Dpi(HWND window) {
    const UINT dpi = window != nullptr ? GetDpiForWindow(window) : 0;
    return dpi != 0 ? dpi : k_layout_dpi;
}

HFONT Create_Message_Font(UINT dpi) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    if (!SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, dpi)) {
        // Older systems: the font at the system's DPI, scaled to this one.
        metrics.cbSize = sizeof(metrics);
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
        HDC screen = GetDC(nullptr);
        const int system_dpi = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
        // For example, a height of -12 at a system DPI of 96, asked for 144 DPI, becomes
        // MulDiv(-12, 144, 96) = -18.
        metrics.lfMessageFont.lfHeight =
            MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi), system_dpi);
    }
    return CreateFontIndirectW(&metrics.lfMessageFont);
}

// Grows the client rectangle by the borders and caption for `style` at `dpi`, with no menu bar
// (FALSE), and returns the grown width and height.
SIZE Outer_Size(int client_width, int client_height, DWORD style, DWORD ex_style, UINT dpi) {
    RECT rect{0, 0, client_width, client_height};
    AdjustWindowRectExForDpi(&rect, style, FALSE, ex_style, dpi);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

int Line_Height(HWND window, HFONT font) {
    HDC dc = GetDC(window);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    // The old font is selected back before the DC is released, so the window's DC is returned as
    // it was found.
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    return metrics.tmHeight;
}

}  // namespace velkor::ui_win32
