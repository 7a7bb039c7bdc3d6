// Loading the catalogue from its source and fallbacks, served by a scripted page fetcher.
#include "catalogue/catalogue_loading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/cipher.h"
#include "support/fake_message_box.h"
#include "support/scripted_page_fetcher.h"

namespace velkor {
namespace {

using testing::Fake_Message_Box;
using testing::Scripted_Page_Fetcher;

const std::string k_pass_phrase = "T3stKey";
const std::string k_catalogue_crlf =
    "[velkor]\r\nGroup=PS,XBOX\r\n[language]\r\nTitle_EN=Console DNS\r\n#end_velkor\r\n"
    "[after]\r\nk=v\r\n";
const std::string k_catalogue_lf = "[velkor]\nGroup=PS,XBOX\n#end_velkor\n";

// One site per source, each with its /console_rules.ini.
const std::string k_primary = "http://primary.test/console_rules.ini";
const std::string k_first = "http://first.test/console_rules.ini";
const std::string k_second = "http://second.test/console_rules.ini";

class CatalogueLoading : public ::testing::Test {
  protected:
    Catalogue_Addresses Addresses() const {
        return {Encipher_Text(k_primary, k_pass_phrase), Encipher_Text(k_first, k_pass_phrase),
                Encipher_Text(k_second, k_pass_phrase)};
    }
    Catalogue_Load_Outcome Load(const std::string& language = "EN") {
        return Load_Catalogue(catalogue, Addresses(), language, boxes, fetcher, k_pass_phrase,
                              [this] { ++repaints; });
    }
    // True when no request went to the site of `address`.
    bool Untouched(const std::string& address) const {
        const std::string site = address.substr(0, address.find('/', 7) + 1);
        for (const std::string& request : fetcher.Requests()) {
            if (request.starts_with(site)) {
                return false;
            }
        }
        return true;
    }

    Scripted_Page_Fetcher fetcher;
    Ini_Text catalogue;
    Fake_Message_Box boxes;
    int repaints = 0;
};

TEST_F(CatalogueLoading, PrimarySourceLoadsWithoutNotice) {
    fetcher.Serve(k_primary, k_catalogue_crlf);
    const Catalogue_Load_Outcome outcome = Load();
    EXPECT_TRUE(outcome.loaded);
    EXPECT_EQ(outcome.source, Catalogue_Source::Primary);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(catalogue.Get_Value("velkor", "Group"), "PS,XBOX");
    EXPECT_EQ(catalogue.Get_Value("language", "Title_EN"), "Console DNS");
    EXPECT_EQ(catalogue.Get_Value("after", "k"), "v");  // lines after the marker count too
    EXPECT_EQ(repaints, 1);
    EXPECT_TRUE(Untouched(k_first));
    EXPECT_TRUE(Untouched(k_second));
}

TEST_F(CatalogueLoading, FallbacksAreTriedInOrderWithLfTurnedIntoCrLf) {
    fetcher.Refuse(k_primary);
    fetcher.Serve(k_first, k_catalogue_lf);
    Catalogue_Load_Outcome outcome = Load();
    EXPECT_TRUE(outcome.loaded);
    EXPECT_EQ(outcome.source, Catalogue_Source::First_Fallback);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(catalogue.Get_Value("velkor", "Group"), "PS,XBOX");
    EXPECT_TRUE(Untouched(k_second));

    Ini_Text other;
    fetcher.Refuse(k_first);
    fetcher.Serve(k_second, k_catalogue_lf);
    boxes.shown.clear();
    outcome = Load_Catalogue(other, Addresses(), "EN", boxes, fetcher, k_pass_phrase);
    EXPECT_TRUE(outcome.loaded);
    EXPECT_EQ(outcome.source, Catalogue_Source::Second_Fallback);
    EXPECT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(other.Get_Value("velkor", "Group"), "PS,XBOX");
}

TEST_F(CatalogueLoading, AddressThatDoesNotDecipherFailsLikeAnUnreachableSource) {
    fetcher.Serve(k_second, k_catalogue_lf);
    Catalogue_Addresses addresses = Addresses();
    addresses.primary = "00112233";  // not whole blocks
    addresses.first_fallback = Encipher_Text("http://first.test/x", "another");
    const Catalogue_Load_Outcome outcome =
        Load_Catalogue(catalogue, addresses, "EN", boxes, fetcher, k_pass_phrase);
    EXPECT_TRUE(outcome.loaded);
    EXPECT_EQ(outcome.source, Catalogue_Source::Second_Fallback);
    EXPECT_TRUE(Untouched(k_first));
}

TEST_F(CatalogueLoading, NoticesAndFailureMessageByLanguage) {
    struct Expected_Box {
        std::string text;
        std::string title;
        Message_Icon icon;
    };
    const std::vector<std::pair<std::string, std::vector<Expected_Box>>> cases = {
        {"EN",
         {{"Source data load failed, will use backup source[1] ... Click ok to continue!",
           "Backup online", Message_Icon::Error},
          {"Backup source[1] data load failed, will use backup source[2] ... Click ok to "
           "continue!",
           "Backup online", Message_Icon::Error},
          {"Data loading fails, Please Check Internet or DNS / retry", "Failed",
           Message_Icon::Error}}},
        {"SC",
         {{"源站数据读取失败,将使用备用源[1]...点击确定继续!", "Backup online",
           Message_Icon::Information},
          {"源站数据[1]读取失败,将使用备用源[2]...点击确定继续!", "Backup online",
           Message_Icon::Information},
          {"读取数据失败,请检查本机网络 / DNS是否正常 / 再次重试!", "Failed",
           Message_Icon::Error}}},
    };
    for (const auto& [language, expected] : cases) {
        boxes.shown.clear();
        repaints = 0;
        // Nothing is served: every source fails. A Cancel answer changes nothing.
        boxes.next_answer(Message_Answer::Cancel);
        const Catalogue_Load_Outcome outcome = Load(language);
        EXPECT_FALSE(outcome.loaded) << language;
        EXPECT_EQ(repaints, 3) << language;
        ASSERT_EQ(boxes.shown.size(), expected.size()) << language;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(boxes.shown[i].text, expected[i].text) << language << " box " << i;
            EXPECT_EQ(boxes.shown[i].title, expected[i].title) << language << " box " << i;
            EXPECT_EQ(boxes.shown[i].icon, expected[i].icon) << language << " box " << i;
            EXPECT_EQ(boxes.shown[i].buttons, Message_Buttons::Ok) << language << " box " << i;
        }
    }
    EXPECT_EQ(catalogue.Section_Count(), 0);
}

TEST_F(CatalogueLoading, PageWithoutEndMarkerFailsWithoutTryingFallbacks) {
    fetcher.Serve(k_primary, "<html><body>Service unavailable</body></html>");
    fetcher.Serve(k_first, k_catalogue_lf);
    const Catalogue_Load_Outcome outcome = Load();
    EXPECT_FALSE(outcome.loaded);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, "Failed");
    EXPECT_TRUE(Untouched(k_first));
    EXPECT_EQ(catalogue.Section_Count(), 0);
}

