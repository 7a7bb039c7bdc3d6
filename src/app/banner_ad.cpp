// Choosing the day's banner advertisement from the catalogue's "velkor_ad" section.
#include "app/banner_ad.h"

#include <charconv>
#include <ctime>

#include "catalogue/cipher.h"

namespace velkor {
namespace {

// Pieces between "," separators; an empty piece inside counts, a trailing empty one does not.
std::vector<std::string> Split_At_Commas(const std::string& text) {
    std::vector<std::string> pieces;
    std::string::size_type start = 0;
    while (start < text.size()) {
        std::string::size_type comma = text.find(',', start);
        if (comma == std::string::npos) {
            pieces.push_back(text.substr(start));
            break;
        }
        pieces.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return pieces;
}

// Optional blanks and sign, then decimal digits; 0 when there is no leading number.
int Leading_Number(const std::string& text) {
    std::string::size_type at = text.find_first_not_of(" \t");
    if (at == std::string::npos) {
        return 0;
    }
    if (text[at] == '+') {
        ++at;
    }
    int value = 0;
    auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
    (void)end;
    return error == std::errc() ? value : 0;
}

std::string Picture_Key(Catalogue_Source source) {
    switch (source) {
        case Catalogue_Source::Primary:
            return "img_";
        case Catalogue_Source::First_Fallback:
            return "img_git_";
        case Catalogue_Source::Second_Fallback:
            return "img_jsd_";
    }
    return "img_";
}

}  // namespace

int Weekday_Piece(std::chrono::system_clock::time_point now) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    return local.tm_wday == 0 ? 7 : local.tm_wday;
}

std::optional<Banner_Ad> Choose_Banner_Ad(Ini_Text& catalogue, Catalogue_Source source,
                                          int weekday_piece, const std::string& pass_phrase) {
    Banner_Ad banner;
    std::vector<std::string> pieces = Split_At_Commas(catalogue.Get_Value("velkor_ad", "show"));
    if (pieces.size() != 7 || weekday_piece < 1 || weekday_piece > 7) {
        return std::nullopt;
    }
    banner.ad_id = pieces[static_cast<std::size_t>(weekday_piece - 1)];
    banner.click_url =
        Decipher_Hex_Text(catalogue.Get_Value("velkor_ad", "url_" + banner.ad_id), pass_phrase);
    banner.image_url = Decipher_Hex_Text(
        catalogue.Get_Value("velkor_ad", Picture_Key(source) + banner.ad_id), pass_phrase);
    banner.image_size = Leading_Number(catalogue.Get_Value("velkor_ad", "size_" + banner.ad_id));
    return banner;
}

}  // namespace velkor
