// Fuzzes hosts text parsing, the change comparison and reverse names of what it finds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plugin/hosts/hosts_table.h"

using namespace velkor::server::hosts;

// Each input is parsed twice: whole with every name kept, then only its first half and only names
// under example.com., so Changed_Names gets two differing tables. Every parsed address must come
// back unchanged from its reverse name, or the run traps.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Hosts_Table all = Parse_Hosts_Text(text, {"."});
    Hosts_Table some = Parse_Hosts_Text(text.substr(0, size / 2), {"example.com."});
    Changed_Names(all, some);
    for (const auto& [address, names] : all.by_address) {
        std::string reverse = Reverse_Name(address);
        if (Address_From_Reverse(reverse) != address) {
            __builtin_trap();
        }
    }
    for (const auto& [name, addresses] : all.by_name) {
        Address_From_Reverse(name);
    }
    return 0;
}
