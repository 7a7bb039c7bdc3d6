// The Hosts_File: its rows, its line format and its replacement through a temporary file.
#include "hosts/hosts_file.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <fstream>
#include <iterator>

#include "platform/file_replace.h"
#include "text/hosts_line.h"
#include "text/ip_address_text.h"
#include "text/text_rules.h"

namespace velkor {

// A missing file fails the open and gives "". Binary mode keeps every CR byte, so Hosts_Rows sees
// the line ends exactly as stored.
std::string Read_Hosts_Text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return {};
    }
    // A path that opens but cannot be read (a folder, an I/O error) reads as no lines, as a
    // missing file does; the library reports such a read by throwing.
    try {
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    } catch (const std::exception&) {
        return {};
    }
}

// Works byte by byte: LF ends a line and CR is skipped, so "a\r\n\r\nb" gives the rows "a" and
// "b". The blank line between them is dropped, and the last line needs no LF.
std::vector<std::string> Hosts_Rows(std::string_view text) {
    std::vector<std::string> rows;
    std::string line;
    for (const char c : text) {
        if (c == '\n') {
            if (!line.empty()) {
                rows.push_back(std::move(line));
                // A moved-from string is valid but its content is unspecified, so it is cleared
                // before the next row is gathered.
                line.clear();
            }
        } else if (c != '\r') {
            line += c;
        }
    }
    if (!line.empty()) {
        rows.push_back(std::move(line));
    }
    return rows;
}

// Reserves the exact size first: each row plus 2 bytes for CR LF. Rows "a" and "bc" give the 7
// bytes "a\r\nbc\r\n". Hosts_Rows reads this back to the same rows as long as no row is empty or
// holds CR or LF.
std::string Hosts_Text(const std::vector<std::string>& rows) {
    std::size_t size = 0;
    for (const std::string& row : rows) {
        size += row.size() + 2;
    }
    std::string text;
    text.reserve(size);
    for (const std::string& row : rows) {
        text += row;
        text += "\r\n";
    }
    return text;
}

bool Write_Hosts_File(const std::filesystem::path& file, const std::vector<std::string>& rows) {
    // The owner's write permission plays the part of the cleared read-only attribute.
    return Replace_File(file, Hosts_Text(rows), File_Replace_Options{.owner_writable = true});
}

// The error_code overload reports a missing file through `error` instead of throwing. That case
// gets the short height.
int Window_Height_For_Hosts_File(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    return error || size == 0 ? k_short_window_height : k_tall_window_height;
}

bool Is_Rule_Line(std::string_view line, std::string_view domain) {
    // "." + domain or domain + "." anywhere is an occurrence of the domain with a dot beside
    // it, so looking at every occurrence (overlapping ones too) decides all three tests.
    bool found = false;
    for (std::size_t at = line.find(domain); at != std::string_view::npos;
         at = line.find(domain, at + 1)) {
        found = true;
        const std::size_t end = at + domain.size();
        if ((at > 0 && line[at - 1] == '.') || (end < line.size() && line[end] == '.')) {
            return false;
        }
    }
    return found;
}

std::string Rule_Line(std::string_view address, std::string_view domain,
                      std::string_view rule_name) {
    std::string line;
    line.reserve(address.size() + domain.size() + rule_name.size() + 5);
    line.append(address).append(k_rule_separator).append(domain).append(k_rule_separator);
    line += '#';
    line.append(rule_name);
    return line;
}

namespace {

// The length of the UTF-8 sequence at `at`, 0 when the bytes there are not one.
std::size_t Utf8_Sequence(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    std::uint32_t value = 0;
    // The lead byte fixes the length and its payload bits. Continuation bytes (0x80 to 0xBF) and
    // bytes from 0xF8 up fall through to 0.
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    // Rejects overlong forms by the smallest value each length may carry. For example, C0 80
    // decodes to 0, which is below 0x80, so it gives 0. UTF-16 surrogates and values past U+10FFFF
    // are refused as well.
    constexpr std::uint32_t k_smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < k_smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    return length;
}

bool Is_Text(std::string_view line) {
    for (std::size_t at = 0; at < line.size();) {
        // NUL is a valid one-byte sequence for Utf8_Sequence, so it needs its own test.
        if (line[at] == '\0') {
            return false;
        }
        const std::size_t length = Utf8_Sequence(line, at);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

bool Is_Ip_Address(std::string_view word) {
    return Parse_Ipv4_Text(word).has_value() || Parse_Ipv6_Text(word).has_value();
}

}  // namespace

std::optional<Hosts_Problem> Find_Hosts_Problem(std::string_view text) {
    // Counts from 1 for every piece the split gives, so the number matches the line as an editor
    // shows it. A line with no fields passes.
    std::size_t number = 0;
    for (std::string_view line : Split_Views(text, "\n")) {
        ++number;
        if (!Is_Text(line)) {
            return Hosts_Problem{number, "not text"};
        }
        const std::vector<std::string_view> words = Hosts_Line_Fields(line);
        if (words.empty()) {
            continue;
        }
        if (!Is_Ip_Address(words[0])) {
            return Hosts_Problem{number, "\"" + std::string(words[0]) + "\" is no IP address"};
        }
        if (words.size() < 2) {
            return Hosts_Problem{number, "an address without a name"};
        }
    }
    return std::nullopt;
}

// Uses the same address-and-name test as Find_Hosts_Problem, but a failing line is skipped instead
// of ending the scan. A line that is not text is still counted when its fields pass.
std::size_t Count_Hosts_Entries(std::string_view text) {
    std::size_t count = 0;
    for (std::string_view line : Split_Views(text, "\n")) {
        const std::vector<std::string_view> words = Hosts_Line_Fields(line);
        if (words.size() >= 2 && Is_Ip_Address(words[0])) {
            ++count;
        }
    }
    return count;
}

}  // namespace velkor
