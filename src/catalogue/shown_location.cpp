// Location texts for the two interface languages.
#include "catalogue/shown_location.h"

#include <utility>
#include <vector>

#include "text/text_rules.h"

namespace velkor {
namespace {

constexpr std::string_view k_china = "中国";
constexpr std::string_view k_backbone = "骨干网";
// Names that stand for the whole location wherever they occur; a later one wins.
constexpr std::string_view k_region_names[] = {"澳门", "台湾", "香港", "中国", "欧洲"};

// What the database calls the ranges that are not on the internet, in Chinese only: this
// machine, private networks, link-local and carrier-grade NAT space (its first word).
constexpr std::pair<std::string_view, std::string_view> k_local_ranges[] = {
    {"本机地址", "This computer"},
    {"局域网", "Private network"},
    {"本地", "Link-local"},
    {"运营商级NAT", "Carrier-grade NAT"},
};

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

}  // namespace

void Country_Names::Add(std::string english, std::string chinese) {
    english_by_chinese_.emplace(std::move(chinese), std::move(english));
}

std::string_view Country_Names::English_Of(std::string_view chinese) const {
    auto found = english_by_chinese_.find(std::string(chinese));
    return found == english_by_chinese_.end() ? std::string_view() : found->second;
}

std::string Shown_Location_Chinese(std::string_view location) {
    std::vector<std::string_view> words = Split_Views(location, " ");
    if (words.size() < 2) {
        return std::string(location);
    }
    if (Contains(location, k_china)) {
        return std::string(words[0]) + std::string(words[1]);
    }
    return std::string(words[0]);
}

std::string Shown_Location_English(std::string_view location, const Country_Names& countries) {
    if (location.empty()) {
        return {};
    }
    std::vector<std::string_view> words = Split_Views(location, " ");
    std::string_view first = words.empty() ? std::string_view() : words[0];
    for (const auto& [chinese, english] : k_local_ranges) {
        if (first == chinese) {
            return std::string(english);
        }
    }
    for (std::string_view region : k_region_names) {
        if (Contains(location, region)) {
            first = region;
        }
    }
    if (std::string_view english = countries.English_Of(first); !english.empty()) {
        return std::string(english);
    }
    if (Contains(location, k_backbone)) {
        std::string shown(first);
        for (std::size_t at = shown.find(k_backbone); at != std::string::npos;
             at = shown.find(k_backbone, at)) {
            shown.erase(at, k_backbone.size());
        }
        return shown;
    }
    return std::string(location);
}

}  // namespace velkor
