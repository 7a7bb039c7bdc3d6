// The Hosts_File of active rules: reading it into rows, writing rows back, its line format.
#pragma once

#include <filesystem>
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

}  // namespace velkor
