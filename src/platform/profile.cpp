// Profile text: parsing the lines of an INI profile file, merging pairs, and rendering it back.
#include "platform/profile.h"

#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <utility>

#include "text/text_rules.h"

namespace velkor {

namespace {

// A leading UTF-8 byte order mark is stripped before parsing and kept in bom, so Bytes writes it
// back.
constexpr std::string_view k_utf8_bom = "\xEF\xBB\xBF";

// Newline is absent because lines are split on it before any trimming.
bool Is_Space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && Is_Space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && Is_Space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Names match without regard to ASCII letter case.
std::string Fold(std::string_view text) {
    return To_Lower_Ascii(Trim(text));
}

// One physical line, its ending kept apart so the text can be rebuilt exactly.
struct Line {
    std::string text;
    std::string end;  // "\r\n", "\n" or "" for a last line without a line end
};

// The name of a section header line, or nullopt when the line is not a header.
std::optional<std::string_view> Header_Name(std::string_view text) {
    text = Trim(text);
    if (text.empty() || text.front() != '[') {
        return std::nullopt;
    }
    // Text after the first ']' is ignored: "[Net] ; note" names "Net", and "[]" gives an empty
    // name.
    std::size_t close = text.find(']');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    return Trim(text.substr(1, close - 1));
}

struct Key_Line {
    std::string_view key;
    std::string_view value;
};

std::optional<Key_Line> Parse_Key_Line(std::string_view text) {
    text = Trim(text);
    if (text.empty() || text.front() == ';') {
        return std::nullopt;
    }
    std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        return std::nullopt;
    }
    // Splits at the first '=', so the value may contain more: " a = b=c " gives key "a" and value
    // "b=c".
    return Key_Line{Trim(text.substr(0, equals)), Trim(text.substr(equals + 1))};
}

std::string Unquote(std::string_view value) {
    // Strips one pair of matching quotes only: 'x' gives x, but a lone quote or mixed quotes stay
    // as they are.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
}

bool Has_Line_Break(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

bool Is_Blank_Line(const Line& line) {
    return Trim(line.text).empty();
}

}  // namespace

struct Profile_Text::Data {
    struct Section {
        Line header;
        std::vector<Line> body;
        // Folded key name to the first body line that holds it.
        std::unordered_map<std::string, std::size_t> keys;
    };

    std::string bom;
    // Used for every line this class adds; taken from the first line break read, and CR LF when
    // the text has none.
    std::string new_line_end = "\r\n";
    std::vector<Line> preamble;  // lines before the first section header
    std::vector<Section> sections;
    // Folded section name to every section of that name, in file order.
    std::unordered_map<std::string, std::vector<std::size_t>> sections_by_name;

    // emplace leaves an existing entry alone, so with a repeated key the first line keeps
    // answering Find and taking Set.
    void Index_Key(std::size_t section, std::size_t body_line) {
        if (auto key_line = Parse_Key_Line(sections[section].body[body_line].text)) {
            sections[section].keys.emplace(Fold(key_line->key), body_line);
        }
    }

    void Add_Section(Line header, std::string_view name) {
        // The index is taken before push_back, so it is the new section's position.
        sections_by_name[Fold(name)].push_back(sections.size());
        sections.push_back(Section{std::move(header), {}, {}});
    }

