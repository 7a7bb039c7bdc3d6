// The Hosts_File of active rules: reading it into rows, writing rows back, its line format.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

// The Hosts_File's name in the run directory.
inline constexpr std::string_view k_hosts_file_name = "\\Velkor_Consoles_DNS.hosts";

// Window heights: short without active rules, tall with hosts_list in view.
inline constexpr int k_short_window_height = 420;
inline constexpr int k_tall_window_height = 632;

// The separator between the address, the domain and the comment of a line the tool writes.
inline constexpr std::string_view k_rule_separator = " \t";

// The file's bytes; "" when it is missing or unreadable.
std::string Read_Hosts_Text(const std::filesystem::path& file);

// The rows a Hosts_File text gives: every CR LF becomes LF, every other CR is dropped (so a
// lone CR joins its neighbours), and each non-empty line is one row, in order.
std::vector<std::string> Hosts_Rows(std::string_view text);

// Every row followed by CR LF; no rows give "".
std::string Hosts_Text(const std::vector<std::string>& rows);

// Replaces the file with `rows` as Hosts_Text, through a temporary file in the same folder
// and a rename (platform/file_replace.h), so a reader sees the old file or the new one, never a
// mix. A file its owner may not write is still replaced; its other permission bits are kept and
// the owner's write bit is set. A symbolic link stays a link: the file it leads to is the one
// replaced (and created when missing). False (and the old file untouched) when the new file
// could not be written.
bool Write_Hosts_File(const std::filesystem::path& file, const std::vector<std::string>& rows);

// 420 when the file is missing or empty, 632 otherwise.
int Window_Height_For_Hosts_File(const std::filesystem::path& file);

// Whether `line` belongs to `domain`: it contains the domain, but neither "." + domain nor
// domain + "." (case-sensitive, over the whole line, comment included).
bool Is_Rule_Line(std::string_view line, std::string_view domain);

// The line the tool writes: address, " \t", domain, " \t#", rule name.
std::string Rule_Line(std::string_view address, std::string_view domain,
                      std::string_view rule_name);

// A line of a Hosts_File text that the DNS server cannot read as an active rule.
struct Hosts_Problem {
    std::size_t line = 0;  // counted from 1
    std::string why;       // "not text", "\"x\" is no IP address", "an address without a name"
};

// The first line that is not an active rule as the DNS server reads the file (the address,
// then names; what follows a '#' is a comment): bytes that are no text (a NUL byte, or bytes
// that are not UTF-8), a first word that is no IP address, or an address without a name.
// Blank lines and comments are fine. None when every line is.
std::optional<Hosts_Problem> Find_Hosts_Problem(std::string_view text);

// How many lines of the text name an address (the lines the server answers from).
std::size_t Count_Hosts_Entries(std::string_view text);

}  // namespace velkor
