// Fuzzes the reading of a Hosts_File and what is built from its rows: every row is a non-empty
// line without line breaks, writing the rows back and reading them again gives the same rows,
// and the export and the rule-line test take any row.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/hosts_file.h"
#include "hosts/rule_export.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> rows = velkor::Hosts_Rows(text);
    for (const std::string& row : rows) {
        if (row.empty() || row.find_first_of("\r\n") != std::string::npos) {
            std::abort();
        }
    }
    if (velkor::Hosts_Rows(velkor::Hosts_Text(rows)) != rows) {
        std::abort();
    }
    const std::string exported = velkor::Export_Text(rows, velkor::Export_Format::Dnsmasq);
    if (!exported.empty() && !exported.ends_with("\r\n")) {
        std::abort();
    }
    // The first row's first word as a domain, tested against every row.
    if (!rows.empty()) {
        const std::string_view first = rows.front();
        const std::string_view domain = first.substr(0, first.find(' '));
        for (const std::string& row : rows) {
            (void)velkor::Is_Rule_Line(row, domain);
        }
    }
    return 0;
}
