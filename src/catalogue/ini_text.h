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
class Ini_Text {
  public:
    Ini_Text();
    ~Ini_Text();
    Ini_Text(const Ini_Text&) = delete;
    Ini_Text& operator=(const Ini_Text&) = delete;

    bool Set_Value(const std::string& section, const std::string& key, const std::string& value);
    std::string Get_Value(const std::string& section, const std::string& key);
    bool Delete_Value(const std::string& section, const std::string& key, bool key_only);
    void Clear();
    int Section_Count();
    int Key_Count(const std::string& section, bool this_section_only);
    int Section_Names(std::vector<std::string>& names);
    int Key_Names(const std::string& section, std::vector<std::string>& keys);
    bool Load_File(const std::string& path);
    bool Save_To_Ini(const std::string& path);
    // Consumes `text`: it is left empty.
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
    Critical_Lock lock_;
    std::unique_ptr<Index> index_;
};

}  // namespace velkor
