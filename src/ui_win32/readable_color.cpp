// Contrast by relative luminance, as accessible design measures it.
#include "ui_win32/readable_color.h"

#include <algorithm>
#include <cmath>

namespace velkor::ui_win32 {
namespace {

// Undoes the sRGB gamma of one 0-255 channel, giving linear light from 0 to 1.
double Linear(int channel) {
    const double value = channel / 255.0;
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double Luminance(COLORREF color) {
    return 0.2126 * Linear(GetRValue(color)) + 0.7152 * Linear(GetGValue(color)) +
           0.0722 * Linear(GetBValue(color));
}

}  // namespace

double Contrast_Ratio(COLORREF a, COLORREF b) {
    const double first = Luminance(a);
    const double second = Luminance(b);
    // Ranges from 1 for equal luminance to 21 for black on white, since (1 + 0.05) / (0 + 0.05) =
    // 21.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// A wish that contrasts enough is kept. Otherwise it is mixed toward the text colour in 5 % steps
// and the first mix that passes is returned, with the text colour itself as the last resort.
COLORREF Readable_Color(COLORREF wish, COLORREF background, COLORREF text) {
    if (Contrast_Ratio(wish, background) >= k_least_text_contrast) {
        return wish;
    }
    constexpr int k_steps = 20;
    for (int step = 1; step <= k_steps; ++step) {
        const auto mix = [step](int from, int to) {
            // At step 4, a channel of 200 mixed toward 0 becomes 200 - 200 * 4 / 20 = 160.
            return static_cast<BYTE>(std::lround(from + (to - from) * step / double(k_steps)));
        };
        const COLORREF mixed =
            RGB(mix(GetRValue(wish), GetRValue(text)), mix(GetGValue(wish), GetGValue(text)),
                mix(GetBValue(wish), GetBValue(text)));
        if (Contrast_Ratio(mixed, background) >= k_least_text_contrast) {
            return mixed;
        }
    }
    return text;
}

}  // namespace velkor::ui_win32
