// Recognising icon, bitmap and PNG pictures by their headers, without decoding the pixels.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace velkor {

// "" when `bytes` begin like a whole ICO, BMP or PNG picture whose parts lie inside the bytes;
// otherwise what is wrong, for a maintainer to read.
std::string Image_Header_Problem(std::span<const std::uint8_t> bytes);

}  // namespace velkor
