// The location column of the candidate list: the database's Chinese location text as the
// interface language shows it.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace velkor {

// Chinese place names to English ones, as the hidden country list holds them. A Chinese name
// listed twice keeps its first row, as a search from the top finds it.
class Country_Names {
  public:
    // Adds one row; a Chinese name already present is left as it is.
    void Add(std::string english, std::string chinese);
    // The English name of the first row with `chinese`; "" when there is none (or it is empty).
    std::string_view English_Of(std::string_view chinese) const;
    bool Empty() const { return english_by_chinese_.empty(); }

  private:
    std::unordered_map<std::string, std::string> english_by_chinese_;
};

// The location text of the database shown in the Chinese interface: word 1 and word 2 joined
// for a place in China, word 1 for other places, the text unchanged with fewer than 2 words.
std::string Shown_Location_Chinese(std::string_view location);

// The location text shown in the English interface: the ranges off the internet (this machine,
// private networks, link-local, carrier-grade NAT) by their English names, the country (the
// special regions and Europe found anywhere in the text) in English when the table knows it,
// else the first word without its "backbone network" suffix when it has one, else the text
// unchanged.
std::string Shown_Location_English(std::string_view location, const Country_Names& countries);

}  // namespace velkor
