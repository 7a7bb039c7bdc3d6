// Splitting a hosts-format line into its fields.
#include "text/hosts_line.h"

namespace velkor {

namespace {

// These are the six characters isspace accepts in the C locale, tested directly so the result
// can't change with the locale.
bool Is_Space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

std::vector<std::string_view> Hosts_Line_Fields(std::string_view line) {
    // With no '#', find gives npos, and substr(0, npos) keeps the whole line.
    line = line.substr(0, line.find('#'));
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && Is_Space(line[at])) {
            ++at;
        }
        const std::size_t start = at;
        while (at < line.size() && !Is_Space(line[at])) {
            ++at;
        }
        // Skips the empty run that trailing white space leaves at the end of the line.
        if (at > start) {
            fields.push_back(line.substr(start, at - start));
        }
    }
    return fields;
}

}  // namespace velkor
