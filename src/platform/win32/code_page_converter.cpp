// Character set conversion with the system's code pages (MultiByteToWideChar and back).
#include "platform/code_page_converter.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "text/text_rules.h"

namespace velkor {

namespace {

struct Code_Pages {
    UINT from;
    UINT to;
};

// The code page of a character set name as iconv spells it; 0 when this system has none for it.
UINT Code_Page_Of(std::string_view name) {
    const std::string folded = To_Lower_Ascii(name);
    if (folded == "utf-8" || folded == "utf8") {
        return CP_UTF8;
    }
    if (folded == "cp936" || folded == "gbk" || folded == "ms936" || folded == "windows-936") {
        return 936;
    }
    return 0;
}

// Length of the well-formed UTF-8 character at the start of `bytes`; 0 when it is ill-formed
// or cut off. Overlong forms, surrogates and values above U+10FFFF are ill-formed.
std::size_t Utf8_Length(std::string_view bytes) {
    const auto lead = static_cast<std::uint8_t>(bytes[0]);
    std::size_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (bytes.size() < length) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<std::uint8_t>(bytes[k]);
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) {
            return 0;
        }
    }
    return length;
}

// Length of the code page 936 character at the start of `bytes`: one byte below 0x81, two for a
// lead byte with a trail byte (0x40..0xFE but 0x7F); 0 when the pair is cut off or ill-formed.
std::size_t Gbk_Length(std::string_view bytes) {
    const auto lead = static_cast<std::uint8_t>(bytes[0]);
    if (lead <= 0x80) {
        return 1;
    }
    if (lead == 0xFF || bytes.size() < 2) {
        return 0;
    }
    const auto trail = static_cast<std::uint8_t>(bytes[1]);
    return trail >= 0x40 && trail <= 0xFE && trail != 0x7F ? 2 : 0;
}

std::size_t Character_Length(UINT code_page, std::string_view bytes) {
    return code_page == CP_UTF8 ? Utf8_Length(bytes) : Gbk_Length(bytes);
}

// Converts whole characters; false (and `out` unchanged) when one of them is not held by one
// of the two code pages.
bool Convert_Whole(const Code_Pages& pages, std::string_view piece, std::string& out) {
    if (piece.empty()) {
        return true;
    }
    const int size = static_cast<int>(piece.size());
    std::wstring wide(piece.size(), L'\0');
    const int wide_size = MultiByteToWideChar(pages.from, MB_ERR_INVALID_CHARS, piece.data(), size,
                                              wide.data(), static_cast<int>(wide.size()));
    if (wide_size <= 0) {
        return false;
    }
    BOOL used_default = FALSE;
    const bool to_utf8 = pages.to == CP_UTF8;
    const DWORD flags = to_utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL* used_default_flag = to_utf8 ? nullptr : &used_default;
    const int needed = WideCharToMultiByte(pages.to, flags, wide.data(), wide_size, nullptr, 0,
                                           nullptr, used_default_flag);
    if (needed <= 0 || used_default) {
        return false;
    }
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(needed));
    const int made = WideCharToMultiByte(pages.to, flags, wide.data(), wide_size,
                                         out.data() + start, needed, nullptr, used_default_flag);
    if (made != needed || used_default) {
        out.resize(start);
        return false;
    }
    return true;
}

}  // namespace

Code_Page_Converter::Code_Page_Converter(const char* to, const char* from) : handle_(nullptr) {
    const UINT to_page = Code_Page_Of(to);
    const UINT from_page = Code_Page_Of(from);
    if (to_page != 0 && from_page != 0) {
        handle_ = new Code_Pages{from_page, to_page};
    }
}

Code_Page_Converter::~Code_Page_Converter() {
    delete static_cast<Code_Pages*>(handle_);
}

bool Code_Page_Converter::ok() const {
    return handle_ != nullptr;
}

std::size_t Code_Page_Converter::Convert(const char* data, std::size_t size, std::string& out) {
    if (!ok()) {
        return 0;
    }
    const Code_Pages& pages = *static_cast<const Code_Pages*>(handle_);
    const std::string_view text(data, size);
    constexpr std::size_t k_run_bytes = 16384;
    std::size_t done = 0;
    while (done < size) {
        // A run of well-formed characters goes whole; when the system refuses it, character by
        // character up to the one it refuses.
        std::size_t run_end = done;
        std::size_t length = 0;
        while (run_end < size && run_end - done < k_run_bytes &&
               (length = Character_Length(pages.from, text.substr(run_end))) != 0) {
            run_end += length;
        }
        if (run_end == done) {
            break;
        }
        if (Convert_Whole(pages, text.substr(done, run_end - done), out)) {
            done = run_end;
            continue;
        }
        while (done < run_end) {
            length = Character_Length(pages.from, text.substr(done));
            if (!Convert_Whole(pages, text.substr(done, length), out)) {
                return done;
            }
            done += length;
        }
    }
    return done;
}

}  // namespace velkor
