// Contrast by relative luminance, as accessible design measures it.
#include "ui/readable_color.h"

#include <algorithm>
#include <cmath>

namespace velkor {
namespace {

// Turns one sRGB channel in 0..1 into linear light. Below the 0.04045 knee it is a straight
// division by 12.92, and above it the power curve; for example, 0.5 gives about 0.214.
double Linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

// Relative luminance from 0 to 1, with green weighted most; white gives 1 and black 0.
double Luminance(const QColor& color) {
    return 0.2126 * Linear(color.redF()) + 0.7152 * Linear(color.greenF()) +
           0.0722 * Linear(color.blueF());
}

}  // namespace

// The lighter colour always goes on top, so the argument order does not matter. The ratio runs
// from 1 for equal luminance to 21 for black on white, that is (1 + 0.05) / (0 + 0.05).
double Contrast_Ratio(const QColor& a, const QColor& b) {
    const double first = Luminance(a);
    const double second = Luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QColor Readable_Color(const QColor& wish, const QColor& background, const QColor& text) {
    if (Contrast_Ratio(wish, background) >= k_least_text_contrast) {
        return wish;
    }
    // Mixes the wished colour toward the text colour in twenty 5% steps and returns the first mix
    // that reaches the least contrast; step 20 is the text colour itself.
    constexpr int k_steps = 20;
    for (int step = 1; step <= k_steps; ++step) {
        const double share = static_cast<double>(step) / k_steps;
        const QColor mixed = QColor::fromRgbF(
            static_cast<float>(wish.redF() + (text.redF() - wish.redF()) * share),
            static_cast<float>(wish.greenF() + (text.greenF() - wish.greenF()) * share),
            static_cast<float>(wish.blueF() + (text.blueF() - wish.blueF()) * share));
        if (Contrast_Ratio(mixed, background) >= k_least_text_contrast) {
            return mixed;
        }
    }
    // Reached only when even the text colour falls short on this background; it is returned
    // anyway.
    return text;
}

}  // namespace velkor
