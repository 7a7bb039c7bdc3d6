// The Hosts_File: its rows, its line format and its replacement through a temporary file.
#include "hosts/hosts_file.h"

#include <exception>
#include <fstream>
#include <iterator>

#include "platform/file_replace.h"

namespace velkor {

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

std::vector<std::string> Hosts_Rows(std::string_view text) {
    std::vector<std::string> rows;
    std::string line;
    for (const char c : text) {
        if (c == '\n') {
            if (!line.empty()) {
                rows.push_back(std::move(line));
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

}  // namespace velkor
