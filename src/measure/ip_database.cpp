// Reader of the IP location database: index search, location blocks and the location text.
#include "measure/ip_database.h"

#include <optional>

#include "platform/code_page_converter.h"
#include "text/text_rules.h"

namespace velkor {
namespace {

constexpr std::size_t k_index_record_width = 7;
constexpr std::uint8_t k_redirect_both = 0x01;     // country and area lie elsewhere
constexpr std::uint8_t k_redirect_country = 0x02;  // only the country lies elsewhere
constexpr std::string_view k_replacement_character = "\xEF\xBF\xBD";

// Every read is checked against the end of the file: a damaged or truncated database must give
// an empty location, never a read outside it.
class Bytes {
  public:
    explicit Bytes(std::span<const std::uint8_t> data) : data_(data) {}

    std::optional<std::uint8_t> U8(std::size_t at) const {
        if (at >= data_.size()) {
            return std::nullopt;
        }
        return data_[at];
    }

    std::optional<std::uint32_t> U24(std::size_t at) const { return Little_Endian(at, 3); }
    std::optional<std::uint32_t> U32(std::size_t at) const { return Little_Endian(at, 4); }

    // The zero-terminated text at `at`, without its terminator; none when the terminator is
    // missing before the end.
    std::optional<std::span<const std::uint8_t>> Text(std::size_t at) const {
        if (at >= data_.size()) {
            return std::nullopt;
        }
        for (std::size_t end = at; end < data_.size(); ++end) {
            if (data_[end] == 0) {
                return data_.subspan(at, end - at);
            }
        }
        return std::nullopt;
    }

  private:
    std::optional<std::uint32_t> Little_Endian(std::size_t at, std::size_t width) const {
        if (at > data_.size() || data_.size() - at < width) {
            return std::nullopt;
        }
        std::uint32_t value = 0;
        for (std::size_t i = width; i-- > 0;) {
            value = (value << 8) | data_[at + i];
        }
        return value;
    }

    std::span<const std::uint8_t> data_;
};

struct Index {
    std::size_t first = 0;  // position of record 1
    std::uint32_t count = 0;