    // The last line of the whole text, which must get a line end before anything follows it.
    Line* Last_Line() {
        if (!sections.empty()) {
            Section& last = sections.back();
            return last.body.empty() ? &last.header : &last.body.back();
        }
        return preamble.empty() ? nullptr : &preamble.back();
    }
};

Profile_Text::Profile_Text() : data_(new Data) {}

Profile_Text::Profile_Text(std::string_view bytes) : data_(new Data) {
    if (bytes.starts_with(k_utf8_bom)) {
        data_->bom = k_utf8_bom;
        bytes.remove_prefix(k_utf8_bom.size());
    }
    std::size_t first_lf = bytes.find('\n');
    if (first_lf != std::string_view::npos) {
        // For a text "a", CR, LF, "b", the first LF is at 2 and byte 1 is CR, so added lines end
        // in CR LF; a lone LF gives LF.
        data_->new_line_end = first_lf > 0 && bytes[first_lf - 1] == '\r' ? "\r\n" : "\n";
    }
    while (!bytes.empty()) {
        std::size_t lf = bytes.find('\n');
        Line line;
        if (lf == std::string_view::npos) {
            line.text = bytes;
            bytes = {};
        } else {
            // Only a CR right before LF counts as line end; a CR elsewhere stays in the text.
            std::size_t text_end = lf > 0 && bytes[lf - 1] == '\r' ? lf - 1 : lf;
            line.text = bytes.substr(0, text_end);
            line.end = bytes.substr(text_end, lf + 1 - text_end);
            bytes.remove_prefix(lf + 1);
        }
        // A header starts a section even when its name repeats an earlier one; both stay, listed
        // under the same folded name.
        if (auto name = Header_Name(line.text)) {
            std::string header_name(*name);
            data_->Add_Section(std::move(line), header_name);
        } else if (data_->sections.empty()) {
            data_->preamble.push_back(std::move(line));
        } else {
            auto& body = data_->sections.back().body;
            body.push_back(std::move(line));
            data_->Index_Key(data_->sections.size() - 1, body.size() - 1);
        }
    }
}

Profile_Text::Profile_Text(const Profile_Text& other) : data_(new Data(*other.data_)) {}

Profile_Text& Profile_Text::operator=(const Profile_Text& other) {
    if (this != &other) {
        // The copy is built before the old data is deleted, so a failed allocation leaves this
        // object unchanged.
        Data* copy = new Data(*other.data_);
        delete data_;
        data_ = copy;
    }
    return *this;
}

Profile_Text::Profile_Text(Profile_Text&& other) noexcept : data_(other.data_) {
    // The source gets a fresh empty Data, so it stays usable and its destructor has something to
    // delete.
    other.data_ = new Data;
}

Profile_Text& Profile_Text::operator=(Profile_Text&& other) noexcept {
    // The old data passes to other and is freed with it.
    std::swap(data_, other.data_);
    return *this;
}

Profile_Text::~Profile_Text() {
    delete data_;
}

std::optional<std::string> Profile_Text::Find(std::string_view section,
                                              std::string_view key) const {
    if (Trim(section).empty() || Trim(key).empty()) {
        return std::nullopt;
    }
    auto named = data_->sections_by_name.find(Fold(section));
    if (named == data_->sections_by_name.end()) {
        return std::nullopt;
    }
    std::string folded_key = Fold(key);
    // Sections of the name are searched in file order; the first holding the key wins.
    for (std::size_t index : named->second) {
        const Data::Section& found = data_->sections[index];
        auto line = found.keys.find(folded_key);
        if (line != found.keys.end()) {
            // Parsing cannot fail here, since only lines that parsed were indexed.
            return Unquote(Parse_Key_Line(found.body[line->second].text)->value);
        }
    }
    return std::nullopt;
}

bool Profile_Text::Set(std::string_view section, std::string_view key, std::string_view value) {
    std::string_view section_name = Trim(section);
    std::string_view key_name = Trim(key);
    // Each rejected input would change the text's structure: a line break splits the line, ']'
    // ends the header early, a leading ';' or '[' turns the line into a comment or header, and '='
    // in the key moves the split.
    if (section_name.empty() || key_name.empty() || Has_Line_Break(section) ||
        Has_Line_Break(key) || Has_Line_Break(value) ||
        section_name.find(']') != std::string_view::npos || key_name.front() == ';' ||
        key_name.front() == '[' || key_name.find('=') != std::string_view::npos) {
        return false;
    }
    std::string folded_section = Fold(section_name);
    std::string folded_key = Fold(key_name);
    auto named = data_->sections_by_name.find(folded_section);
    if (named != data_->sections_by_name.end()) {
        for (std::size_t index : named->second) {
            Data::Section& found = data_->sections[index];
            auto line = found.keys.find(folded_key);
            if (line != found.keys.end()) {
                Line& target = found.body[line->second];
                std::string existing_key(Parse_Key_Line(target.text)->key);
                // Indentation, spaces around '=' and any quotes are dropped; the file's own
                // spelling of the key and the line end stay.
                target.text = existing_key + "=" + std::string(value);
                return true;
            }
        }
        // A new key goes after the last non-blank line of the first section of that name, so
        // that blank lines separating it from the next section stay where they are.
        std::size_t index = named->second.front();
        Data::Section& target = data_->sections[index];
        std::size_t position = target.body.size();
        while (position > 0 && Is_Blank_Line(target.body[position - 1])) {
            --position;
        }
        Line& before = position > 0 ? target.body[position - 1] : target.header;
        // A last line without an end gets one, or the new line would join it: with "[a]", LF,
        // "x=1" and no final end, setting y=2 gives x=1, LF, y=2, LF.
        if (before.end.empty()) {
            before.end = data_->new_line_end;
        }
        // Only blank lines follow position, so no indexed key sits after it and inserting there
        // leaves every stored line number valid.
        target.body.insert(
            target.body.begin() + static_cast<std::ptrdiff_t>(position),
            Line{std::string(key_name) + "=" + std::string(value), data_->new_line_end});
        target.keys.emplace(folded_key, position);
        return true;
    }
    // A new section goes at the very end, after the last line gets an end.
    if (Line* last = data_->Last_Line(); last != nullptr && last->end.empty()) {
        last->end = data_->new_line_end;
    }
    data_->Add_Section(Line{"[" + std::string(section_name) + "]", data_->new_line_end},
                       section_name);
    data_->sections.back().body.push_back(
        Line{std::string(key_name) + "=" + std::string(value), data_->new_line_end});
    data_->sections.back().keys.emplace(folded_key, 0);
    return true;
}

std::string Profile_Text::Bytes() const {
    // Lines are written back in their original order with their own ends, so an unchanged profile
    // gives back the exact bytes it was read from.
    std::string bytes = data_->bom;
    auto append = [&bytes](const Line& line) {
        bytes += line.text;
        bytes += line.end;
    };
    std::for_each(data_->preamble.begin(), data_->preamble.end(), append);
    for (const Data::Section& section : data_->sections) {
        append(section.header);
        std::for_each(section.body.begin(), section.body.end(), append);
    }
    return bytes;
}

}  // namespace velkor
