// Choosing the day's banner advertisement from the catalogue.
#include <gtest/gtest.h>

#include <ctime>

#include "app/banner_ad.h"
#include "catalogue/cipher.h"

namespace velkor {
namespace {

constexpr const char* k_pass = "t3stPas";

// Noon with tm_isdst of -1 lets mktime decide daylight saving, so the time point falls on the
// given calendar day in the local zone whatever its offset.
std::chrono::system_clock::time_point Local_Noon(int year, int month, int day) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = 12;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

TEST(BannerAd, WeekdaysSelectPiecesMondayFirstSundayLast) {
    // 1 January 2024 was a Monday.
    for (int day = 1; day <= 7; ++day) {
        // Weekday_Piece counts Monday as 1 through Sunday as 7; 8 January, the next Monday, wraps
        // back to 1.
        EXPECT_EQ(Weekday_Piece(Local_Noon(2024, 1, day)), day) << "January " << day;
    }
    EXPECT_EQ(Weekday_Piece(Local_Noon(2024, 1, 8)), 1);
}

TEST(BannerAd, ShowListNeedsExactlySevenPieces) {
    struct Case {
        const char* show;
        int piece;
        std::optional<std::string> ad_id;
    };
    // The show list is split at commas and must give exactly seven pieces: a trailing comma adds
    // no piece, an empty inner piece counts and makes an empty ad id for piece 2, while six, eight
    // or no pieces give no banner.
    const Case cases[] = {
        {"a,b,c,d,e,f,g", 1, "a"},
        {"a,b,c,d,e,f,g", 7, "g"},
        {"a,b,c,d,e,f,g,", 7, "g"},  // a trailing empty piece does not count
        {"a,,c,d,e,f,g", 2, ""},     // an empty piece inside does
        {"a,b,c,d,e,f", 1, std::nullopt},
        {"a,b,c,d,e,f,g,h", 1, std::nullopt},
        {"", 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.show);
        Ini_Text catalogue;
        catalogue.Set_Value("velkor_ad", "show", c.show);
        std::optional<Banner_Ad> banner =
            Choose_Banner_Ad(catalogue, Catalogue_Source::Primary, c.piece, k_pass);
        ASSERT_EQ(banner.has_value(), c.ad_id.has_value());
        if (banner) {
            EXPECT_EQ(banner->ad_id, *c.ad_id);
        }
    }
}

TEST(BannerAd, AddressesAreDecipheredAndThePictureKeyFollowsTheSource) {
    Ini_Text catalogue;
    catalogue.Set_Value("velkor_ad", "show", "x,x,x,x,x,x,x");
    // The click and picture addresses are stored enciphered with k_pass and come back deciphered;
    // the size is stored as plain text.
    catalogue.Set_Value("velkor_ad", "url_x", Encipher_Text("https://click.test/x", k_pass));
    catalogue.Set_Value("velkor_ad", "img_x",
                        Encipher_Text("http://pictures.test/primary.png", k_pass));
    catalogue.Set_Value("velkor_ad", "img_git_x",
                        Encipher_Text("http://pictures.test/git.png", k_pass));
    catalogue.Set_Value("velkor_ad", "img_jsd_x",
                        Encipher_Text("http://pictures.test/jsd.png", k_pass));
    catalogue.Set_Value("velkor_ad", "size_x", " 1234");

    // The picture key follows the source: img_ for the primary source, img_git_ and img_jsd_ for
    // the two fallbacks, while the click address is the same for all.
    const std::pair<Catalogue_Source, const char*> sources[] = {
        {Catalogue_Source::Primary, "http://pictures.test/primary.png"},
        {Catalogue_Source::First_Fallback, "http://pictures.test/git.png"},
        {Catalogue_Source::Second_Fallback, "http://pictures.test/jsd.png"},
    };
    for (const auto& [source, image_url] : sources) {
        // Any piece number picks x here, since all seven pieces name it.
        std::optional<Banner_Ad> banner = Choose_Banner_Ad(catalogue, source, 3, k_pass);
        ASSERT_TRUE(banner);
        EXPECT_EQ(banner->click_url, "https://click.test/x");
        EXPECT_EQ(banner->image_url, image_url);
        EXPECT_EQ(banner->image_size, 1234);
        // Choosing gives only the addresses and the size; the picture itself stays empty.
        EXPECT_TRUE(banner->image.empty());
    }

    // The size takes its leading number: "12kb" gives 12, "abc" and an empty value give 0, and the
    // minus sign of "-5" is kept.
    for (const auto& [size, expected] : {std::pair{"12kb", 12}, {"abc", 0}, {"", 0}, {"-5", -5}}) {
        catalogue.Set_Value("velkor_ad", "size_x", size);
        EXPECT_EQ(Choose_Banner_Ad(catalogue, Catalogue_Source::Primary, 1, k_pass)->image_size,
                  expected)
            << size;
    }
}

}  // namespace
}  // namespace velkor
