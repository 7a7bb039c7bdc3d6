// Fuzzes catalogue text loading and checks that the document's lists and counts stay consistent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "catalogue/ini_text.h"

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Counts and lists must agree with each other and with Get_Value.
void Check_Consistent(velkor::Ini_Text& text) {
    std::vector<std::string> sections;
    text.Section_Names(sections);
    std::set<std::string> distinct(sections.begin(), sections.end());
    int total = 0;
    for (const std::string& section : distinct) {
        std::vector<std::string> keys;
        int count = text.Key_Names(section, keys);
        Require(count == text.Key_Count(section, true));
        Require(std::set<std::string>(keys.begin(), keys.end()).size() == keys.size());
        for (const std::string& key : keys) {
            // A stored pair is found again, and storing it once more changes nothing.
            std::string value = text.Get_Value(section, key);
            Require(text.Set_Value(section, key, value));
        }
        Require(text.Key_Count(section, true) == count);
        total += count;
    }
    Require(total == text.Key_Count("", false));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velkor::Ini_Text text;
    std::string input(reinterpret_cast<const char*>(data), size);
    Require(text.Load_Text(input) == (size != 0));
    Require(input.empty());
    Check_Consistent(text);

    // Delete the first key of every section, then every other section: the index must follow.
    std::vector<std::string> sections;
    text.Section_Names(sections);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        std::vector<std::string> keys;
        if (text.Key_Names(sections[i], keys) > 0) {
            text.Delete_Value(sections[i], keys.front(), true);
            Require(text.Get_Value(sections[i], keys.front()).empty());
        }
        if (i % 2 == 1) {
            text.Delete_Value(sections[i], "", false);
            Require(text.Key_Count(sections[i], true) == 0);
        }
    }
    Check_Consistent(text);
    return 0;
}
