// country-coverage: walks every range of the IP location database and counts how many the
// English location column shows as an English country or region name; lists the first words
// that stay Chinese.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/country_table.h"
#include "catalogue/shown_location.h"
#include "measure/ip_database.h"
#include "text/text_rules.h"

namespace {

// Reads `width` bytes little-endian: the highest byte is taken first and shifted up. For example,
// bytes 10 20 30 with width 3 give 0x302010. bytes.at throws if the field runs past the end.
std::uint32_t Read_Number(const std::vector<std::uint8_t>& bytes, std::size_t at, int width) {
    std::uint32_t number = 0;
    for (int i = width - 1; i >= 0; --i) {
        number = number << 8 | bytes.at(at + static_cast<std::size_t>(i));
    }
    return number;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fputs("usage: country-coverage DATABASE [LIST_LIMIT]\n", stderr);
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                    std::istreambuf_iterator<char>());
    // A file that cannot be read gives an empty vector. Fewer than 8 bytes cannot hold the two
    // 4-byte numbers at the start.
    if (bytes.size() < 8) {
        std::fprintf(stderr, "country-coverage: cannot read %s\n", argv[1]);
        return 1;
    }
    // The limit defaults to 60. A word strtol cannot read gives 0, and a negative limit also lists
    // no words.
    const long limit = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 60;

    velkor::Country_Names countries;
    std::set<std::string> english_names;
    std::vector<std::string> rows;
    // Each row is split at its first '|': the part before it is the English name the coverage is
    // measured against.
    for (std::string_view row : velkor::Split_Views(velkor::Country_Table(), "\r\n")) {
        std::size_t bar = row.find('|');
        countries.Add(std::string(row.substr(0, bar)), std::string(row.substr(bar + 1)));
        english_names.insert(std::string(row.substr(0, bar)));
        rows.emplace_back(row);
    }

    // The first two numbers are the byte offsets of the first and last 7-byte index record. For
    // example, first 100 and last 114 give (14 / 7) + 1 = 3 records.
    const std::uint32_t first = Read_Number(bytes, 0, 4);
    const std::uint32_t last = Read_Number(bytes, 4, 4);
    const std::size_t count = (last - first) / 7 + 1;
    std::size_t english = 0;
    std::map<std::string, std::size_t> chinese_first_words;
    std::map<std::string, std::size_t> english_shown;
    for (std::size_t n = 0; n < count; ++n) {
        const std::size_t record = first + n * 7;
        // In each record, 4 bytes come first and are not used here, then a 3-byte offset. The
        // location text is read 4 bytes past where that offset points.
        const std::uint32_t offset = Read_Number(bytes, record + 4, 3);
        const std::string location = velkor::Read_Location(bytes, offset + 4);
        const std::string shown = velkor::Shown_Location_English(location, countries);
        // A range counts as English only when the shown text equals a table name exactly.
        if (english_names.count(shown) > 0) {
            ++english;
            ++english_shown[shown];
        } else {
            std::vector<std::string_view> words = velkor::Split_Views(location, " ");
            // An empty location gives no words, so it is counted under the empty string.
            ++chinese_first_words[words.empty() ? std::string() : std::string(words[0])];
        }
    }

    std::printf("ranges: %zu\nshown in English: %zu (%.2f%%)\nstay Chinese: %zu (%.2f%%)\n", count,
                english, 100.0 * static_cast<double>(english) / static_cast<double>(count),
                count - english,
                100.0 * static_cast<double>(count - english) / static_cast<double>(count));
    std::printf("English names used: %zu of %zu\n", english_shown.size(), english_names.size());
    // Lists each table row whose English name was never the shown text for any range.
    for (const std::string& row : rows) {
        if (english_shown.count(row.substr(0, row.find('|'))) == 0) {
            std::printf("table row never shown: %s\n", row.c_str());
        }
    }
    std::printf("distinct first words that stay Chinese: %zu\n", chinese_first_words.size());
    std::vector<std::pair<std::string, std::size_t>> words(chinese_first_words.begin(),
                                                           chinese_first_words.end());
    // Sorts from most to fewest ranges. std::sort is not stable, so words with equal counts may
    // come out in any order.
    std::sort(words.begin(), words.end(),
              [](const auto& a, const auto& b) { return a.second > b.second; });
    for (long i = 0; i < limit && i < static_cast<long>(words.size()); ++i) {
        std::printf("%8zu  %s\n", words[static_cast<std::size_t>(i)].second,
                    words[static_cast<std::size_t>(i)].first.c_str());
    }
    return 0;
}
