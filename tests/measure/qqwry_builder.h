// Writes small IP location databases in the QQWry layout, byte by byte, for the tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/code_page_converter.h"

namespace velkor::testing {

// UTF-8 text to the GBK bytes the database stores.
inline std::string Gbk(std::string_view utf8) {
    Code_Page_Converter to_gbk("CP936", "UTF-8");
    std::string out;
    if (!to_gbk.ok() || to_gbk.Convert(utf8.data(), utf8.size(), out) != utf8.size()) {
        throw std::runtime_error("text not representable in GBK");
    }
    return out;
}

inline std::uint32_t Ip(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return (std::uint32_t{a} << 24) | (std::uint32_t{b} << 16) | (std::uint32_t{c} << 8) | d;
}

// Data is appended after an 8-byte header; Build() appends the index (records in the order the
// ranges were added) and fills the header in.
class Qqwry_Builder {
  public:
    Qqwry_Builder() : bytes_(8, 0) {}

    std::uint32_t Offset() const { return static_cast<std::uint32_t>(bytes_.size()); }

    // Appends raw bytes; returns where they start.
    std::uint32_t Raw(std::string_view raw) {
        const std::uint32_t at = Offset();
        bytes_.insert(bytes_.end(), raw.begin(), raw.end());
        return at;
    }

    // A zero-terminated GBK text given in UTF-8; returns where it starts.
    std::uint32_t Text(std::string_view utf8) { return Raw(Gbk(utf8) + std::string(1, '\0')); }

    // A mode byte followed by a 3-byte offset, as bytes to put into a block or field.
    static std::string Redirect(std::uint8_t mode, std::uint32_t target) {
        return std::string{static_cast<char>(mode), static_cast<char>(target & 0xFF),
                           static_cast<char>((target >> 8) & 0xFF),
                           static_cast<char>((target >> 16) & 0xFF)};
    }

    // A zero-terminated GBK text as bytes to put into a block or field.
    static std::string Field(std::string_view utf8) { return Gbk(utf8) + std::string(1, '\0'); }

    // A range record (end address, then `block`) and its index entry; returns the position of
    // the location block.
    std::uint32_t Range(std::uint32_t start, std::uint32_t end, std::string_view block) {
        const std::uint32_t record = Raw(Le32(end));
        Raw(block);
        index_.push_back({start, record});
        return record + 4;
    }

    std::vector<std::uint8_t> Build() const {
        std::vector<std::uint8_t> out = bytes_;
        const std::uint32_t first = static_cast<std::uint32_t>(out.size());
        for (const Entry& entry : index_) {
            const std::string record = Le32(entry.start) + Le32(entry.record).substr(0, 3);
            out.insert(out.end(), record.begin(), record.end());
        }
        const std::uint32_t last =
            index_.empty() ? first : first + static_cast<std::uint32_t>(index_.size() - 1) * 7;
        const std::string header = Le32(first) + Le32(last);
        std::copy(header.begin(), header.end(), out.begin());
        return out;
    }

    static std::string Le32(std::uint32_t value) {
        return std::string{static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
                           static_cast<char>((value >> 16) & 0xFF),
                           static_cast<char>((value >> 24) & 0xFF)};
    }

  private:
    struct Entry {
        std::uint32_t start;
        std::uint32_t record;
    };
    std::vector<std::uint8_t> bytes_;
    std::vector<Entry> index_;
};

}  // namespace velkor::testing
