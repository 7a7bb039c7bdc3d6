// Text colours that stay readable on the desktop's palette, light or dark.
#pragma once

#include <QColor>

namespace velkor {

// The least contrast at which a coloured text still reads: the ratio that accessible design
// asks of large text and of marks that carry meaning. Red on white (4:1) passes.
inline constexpr double k_least_text_contrast = 3.0;

// The contrast ratio of two colours, from 1 (the same) to 21 (black on white), by their
// relative luminance.
double Contrast_Ratio(const QColor& a, const QColor& b);

// `wish` when it has the least text contrast on `background`; otherwise `wish` mixed with
// `text` (the palette's text colour, readable on that background by design) just far enough
// that it has, so that the emphasis keeps its hue where it can.
QColor Readable_Color(const QColor& wish, const QColor& background, const QColor& text);

}  // namespace velkor