TEST_F(CatalogueLoading, OneLeadingQuestionMarkIsDropped) {
    struct Case {
        const char* name;
        std::string served;
        std::string value_found;
    };
    const std::vector<Case> cases = {
        // A byte order mark cannot be held by code page 936 and arrives as "?".
        {"byte order mark", "\xEF\xBB\xBF[velkor]\r\nk=v\r\n#end_velkor\r\n", "v"},
        {"one mark", "?[velkor]\r\nk=v\r\n#end_velkor\r\n", "v"},
        // The second mark stays, so the section line no longer begins with "[".
        {"two marks", "??[velkor]\r\nk=v\r\n#end_velkor\r\n", ""},
    };
    for (const Case& c : cases) {
        Ini_Text loaded;
        fetcher.Serve(k_primary, c.served);
        EXPECT_TRUE(Load_Catalogue(loaded, Addresses(), "EN", boxes, fetcher, k_pass_phrase).loaded)
            << c.name;
        EXPECT_EQ(loaded.Get_Value("velkor", "k"), c.value_found) << c.name;
    }
}

TEST_F(CatalogueLoading, FallbackServingCrLfGetsCrCrLf) {
    fetcher.Refuse(k_primary);
    fetcher.Serve(k_first, "[rules]\r\nk=v\r\n#end_velkor\r\n");
    EXPECT_TRUE(Load().loaded);
    // Every line keeps a CR: the section line gives "rules]", the value ends in CR.
    EXPECT_EQ(catalogue.Get_Value("rules]", "k"), "v\r");
    EXPECT_EQ(catalogue.Get_Value("rules", "k"), "");
}

TEST(BuiltInCatalogueAddresses, DecipherWithTheBuiltInPassPhrase) {
    const Catalogue_Addresses addresses = Built_In_Catalogue_Addresses();
    for (const std::string& hex :
         {addresses.primary, addresses.first_fallback, addresses.second_fallback}) {
        const std::string address = Decipher_Hex_Text(hex);
        EXPECT_TRUE(address.starts_with("http://") || address.starts_with("https://"))
            << hex << " -> " << address;
        EXPECT_TRUE(address.ends_with(".ini")) << address;
    }
}

}  // namespace
}  // namespace velkor
