// In-memory INI-text document: ordered entries with a hash index, line parsing, file loading.
#include "catalogue/ini_text.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <unordered_map>
#include <utility>

#include "platform/profile.h"
#include "text/text_rules.h"

namespace velkor {

namespace {

// Keys of the index point into the strings of a list node, which never move while it lives.
struct Pair_View {
    std::string_view section;
    std::string_view key;
    // Compares section and key texts, not addresses, so a lookup built from the caller's strings
    // finds the stored entry.
    bool operator==(const Pair_View&) const = default;
};

struct Pair_Hash {
    std::size_t operator()(const Pair_View& pair) const noexcept {
        std::size_t h = std::hash<std::string_view>{}(pair.section);
        std::size_t k = std::hash<std::string_view>{}(pair.key);
        // Mixes the two hashes so that swapping section and key, or moving bytes from one to the
        // other, usually gives a different value.
        return h ^ (k + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};

struct Text_Hash {
    using is_transparent = void;
    // Marked transparent so that, together with std::equal_to<>, entries_per_section can be
    // searched with a string_view without building a std::string.
    std::size_t operator()(std::string_view text) const noexcept {
        return std::hash<std::string_view>{}(text);
    }
};

// Holds the lock for its whole scope, so every early return and exception path leaves it released.
class Lock_Guard {
  public:
    explicit Lock_Guard(Critical_Lock& lock) : lock_(lock) { lock_.Enter(); }
    ~Lock_Guard() { lock_.Leave(); }
    Lock_Guard(const Lock_Guard&) = delete;
    Lock_Guard& operator=(const Lock_Guard&) = delete;

  private:
    Critical_Lock& lock_;
};

}  // namespace

struct Ini_Text::Index {
    // Maps each stored pair to its node in entries_. A pair leaves this map before its node is
    // erased, since the map's key views that node's strings.
    std::unordered_map<Pair_View, std::list<Ini_Entry>::iterator, Pair_Hash> by_pair;
    // Number of entries each section holds right now; a section is listed again in
    // Section_List when a pair is stored while its count is zero.
    std::unordered_map<std::string, std::size_t, Text_Hash, std::equal_to<>> entries_per_section;
};

Ini_Text::Ini_Text() : index_(std::make_unique<Index>()) {}

// The index is cleared before the entries, so no key in by_pair is left viewing a freed string.
Ini_Text::~Ini_Text() {
    Lock_Guard guard(lock_);
    index_->by_pair.clear();
    index_->entries_per_section.clear();
    entries_.clear();
    section_list_.clear();
}

void Ini_Text::Store(std::string_view section, std::string_view key, std::string_view value) {
    // An existing pair only gets the new value: its place in entries_ and its section's count stay
    // as they are.
    auto found = index_->by_pair.find(Pair_View{section, key});
    if (found != index_->by_pair.end()) {
        found->second->value.assign(value);
        return;
    }
    auto count = index_->entries_per_section.find(section);
    if (count == index_->entries_per_section.end()) {
        count = index_->entries_per_section.emplace(std::string(section), 0).first;
    }
    // Example: store A.x, delete it by key (count 0, list still [A]), then store A.y, and the list
    // becomes [A, A].
    if (count->second == 0) {
        section_list_.emplace_back(section);
    }
    ++count->second;
    // Appended at the end, so entries keep first-store order. The index key below views this new
    // node's own strings, not the arguments.
    auto entry = entries_.insert(
        entries_.end(), Ini_Entry{std::string(section), std::string(key), std::string(value)});
    index_->by_pair.emplace(Pair_View{entry->section, entry->key}, entry);
}

bool Ini_Text::Set_Value(const std::string& section, const std::string& key,
                         const std::string& value) {
    // Blank names are refused before the lock is taken, which Store relies on.
    if (Is_Blank(key) || Is_Blank(section)) {
        return false;
    }
    Lock_Guard guard(lock_);
    Store(section, key, value);
    return true;
}

std::string Ini_Text::Get_Value(const std::string& section, const std::string& key) const {
    if (Is_Blank(key) || Is_Blank(section)) {
        return "";
    }
    Lock_Guard guard(lock_);
    auto found = index_->by_pair.find(Pair_View{section, key});
    // The value is copied out while the lock is still held.
    return found == index_->by_pair.end() ? std::string() : found->second->value;
}

bool Ini_Text::Delete_Value(const std::string& section, const std::string& key, bool key_only) {
    if (Is_Blank(section)) {
        return false;
    }
    Lock_Guard guard(lock_);
    if (key_only) {
        // Pairs are unique, so at most one entry matches; Section_List is left as it is.
        auto found = index_->by_pair.find(Pair_View{section, key});
        if (found != index_->by_pair.end()) {
            auto entry = found->second;
            // The index entry goes first, because its key views strings of the node erased below.
            index_->by_pair.erase(found);
            auto count = index_->entries_per_section.find(std::string_view(section));
            if (count != index_->entries_per_section.end() && count->second > 0) {
                --count->second;
            }
            entries_.erase(entry);
        }
        // True even when no such pair existed.
        return true;
    }
    // Whole-section removal scans every entry once. A section whose count is already zero skips
    // the scan.
    auto count = index_->entries_per_section.find(std::string_view(section));
    if (count != index_->entries_per_section.end()) {
        if (count->second > 0) {
            for (auto entry = entries_.begin(); entry != entries_.end();) {
                if (entry->section == section) {
                    // The index key is erased while the node is still alive, then the node itself.
                    index_->by_pair.erase(Pair_View{entry->section, entry->key});
                    entry = entries_.erase(entry);
                } else {
                    ++entry;
                }
            }
        }
        // Dropping the count lets a later store start from zero and list the section again.
        index_->entries_per_section.erase(count);
    }
    // Removes every listing of the name, repeats included. It runs even for a section the index
    // never knew.
    std::erase(section_list_, section);
    return true;
}

// With the counts gone, a later store into a section that is still listed appends its name again:
// list [A], Clear, store A.x gives [A, A].
void Ini_Text::Clear() {
    Lock_Guard guard(lock_);
    index_->by_pair.clear();
    index_->entries_per_section.clear();
    entries_.clear();
}

int Ini_Text::Section_Count() const {
    Lock_Guard guard(lock_);
    // Counts listings, so a name listed twice counts twice.
    return static_cast<int>(section_list_.size());
}

int Ini_Text::Key_Count(const std::string& section, bool this_section_only) const {
    Lock_Guard guard(lock_);
    if (!this_section_only) {
        // The whole-document count is the list size, with no scan.
        return static_cast<int>(entries_.size());
    }
    auto count = index_->entries_per_section.find(std::string_view(section));
    return count == index_->entries_per_section.end() ? 0 : static_cast<int>(count->second);
}

int Ini_Text::Section_Names(std::vector<std::string>& names) const {
    Lock_Guard guard(lock_);
    names = section_list_;
    return static_cast<int>(names.size());
}

// Collects into a local while locked and hands it to the caller after release. A missing or
// emptied section gives 0 without scanning.
int Ini_Text::Key_Names(const std::string& section, std::vector<std::string>& keys) const {
    std::vector<std::string> found;
    {
        Lock_Guard guard(lock_);
        auto count = index_->entries_per_section.find(std::string_view(section));
        if (count != index_->entries_per_section.end() && count->second > 0) {
            found.reserve(count->second);
            for (const Ini_Entry& entry : entries_) {
                if (entry.section == section) {
                    found.push_back(entry.key);
                }
            }
        }
    }
    keys = std::move(found);
    return static_cast<int>(keys.size());
}

void Ini_Text::Parse_Line(std::string_view line, std::string& current_section) {
    // The caller holds the lock. Blank lines change nothing, not even the current section.
    if (Is_Blank(line)) {
        return;
    }
    line = Trim_Blanks(line);
    if (line.front() == '[') {
        // The last byte is dropped whatever it is: "[abc" opens "ab"; "[" alone opens "".
        current_section.assign(line.size() >= 2 ? line.substr(1, line.size() - 2) : "");
        return;
    }
    // Splits at the first '=': "a=b=c" gives key "a" and value "b=c". Key and value are not
    // trimmed again here, so spaces beside '=' stay.
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        return;
    }
    std::string_view key = line.substr(0, equals);
    // Lines before any section header, or under a header whose name is blank, store nothing.
    if (Is_Blank(key) || Is_Blank(current_section)) {
        return;
    }
    Store(current_section, key, line.substr(equals + 1));
}

bool Ini_Text::Load_Text(std::string& text) {
    // Taken before the empty check, so the caller's text is emptied in every case.
    std::string taken = std::move(text);
    text.clear();
    if (taken.empty()) {
        return false;
    }
    std::string_view rest = taken;
    std::string current_section;
    // The lock is held across the whole parse, so a reader sees none or all of this load.
    Lock_Guard guard(lock_);
    while (!rest.empty()) {
        // Only CR LF ends a line. A lone LF or CR stays inside the line and ends up in its key,
        // value or section name.
        std::size_t end = rest.find("\r\n");
        if (end == std::string_view::npos) {
            // A last piece without CR LF is still parsed. A text ending in CR LF yields no extra
            // line.
            Parse_Line(rest, current_section);
            break;
        }
        Parse_Line(rest.substr(0, end), current_section);
        rest.remove_prefix(end + 2);
    }
    return true;
}

bool Ini_Text::Load_File(const std::string& path) {
    std::error_code error;
    // The error code is ignored: if the check fails, the code goes on and tries to open the path.
    if (std::filesystem::is_directory(path, error)) {
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    // The whole file is read into memory before the lock is taken, so reading the disk blocks no
    // other thread.
    std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // bad() marks a read error. Reaching the end of the file alone does not count as failure.
    if (file.bad()) {
        return false;
    }
    std::string_view rest = bytes;
    std::string current_section;
    Lock_Guard guard(lock_);
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // Only a CR right before an LF is dropped. A last line without an LF keeps a trailing CR.
        if (end != std::string_view::npos && line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        Parse_Line(line, current_section);
        if (end == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(end + 1);
    }
    return true;
}

bool Ini_Text::Save_To_Ini(const std::string& path) const {
    std::vector<Profile_Pair> pairs;
    {
        // Entries are copied while locked, so the file is written without holding the lock.
        Lock_Guard guard(lock_);
        pairs.reserve(entries_.size());
        for (const Ini_Entry& entry : entries_) {
            pairs.push_back(Profile_Pair{entry.section, entry.key, entry.value});
        }
    }
    // The path is checked after the copy. A blank path returns false and writes nothing.
    if (Is_Blank(path)) {
        return false;
    }
    return Write_Profile_Strings(path, pairs);
}

}  // namespace velkor
