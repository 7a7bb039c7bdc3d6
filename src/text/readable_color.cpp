// Contrast by relative luminance, as accessible design measures it.
#include "text/readable_color.h"

#include <algorithm>
#include <cmath>

namespace velkor {
namespace {

// Shifts 16, 8 and 0 pick red, green and blue of 0xRRGGBB; bits above 24 are ignored.
int Channel(std::uint32_t rgb, int shift) {
    return static_cast<int>((rgb >> shift) & 0xFF);
}

double Linear(int channel) {
    const double value = channel / 255.0;
    // Decodes an sRGB channel to linear light: a straight segment near black, a power curve above
    // it.
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double Luminance(std::uint32_t rgb) {
    return 0.2126 * Linear(Channel(rgb, 16)) + 0.7152 * Linear(Channel(rgb, 8)) +
           0.0722 * Linear(Channel(rgb, 0));
}

}  // namespace

double Contrast_Ratio(std::uint32_t a, std::uint32_t b) {
    const double first = Luminance(a);
    const double second = Luminance(b);
    // The +0.05 keeps the ratio finite for black; black on white gives 1.05 / 0.05 = 21.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

std::uint32_t Readable_Color(std::uint32_t wish, std::uint32_t background, std::uint32_t text) {
    if (Contrast_Ratio(wish, background) >= k_least_text_contrast) {
        return wish;
    }
    // Mixes toward `text` in 5% steps and returns the first mix that reaches the least contrast.
    // Step 20 is `text` itself, so the result is `text` whether or not it passes.
    constexpr int k_steps = 20;
    for (int step = 1; step <= k_steps; ++step) {
        std::uint32_t mixed = 0;
        for (const int shift : {16, 8, 0}) {
            const int from = Channel(wish, shift);
            const int to = Channel(text, shift);
            // A blend of two values in 0 to 255 rounds back into 0 to 255, so it fits its 8 bits.
            const auto value = std::lround(from + (to - from) * step / double(k_steps));
            mixed |= static_cast<std::uint32_t>(value) << shift;
        }
        if (Contrast_Ratio(mixed, background) >= k_least_text_contrast) {
            return mixed;
        }
    }
    return text;
}

}  // namespace velkor
