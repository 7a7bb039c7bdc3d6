// The interface font of the window and the icon buttons: a CJK face so Chinese texts draw.
#pragma once

#include <QFont>

namespace velkor {

inline QFont Interface_Font() {
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(12);
    font.setWeight(QFont::Normal);
    return font;
}

}  // namespace velkor
