// Loading the catalogue from its source and fallbacks, served by a scripted page fetcher.
#include "catalogue/catalogue_loading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/cipher.h"
#include "support/fake_message_box.h"
#include "support/http_server.h"
#include "support/scripted_page_fetcher.h"

namespace velkor {
namespace {

using testing::Fake_Message_Box;
using testing::Scripted_Page_Fetcher;

// The phrase both for enciphering the test addresses and for Load_Catalogue to decipher them.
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
    // Enciphers each source address with the test phrase, in the order primary, first fallback,
    // second fallback.
    Catalogue_Addresses Addresses() const {
        return {Encipher_Text(k_primary, k_pass_phrase), Encipher_Text(k_first, k_pass_phrase),
                Encipher_Text(k_second, k_pass_phrase)};
    }
    // The callback counts repaints: one per source tried, so 1 when the primary loads and 3 when
    // all fail.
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

// A working primary gives no boxes and one repaint, and neither fallback site is asked.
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

// One refused source costs one notice box before the next is tried, and LF-only text parses like
// CR LF.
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
    // The primary is still refused from above, so this load reaches the second fallback after two
    // notices. It also passes no repaint callback, which shows the callback is optional.
    fetcher.Refuse(k_first);
    fetcher.Serve(k_second, k_catalogue_lf);
    boxes.shown.clear();
    outcome = Load_Catalogue(other, Addresses(), "EN", boxes, fetcher, k_pass_phrase);
    EXPECT_TRUE(outcome.loaded);
    EXPECT_EQ(outcome.source, Catalogue_Source::Second_Fallback);
    EXPECT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(other.Get_Value("velkor", "Group"), "PS,XBOX");
}

// The primary is not whole cipher blocks, and the first fallback was enciphered under another
// phrase. Neither leads to a request to its site; loading just moves on as if the source were
// down.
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

// With every source failing, EN notices carry the Error icon and SC notices the Information icon.
// The final failure box is Error in both, every box has only OK, and the catalogue stays empty.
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

// A page lacking the end marker stops loading at once as a failure, with only the Failed box. The
// first fallback, which would have served fine, is never asked.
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

// Each case is served as the primary, and each load succeeds whatever it finds.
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

// Every entry of `document` as section, key and value lines, in entry order.
std::string Entries_Of(Ini_Text& document) {
    std::string listed;
    std::vector<std::string> sections;
    document.Section_Names(sections);
    for (const std::string& section : sections) {
        std::vector<std::string> keys;
        document.Key_Names(section, keys);
        for (const std::string& key : keys) {
            listed += section + " | " + key + " | " + document.Get_Value(section, key) + "\n";
        }
    }
    return listed;
}

// The same lines with CR LF, LF, lone CR or mixed ends must load into the same entries from any of
// the three sources.
TEST(CatalogueLineEnds, AnyMixLoadsAsTheSameDocumentFromEverySource) {
    const std::vector<std::string> lines = {
        "[velkor]",   "Group=PS,XBOX", "", "[PS]", "ID=1", "1=R|规则|192.0.2.1|r.example|r|r|443",
        "#end_velkor"};
    struct Line_Ends {
        const char* name;
        std::vector<const char*> ends;  // used in turn, line by line
    };
    const std::vector<Line_Ends> variants = {
        {"CR LF", {"\r\n"}},
        {"LF", {"\n"}},
        {"lone CR", {"\r"}},
        {"mixed", {"\r\n", "\n", "\r", "\n"}},
    };
    std::string expected;
    {
        // The reference is loaded straight from CR LF text, with no fetch involved.
        Ini_Text reference;
        std::string text;
        for (const std::string& line : lines) {
            text += line + "\r\n";
        }
        reference.Load_Text(text);
        expected = Entries_Of(reference);
    }
    // Guards against an empty comparison, and shows a value keeps its own pipe signs.
    ASSERT_NE(expected.find("PS | 1 | R|"), std::string::npos) << expected;

    const std::string pass_phrase = "T3stKey";
    for (const Line_Ends& variant : variants) {
        std::string served;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            served += lines[i] + variant.ends[i % variant.ends.size()];
        }
        // The same text from the primary, then from each fallback with the ones before down.
        for (int source = 0; source < 3; ++source) {
            testing::Http_Server server;
            server.Serve("/rules.ini", testing::Http_Response::Text(served));
            const std::string down = Encipher_Text(server.Url("/down"), pass_phrase);
            const std::string up = Encipher_Text(server.Url("/rules.ini"), pass_phrase);
            // Sources before the one under test point at the unserved /down. Source 0 uses the
            // primary, source 1 falls to the first fallback and source 2 falls to the second,
            // which is always up.
            const Catalogue_Addresses addresses = {source == 0 ? up : down, source == 1 ? up : down,
                                                   up};
            Ini_Text catalogue;
            Fake_Message_Box boxes;
            Http_Page_Fetcher fetcher;
            const Catalogue_Load_Outcome outcome =
                Load_Catalogue(catalogue, addresses, "EN", boxes, fetcher, pass_phrase);
            ASSERT_TRUE(outcome.loaded) << variant.name << " from source " << source;
            // The cast shows the outcome's source numbers 0, 1 and 2 follow the order the sources
            // are tried.
            EXPECT_EQ(static_cast<int>(outcome.source), source) << variant.name;
            EXPECT_EQ(Entries_Of(catalogue), expected) << variant.name << " from source " << source;
        }
    }
}

// A primary body past k_catalogue_body_limit, whether sent plain or gzip-compressed, counts as a
// failed source. The first fallback then loads after one notice, and the padded value never
// reaches the catalogue.
TEST(CatalogueBodyLimit, ASourceSendingMoreIsAFailedSource) {
    // A hijacked primary sends a catalogue padded past the limit, plainly and as a gzip bomb.
    std::string padded = "[velkor]\r\nk=hijacked\r\n#end_velkor\r\n";
    padded += "[pad]\r\np=" + std::string(k_catalogue_body_limit, 'x') + "\r\n";
    const std::string pass_phrase = "T3stKey";
    for (const auto& [name, answer] : {std::pair{"plain", testing::Http_Response::Text(padded)},
                                       std::pair{"gzip", testing::Http_Response::Gzip(padded)}}) {
        testing::Http_Server server;
        server.Serve("/primary.ini", answer);
        server.Serve("/first.ini", testing::Http_Response::Text("[velkor]\nk=v\n#end_velkor\n"));
        const Catalogue_Addresses addresses = {
            Encipher_Text(server.Url("/primary.ini"), pass_phrase),
            Encipher_Text(server.Url("/first.ini"), pass_phrase),
            Encipher_Text(server.Url("/second.ini"), pass_phrase)};
        Ini_Text catalogue;
        Fake_Message_Box boxes;
        Http_Page_Fetcher fetcher;
        const Catalogue_Load_Outcome outcome =
            Load_Catalogue(catalogue, addresses, "EN", boxes, fetcher, pass_phrase);
        EXPECT_TRUE(outcome.loaded) << name;
        EXPECT_EQ(outcome.source, Catalogue_Source::First_Fallback) << name;
        EXPECT_EQ(boxes.shown.size(), 1u) << name;
        EXPECT_EQ(catalogue.Get_Value("velkor", "k"), "v") << name;
    }
}

// The one-argument decipher uses the built-in phrase; each built-in address must come out as an
// http or https address ending in ".ini".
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
