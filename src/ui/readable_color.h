// Text colours that stay readable on the desktop's palette, light or dark: the contrast rules of
// text/readable_color.h on Qt's colours.
#pragma once

#include <QColor>

#include "text/readable_color.h"

namespace velkor {

inline double Contrast_Ratio(const QColor& a, const QColor& b) {
    return Contrast_Ratio(static_cast<std::uint32_t>(a.rgb() & 0xFFFFFF),
                          static_cast<std::uint32_t>(b.rgb() & 0xFFFFFF));
}

inline QColor Readable_Color(const QColor& wish, const QColor& background, const QColor& text) {
    return QColor::fromRgb(
        static_cast<QRgb>(Readable_Color(static_cast<std::uint32_t>(wish.rgb() & 0xFFFFFF),
                                         static_cast<std::uint32_t>(background.rgb() & 0xFFFFFF),
                                         static_cast<std::uint32_t>(text.rgb() & 0xFFFFFF))));
}

}  // namespace velkor
