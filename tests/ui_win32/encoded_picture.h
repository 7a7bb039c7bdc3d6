// Pictures encoded by the imaging component, for the tests that decode them.
#pragma once

#include <wincodec.h>
#include <windows.h>

#include <cstdint>
#include <vector>

namespace velkor::testing {

// A `width` x `height` picture, red on its left half and blue on its right, encoded in
// `format` (GUID_ContainerFormatPng, GUID_ContainerFormatJpeg, GUID_ContainerFormatGif).
std::vector<std::uint8_t> Encoded_Picture(const GUID& format, int width, int height);

}  // namespace velkor::testing
