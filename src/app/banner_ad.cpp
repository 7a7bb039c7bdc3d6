// Choosing the day's banner advertisement from the catalogue's "velkor_ad" section.
#include "app/banner_ad.h"

#include <cstdint>
#include <ctime>
#include <limits>
#include <string_view>

#include "catalogue/cipher.h"
#include "platform/clock.h"
#include "text/text_rules.h"

namespace velkor {
namespace {

// The picture size: a leading decimal number as the shared rule reads it, with this reader's
// own edges kept: tabs may stand before it as well as spaces (a full-width space may not), a
// "+" may stand before a "-", and a number outside the range of int gives 0.
int Picture_Size(std::string_view text) {
    const std::size_t at = text.find_first_not_of(" \t");
    if (at == std::string_view::npos) {
        return 0;
    }
    text.remove_prefix(at);
    if (text.starts_with("+-")) {
        text.remove_prefix(1);
    }
    const char first = text.front();
    if (first != '+' && first != '-' && (first < '0' || first > '9')) {
        return 0;
    }
    const std::int64_t number = Leading_Number(text);
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) {
        return 0;
    }
    return static_cast<int>(number);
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
    const std::tm local = Local_Time(std::chrono::system_clock::to_time_t(now));
    return local.tm_wday == 0 ? 7 : local.tm_wday;
}

std::optional<Banner_Ad> Choose_Banner_Ad(const Ini_Text& catalogue, Catalogue_Source source,
                                          int weekday_piece, const std::string& pass_phrase) {
    Banner_Ad banner;
    std::vector<std::string> pieces = Split_Text(catalogue.Get_Value("velkor_ad", "show"), ",");
    if (pieces.size() != 7 || weekday_piece < 1 || weekday_piece > 7) {
        return std::nullopt;
    }
    banner.ad_id = pieces[static_cast<std::size_t>(weekday_piece - 1)];
    banner.click_url =
        Decipher_Hex_Text(catalogue.Get_Value("velkor_ad", "url_" + banner.ad_id), pass_phrase);
    banner.image_url = Decipher_Hex_Text(
        catalogue.Get_Value("velkor_ad", Picture_Key(source) + banner.ad_id), pass_phrase);
    banner.image_size = Picture_Size(catalogue.Get_Value("velkor_ad", "size_" + banner.ad_id));
    return banner;
}

}  // namespace velkor
