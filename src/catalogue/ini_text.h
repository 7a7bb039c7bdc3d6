// In-memory document of INI-style text: sections of key/value pairs, guarded by its own lock.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

// A lock that the owning thread may take again while it holds it.
class Critical_Lock {
  public:
    void Enter() { mutex_.lock(); }
    void Leave() { mutex_.unlock(); }

  private:
    std::recursive_mutex mutex_;
};

struct Ini_Entry {
    std::string section;
    std::string key;
    std::string value;
};

// Texts are UTF-8 bytes; every position, length and comparison is in bytes and case-sensitive.
// A name is blank when nothing is left once spaces (U+0020) and full-width spaces (U+3000) are
// taken out. Entries keep the order in which each pair was first stored; the section list
// gets a section's name whenever a pair is stored while that section holds no entry.
class Ini_Text {
  public:
    Ini_Text();
    ~Ini_Text();
    Ini_Text(const Ini_Text&) = delete;
    Ini_Text& operator=(const Ini_Text&) = delete;

    // False for a blank section or key; an existing pair keeps its place and gets the value.
    bool Set_Value(const std::string& section, const std::string& key, const std::string& value);
    // "" for a blank name or a missing pair.
    std::string Get_Value(const std::string& section, const std::string& key) const;
    // key_only: removes that pair and leaves the section list alone; otherwise removes every
    // entry of the section and every listing of its name. False only for a blank section.
    bool Delete_Value(const std::string& section, const std::string& key, bool key_only);
    // Removes every entry; the section list stays.
    void Clear();
    int Section_Count() const;
    // Entries of `section`, or of the whole document when this_section_only is false.
    int Key_Count(const std::string& section, bool this_section_only) const;
    // Replace the caller's array; return its new length.
    int Section_Names(std::vector<std::string>& names) const;
    int Key_Names(const std::string& section, std::vector<std::string>& keys) const;
    // Lines end at LF (a CR before it is dropped); false when the file cannot be read.
    bool Load_File(const std::string& path);
    // Merges every entry, in order, into the profile file at `path` (created when missing).
    // False for a blank path, a file that cannot be written, or an entry the profile format
    // cannot hold (see Profile_Text::Set), which is left out.
    bool Save_To_Ini(const std::string& path) const;
    // Lines end at CR LF only. Consumes `text`: it is left empty. False for an empty text.
    // Loading merges into what the document holds.
    bool Load_Text(std::string& text);

  private:
    struct Index;  // lookup structure kept beside the ordered entries

    // Stores one pair; the caller holds the lock and has refused blank names.
    void Store(std::string_view section, std::string_view key, std::string_view value);
    void Parse_Line(std::string_view line, std::string& current_section);

    // Entries in the order they were first stored; a list, so that the index's references to
    // an entry stay valid while others are added or removed.
    std::list<Ini_Entry> entries_;
    std::vector<std::string> section_list_;
    // Readers take it too, so that they see no half-done change; const readers included.
    mutable Critical_Lock lock_;
    std::unique_ptr<Index> index_;
};

}  // namespace velkor
