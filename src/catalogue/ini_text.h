// In-memory document of INI-style text: sections of key/value pairs, guarded by its own lock.
#pragma once

#include <mutex>
#include <string>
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
    // members are defined by the implementation
};

}  // namespace velkor
