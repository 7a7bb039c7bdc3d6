// The fields of a hosts-format line as the DNS server reads them: the line cut at its first '#',
// split on white space. The tool checks its files by the same rule the server serves them by.
#pragma once

#include <string_view>
#include <vector>

namespace velkor {

// The address, then the names; empty for a blank or comment line.
std::vector<std::string_view> Hosts_Line_Fields(std::string_view line);

}  // namespace velkor
