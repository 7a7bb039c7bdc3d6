// Text colours that stay readable on the desktop's colours, light, dark or high contrast, as
// 0xRRGGBB values (each window toolkit converts its own colour type).
#pragma once

#include <cstdint>

namespace velkor {

// The least contrast at which a coloured text still reads: the ratio that accessible design
// asks of large text and of marks that carry meaning. Red on white (4:1) passes.
inline constexpr double k_least_text_contrast = 3.0;

// The contrast ratio of two colours, from 1 (the same) to 21 (black on white), by their
// relative luminance.
double Contrast_Ratio(std::uint32_t a, std::uint32_t b);

// `wish` when it has the least text contrast on `background`; otherwise `wish` mixed with
// `text` (the desktop's text colour, readable on that background by design) just far enough
// that it has, so that the emphasis keeps its hue where it can.
std::uint32_t Readable_Color(std::uint32_t wish, std::uint32_t background, std::uint32_t text);

}  // namespace velkor
