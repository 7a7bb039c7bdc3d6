// Text colours that stay readable on the system's colours, light, dark or high contrast.
#pragma once

#include <windows.h>

namespace velkor::ui_win32 {

// The least contrast at which a coloured text still reads: the ratio accessible design asks of
// large text and of marks that carry meaning. Red on white (4:1) passes.
inline constexpr double k_least_text_contrast = 3.0;

// The contrast ratio of two colours, from 1 (the same) to 21 (black on white), by their
// relative luminance.
double Contrast_Ratio(COLORREF a, COLORREF b);

// `wish` when it has the least text contrast on `background`; otherwise `wish` mixed with `text`
// (the system's text colour, readable on that background by design) just far enough that it
// has, so that the emphasis keeps its hue where it can.
COLORREF Readable_Color(COLORREF wish, COLORREF background, COLORREF text);

}  // namespace velkor::ui_win32
