// Passing fetched UTF-8 text through code page 936.
#include "net/code_page.h"

#include <cstddef>

#include "platform/code_page_converter.h"

namespace velkor {

namespace {

struct Utf8_Lead {
    std::size_t length;  // 0: cannot start a character
    std::uint8_t low;    // range of the second byte; later bytes are 80..BF
    std::uint8_t high;
};

// Overlong forms, surrogates and values above U+10FFFF are excluded through the second byte.
Utf8_Lead Lead_Of(std::uint8_t lead) {
    if (lead < 0x80) {
        return {1, 0, 0};
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return {2, 0x80, 0xBF};
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return {3, lead == 0xE0 ? std::uint8_t{0xA0} : std::uint8_t{0x80},
                lead == 0xED ? std::uint8_t{0x9F} : std::uint8_t{0xBF}};
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return {4, lead == 0xF0 ? std::uint8_t{0x90} : std::uint8_t{0x80},
                lead == 0xF4 ? std::uint8_t{0x8F} : std::uint8_t{0xBF}};
    }
    return {0, 0, 0};
}

// How many bytes at `i` fit the character that the byte at `i` starts (at least 1).
std::size_t Fitting_Length(std::span<const std::uint8_t> bytes, std::size_t i,
                           const Utf8_Lead& lead) {
    std::size_t k = 1;
    while (k < lead.length && i + k < bytes.size()) {
        const std::uint8_t next = bytes[i + k];
        const std::uint8_t low = k == 1 ? lead.low : std::uint8_t{0x80};
        const std::uint8_t high = k == 1 ? lead.high : std::uint8_t{0xBF};
        if (next < low || next > high) {
            break;
        }
        ++k;
    }
    return k;
}

// Length of the well-formed UTF-8 character at `i`, or 0 when the bytes there are ill-formed.
std::size_t Utf8_Character_Length(std::span<const std::uint8_t> bytes, std::size_t i) {
    const Utf8_Lead lead = Lead_Of(bytes[i]);
    if (lead.length == 0) {
        return 0;
    }
    return Fitting_Length(bytes, i, lead) == lead.length ? lead.length : 0;
}

// Bytes of the ill-formed sequence at `i` that one "?" stands for: the lead byte and the
// continuation bytes that still fit it (the maximal subpart, as Unicode recommends).
std::size_t Ill_Formed_Length(std::span<const std::uint8_t> bytes, std::size_t i) {
    const Utf8_Lead lead = Lead_Of(bytes[i]);
    return lead.length == 0 ? 1 : Fitting_Length(bytes, i, lead);
}

}  // namespace

std::string Utf8_To_Local(std::span<const std::uint8_t> bytes) {
    Code_Page_Converter to_gbk("CP936", "UTF-8");
    Code_Page_Converter to_utf8("UTF-8", "CP936");
    if (!to_gbk.ok() || !to_utf8.ok()) {
        return "";
    }
    // Runs of well-formed characters go to the converter whole; a character it refuses becomes "?".
    std::string gbk;
    gbk.reserve(bytes.size());
    const char* text = reinterpret_cast<const char*>(bytes.data());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t run_end = i;
        std::size_t length = 0;
        while (run_end < bytes.size() && (length = Utf8_Character_Length(bytes, run_end)) != 0) {
            run_end += length;
        }
        while (i < run_end) {
            i += to_gbk.Convert(text + i, run_end - i, gbk);
            if (i < run_end) {
                gbk.push_back('?');
                i += Utf8_Character_Length(bytes, i);
            }
        }
        if (i < bytes.size()) {
            gbk.push_back('?');
            i += Ill_Formed_Length(bytes, i);
        }
    }
    const std::size_t nul = gbk.find('\0');
    if (nul != std::string::npos) {
        gbk.resize(nul);
    }
    std::string utf8;
    utf8.reserve(gbk.size() * 3 / 2);
    to_utf8.Convert(gbk.data(), gbk.size(), utf8);
    return utf8;
}

}  // namespace velkor
