// Header checks of ICO, BMP and PNG pictures: enough to tell a real picture from stray bytes.
#include "image_header.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace velkor {

namespace {

// Reads 4 bytes at `at` as little-endian with no bounds check, so every caller checks the span's
// size first.
std::uint32_t Little_32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::uint16_t Little_16(std::span<const std::uint8_t> b, std::size_t at) {
    // Reads 2 bytes as little-endian under the same size precondition.
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

std::uint32_t Big_32(std::span<const std::uint8_t> b, std::size_t at) {
    // Big-endian read, the byte order of PNG chunk fields.
    return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
           static_cast<std::uint32_t>(b[at + 2]) << 8 | static_cast<std::uint32_t>(b[at + 3]);
}

constexpr std::array<std::uint8_t, 8> k_png_signature = {0x89, 'P',  'N',  'G',
                                                         0x0D, 0x0A, 0x1A, 0x0A};

bool Is_Png(std::span<const std::uint8_t> b) {
    // Spans shorter than the 8-byte signature are never PNG.
    return b.size() >= k_png_signature.size() &&
           std::equal(k_png_signature.begin(), k_png_signature.end(), b.begin());
}

std::string Png_Problem(std::span<const std::uint8_t> b) {
    // Signature, then the IHDR chunk: length 13, type, width, height.
    if (b.size() < 8 + 8 + 13 + 4) {
        return "PNG picture cut short";
    }
    // The 33-byte minimum covers the 8-byte signature, the chunk length and type, 13 data bytes
    // and the 4-byte CRC; the CRC itself is not checked.
    if (Big_32(b, 8) != 13 || b[12] != 'I' || b[13] != 'H' || b[14] != 'D' || b[15] != 'R') {
        return "PNG picture without its IHDR header";
    }
    if (Big_32(b, 16) == 0 || Big_32(b, 20) == 0) {
        return "PNG picture of zero width or height";
    }
    return "";
}

// The BITMAPINFOHEADER family that ICO images and BMP files carry.
std::string Dib_Problem(std::span<const std::uint8_t> b) {
    // Only the header size and bit count are checked. Size 12 is the core header, with its bit
    // count at offset 10; sizes of 40 and up have it at 14. Sizes 13 to 39 are refused.
    if (b.size() < 12) {
        return "bitmap header cut short";
    }
    std::uint32_t header_size = Little_32(b, 0);
    if (header_size != 12 && header_size < 40) {
        return "bitmap header of unknown size";
    }
    if (b.size() < header_size) {
        return "bitmap header cut short";
    }
    std::uint16_t bits = header_size == 12 ? Little_16(b, 10) : Little_16(b, 14);
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        return "bitmap with an unknown number of bits per pixel";
    }
    return "";
}

std::string Ico_Problem(std::span<const std::uint8_t> b) {
    // Callers pass at least 6 bytes. The directory takes 6 bytes plus 16 per image, so 2 images
    // need 38 bytes.
    std::uint16_t count = Little_16(b, 4);
    if (count == 0) {
        return "icon without images";
    }
    if (b.size() < 6 + std::size_t{16} * count) {
        return "icon directory cut short";
    }
    for (std::uint16_t i = 0; i < count; ++i) {
        std::size_t entry = 6 + std::size_t{16} * i;
        std::uint32_t size = Little_32(b, entry + 8);
        std::uint32_t offset = Little_32(b, entry + 12);
        // Comparing size against the bytes left after offset keeps offset plus size from
        // overflowing. The first faulty image ends the check.
        if (size == 0 || offset > b.size() || size > b.size() - offset) {
            return "icon image lies outside the bytes";
        }
        auto image = b.subspan(offset, size);
        std::string problem = Is_Png(image) ? Png_Problem(image) : Dib_Problem(image);
        if (!problem.empty()) {
            return "icon image: " + problem;
        }
    }
    return "";
}

std::string Bmp_Problem(std::span<const std::uint8_t> b) {
    if (b.size() < 14 + 12) {
        return "bitmap cut short";
    }
    std::uint32_t pixels = Little_32(b, 10);
    // The pixel offset must lie past the 14-byte file header and the smallest 12-byte bitmap
    // header, and within the bytes.
    if (pixels < 14 + 12 || pixels > b.size()) {
        return "bitmap pixel data lies outside the bytes";
    }
    return Dib_Problem(b.subspan(14));
}

}  // namespace

// The format is chosen by signature: PNG, then "BM", then an icon directory whose reserved word is
// 0 and whose type is 1 or 2. An empty result means no problem was found.
std::string Image_Header_Problem(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return "no picture bytes";
    }
    if (Is_Png(bytes)) {
        return Png_Problem(bytes);
    }
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
        return Bmp_Problem(bytes);
    }
    if (bytes.size() >= 6 && Little_16(bytes, 0) == 0 &&
        (Little_16(bytes, 2) == 1 || Little_16(bytes, 2) == 2)) {
        return Ico_Problem(bytes);
    }
    return "not an ICO, BMP or PNG picture";
}

}  // namespace velkor
