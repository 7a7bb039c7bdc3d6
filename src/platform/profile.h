// INI profile files read and written with the classic private-profile rules.
//
// Rules: section and key names match without regard to ASCII letter case; a line whose first
// non-blank character is ';' is a comment; names and values are trimmed of spaces and tabs; a
// value wrapped in one pair of matching quotes (" or ') is read without them. A write merges
// into the file: an existing key's line is replaced in place, a new key goes after the last
// non-blank line of its section, a new section goes at the end of the file; every other line is
// kept byte for byte. A file is created on first write with CR LF line ends; an existing file
// keeps its own line ends. A missing file reads as the default.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

// The text of one profile file, parsed from bytes and turned back into bytes.
class Profile_Text {
  public:
    Profile_Text();
    explicit Profile_Text(std::string_view bytes);
    Profile_Text(const Profile_Text&);
    Profile_Text& operator=(const Profile_Text&);
    Profile_Text(Profile_Text&&) noexcept;
    Profile_Text& operator=(Profile_Text&&) noexcept;
    ~Profile_Text();

    // The value of the first line holding `key` in a section named `section`; nullopt when none.
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;

    // Merges one pair; false (and no change) when the section or key is empty or when a name or
    // the value holds a line break, or a section name holds ']', or a key begins with ';' or
    // '[' or holds '=', since the pair could not be read back.
    bool Set(std::string_view section, std::string_view key, std::string_view value);

    // The file's bytes.
    std::string Bytes() const;

  private:
    struct Data;
    Data* data_;
};

struct Profile_Pair {
    std::string section;
    std::string key;
    std::string value;
};

// The value of `key` in `section` of the file at `path`, or `default_value` when the file, the
// section or the key is missing (trailing blanks of the default are dropped, as the classic
// reader does).
std::string Read_Profile_String(const std::string& path, const std::string& section,
                                const std::string& key, const std::string& default_value);

// Merges one pair into the file at `path`, creating it when missing. The file is replaced as a
// whole (written beside it, then renamed), so a failed write leaves the old file intact.
// False when the pair is refused (see Profile_Text::Set) or the file cannot be read or written.
bool Write_Profile_String(const std::string& path, const std::string& section,
                          const std::string& key, const std::string& value);

// The same as writing every pair in order with Write_Profile_String, in one read and one write.
// Refused pairs are skipped; false when any pair was refused or the file could not be written.
bool Write_Profile_Strings(const std::string& path, const std::vector<Profile_Pair>& pairs);

}  // namespace velkor