    std::size_t Position(std::uint32_t n) const {
        return first + static_cast<std::size_t>(n - 1) * k_index_record_width;
    }
};

// The index named by the header, when every one of its records lies inside the file.
std::optional<Index> Read_Index(const Bytes& bytes, std::size_t size) {
    std::optional<std::uint32_t> first = bytes.U32(0);
    std::optional<std::uint32_t> last = bytes.U32(4);
    if (!first || !last) {
        return std::nullopt;
    }
    // Both offsets are signed in the header; the count truncates toward zero.
    const std::int64_t first_index = static_cast<std::int32_t>(*first);
    const std::int64_t last_index = static_cast<std::int32_t>(*last);
    const std::int64_t count = (last_index - first_index) / 7 + 1;
    if (first_index < 0 || count < 1) {
        return std::nullopt;
    }
    const std::int64_t end = first_index + count * static_cast<std::int64_t>(k_index_record_width);
    if (end > static_cast<std::int64_t>(size)) {
        return std::nullopt;
    }
    return Index{static_cast<std::size_t>(first_index), static_cast<std::uint32_t>(count)};
}

// One converter per thread: opening one costs more than a whole lookup.
// Bytes that are no GBK character become U+FFFD, one per byte.
std::string Decode_Gbk(std::span<const std::uint8_t> text) {
    thread_local Code_Page_Converter decoder("UTF-8", "CP936");
    std::string out;
    out.reserve(text.size() * 3 / 2 + 4);
    const char* bytes = reinterpret_cast<const char*>(text.data());
    std::size_t done = 0;
    while (done < text.size()) {
        // ASCII passes through unchanged; most texts are short runs of it or GBK pairs.
        if (text[done] < 0x80) {
            out.push_back(bytes[done]);
            ++done;
            continue;
        }
        done += decoder.Convert(bytes + done, text.size() - done, out);
        if (done < text.size()) {
            out += k_replacement_character;  // invalid or cut-off sequence, or no converter
            ++done;
        }
    }
    return out;
}

// The text a redirect at `at` (a 3-byte offset S) leads to: at S itself, or one redirect further
// when S starts with a mode byte. The depth is fixed, so a chain pointing at itself cannot loop.
std::optional<std::span<const std::uint8_t>> Follow_Redirect(const Bytes& bytes, std::size_t at) {
    std::optional<std::uint32_t> target = bytes.U24(at);
    if (!target) {
        return std::nullopt;
    }
    std::optional<std::uint8_t> mode = bytes.U8(*target);
    if (!mode) {
        return std::nullopt;
    }
    if (*mode == k_redirect_both || *mode == k_redirect_country) {
        std::optional<std::uint32_t> further = bytes.U24(*target + 1);
        if (!further) {
            return std::nullopt;
        }
        return bytes.Text(*further);
    }
    return bytes.Text(*target);
}

struct Field {
    std::span<const std::uint8_t> text;
    std::size_t width = 0;  // bytes the field takes where it stands
};

std::optional<Field> Read_Country_Field(const Bytes& bytes, std::size_t at) {
    std::optional<std::uint8_t> first = bytes.U8(at);
    if (!first) {
        return std::nullopt;
    }
    if (*first == k_redirect_country) {
        std::optional<std::span<const std::uint8_t>> text = Follow_Redirect(bytes, at + 1);
        if (!text) {
            return std::nullopt;
        }
        return Field{*text, 4};
    }
    std::optional<std::span<const std::uint8_t>> text = bytes.Text(at);
    if (!text) {
        return std::nullopt;
    }
    return Field{*text, text->size() + 1};
}

std::optional<std::span<const std::uint8_t>> Read_Area_Field(const Bytes& bytes, std::size_t at) {
    std::optional<std::uint8_t> first = bytes.U8(at);
    if (!first) {
        return std::nullopt;
    }
    if (*first == k_redirect_both || *first == k_redirect_country) {
        return Follow_Redirect(bytes, at + 1);
    }
    return bytes.Text(at);
}

bool Is_Unknown_Area(std::string_view area) {
    return Equals_No_Case(Trim_Blanks(area), k_ip_database_unknown_area);
}

std::string Join_Location(std::string country, std::string area) {
    if (Is_Unknown_Area(area)) {
        area.clear();
    }
    if (area.empty() || country == area) {
        return country;
    }
    if (country.empty()) {
        return area;
    }
    return country + " " + area;
}

}  // namespace

std::uint32_t Find_Index_Record(std::span<const std::uint8_t> database, std::uint32_t ip) {
    const Bytes bytes(database);
    std::optional<Index> index = Read_Index(bytes, database.size());
    if (!index) {
        return 0;
    }
    // Read_Index has checked that every record lies inside the file.
    auto start = [&](std::uint32_t n) { return *bytes.U32(index->Position(n)); };
    std::uint32_t lo = 1;
    std::uint32_t hi = index->count;
    // At or above the last start the answer is the last record. This test comes before the
    // halving so that a two-record index can answer its second record too.
    if (ip >= start(hi)) {
        return hi;
    }
    for (;;) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        if (mid == lo) {
            return lo;
        }
        const std::uint32_t mid_start = start(mid);
        if (ip < mid_start) {
            hi = mid;
        } else if (ip > mid_start) {
            lo = mid;
        } else {
            return mid;
        }
    }
}

std::string Read_Location(std::span<const std::uint8_t> database, std::size_t position) {
    const Bytes bytes(database);
    std::optional<std::uint8_t> mode = bytes.U8(position);
    if (!mode) {
        return {};
    }
    std::optional<Field> country;
    std::optional<std::span<const std::uint8_t>> area;
    if (*mode == k_redirect_both || *mode == k_redirect_country) {
        std::optional<std::uint32_t> target = bytes.U24(position + 1);
        if (!target) {
            return {};
        }
        country = Read_Country_Field(bytes, *target);
        if (!country) {
            return {};
        }
        area = Read_Area_Field(bytes,
                               *mode == k_redirect_both ? *target + country->width : position + 4);
    } else {
        country = Read_Country_Field(bytes, position);
        if (!country) {
            return {};
        }
        area = Read_Area_Field(bytes, position + country->width);
    }
    if (!area) {
        return {};
    }
    return Join_Location(Decode_Gbk(country->text), Decode_Gbk(*area));
}

std::string Locate_Ip_Number(std::span<const std::uint8_t> database, std::uint32_t ip) {
    const std::uint32_t n = Find_Index_Record(database, ip);
    if (n == 0) {
        return {};
    }
    const Bytes bytes(database);
    const std::size_t at = Read_Index(bytes, database.size())->Position(n);
    const std::uint32_t start_ip = *bytes.U32(at);
    std::optional<std::uint32_t> record_offset = bytes.U24(at + 4);
    std::optional<std::uint32_t> end_ip = bytes.U32(*record_offset);
    if (!end_ip || ip < start_ip || ip > *end_ip) {
        return {};
    }
    return Read_Location(database, static_cast<std::size_t>(*record_offset) + 4);
}

}  // namespace velkor
