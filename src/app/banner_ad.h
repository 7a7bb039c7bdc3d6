// The day's banner advertisement: which one, where its picture is and what a click opens.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue_loading.h"
#include "catalogue/ini_text.h"

namespace velkor {

// A banner picture is a few kilobytes (272 by 92 pixels); more than this is not kept.
inline constexpr std::size_t k_banner_body_limit = std::size_t{4} << 20;

struct Banner_Ad {
    std::string image_url;
    std::vector<std::uint8_t> image;
    std::string click_url;
    int image_size = 0;
    std::string ad_id;
};

// The piece of the "show" list for a day: Monday 1 ... Saturday 6, Sunday 7.
int Weekday_Piece(std::chrono::system_clock::time_point now);

// The day's advertisement from section "velkor_ad": ad_id is the day's piece of the "show"
// list, then click_url, image_url (by the source the catalogue came from) and image_size.
// Nothing is fetched; image stays empty. nullopt when "show" does not hold exactly 7 pieces.
std::optional<Banner_Ad> Choose_Banner_Ad(const Ini_Text& catalogue, Catalogue_Source source,
                                          int weekday_piece, const std::string& pass_phrase);

}  // namespace velkor
