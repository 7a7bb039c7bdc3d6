// Pictures from image bytes (PNG, JPEG, GIF, BMP, ICO) through the Windows imaging component,
// scaled to the pixels they are shown at, as bitmaps and icons for the controls.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ui_win32/handles.h"

namespace velkor::ui_win32 {

// Pixels top-down, 32 bits each, blue-green-red-alpha with premultiplied alpha.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

enum class Scaling {
    Smooth,  // photographs and drawings shown smaller or larger
    Crisp,   // small pixel art (icons) enlarged: each pixel stays a sharp square
};

// How an icon drawn `drawn` pixels wide is shown `shown` wide: crisp at a whole multiple (200 %),
// smooth otherwise (150 %), where whole pixels would come out uneven.
inline Scaling Icon_Scaling(int drawn, int shown) {
    return shown >= drawn && shown % drawn == 0 ? Scaling::Crisp : Scaling::Smooth;
}

// The first frame of the image, at its own size; none when the bytes are no image the system
// reads.
std::optional<Picture> Decode_Picture(std::span<const std::uint8_t> bytes);

// The same, scaled to `width` x `height` (each at least 1).
std::optional<Picture> Decode_Picture(std::span<const std::uint8_t> bytes, int width, int height,
                                      Scaling scaling);

// A 32-bit top-down DIB section holding the picture (premultiplied alpha, as AlphaBlend and menu
// entries take it).
Unique_Bitmap Create_Bitmap(const Picture& picture);

// An icon of the picture's size, with its alpha.
Unique_Icon Create_Icon(const Picture& picture);

// The bytes of a resource of type RCDATA in the program; empty when it has none of that id.
std::span<const std::uint8_t> Resource_Bytes(int id);

}  // namespace velkor::ui_win32
