// Text colours that stay readable on the system's colours, light, dark or high contrast: the
// contrast rules of text/readable_color.h on Windows' colours.
#pragma once

#include <windows.h>

#include "text/readable_color.h"

namespace velkor::ui_win32 {

using velkor::k_least_text_contrast;

inline std::uint32_t To_Rgb(COLORREF color) {
    return static_cast<std::uint32_t>(GetRValue(color)) << 16 |
           static_cast<std::uint32_t>(GetGValue(color)) << 8 | GetBValue(color);
}

inline double Contrast_Ratio(COLORREF a, COLORREF b) {
    return velkor::Contrast_Ratio(To_Rgb(a), To_Rgb(b));
}

inline COLORREF Readable_Color(COLORREF wish, COLORREF background, COLORREF text) {
    const std::uint32_t rgb =
        velkor::Readable_Color(To_Rgb(wish), To_Rgb(background), To_Rgb(text));
    return RGB(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF);
}

}  // namespace velkor::ui_win32
