// Select_Rule headless: a recording window, scripted boxes and locations, and the real IP
// database for a few known ranges.
#include "app/rule_selection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "app/start_up_sequence.h"
#include "measure/ip_database_lookup.h"
#include "recording_view.h"
#include "rule_fixtures.h"
#include "support/fake_message_box.h"

namespace velkor {
namespace {

using testing::Load_Catalogue_Lines;

// Each test gets a fresh App_State in TCP mode and a view already holding the start-up country
// list. Its lookup records every address asked and answers from `locations`. An address missing
// from that map gets an empty location, and no lookup here ends the program.
class SelectRule : public ::testing::Test {
  protected:
    SelectRule() {
        state.checking_mode = "TCP";
        Fill_Country_Table(view);
        services.lookup = [this](const std::string& address) {
            looked_up.push_back(address);
            auto found = locations.find(address);
            // The false second field means "carry on".
            // MissingDatabaseEndsTheProgramAtTheFirstLookup swaps in a lookup that answers true.
            return Location_Answer{found == locations.end() ? "" : found->second, false};
        };
    }

    void Load(const std::vector<std::string>& lines) {
        Load_Catalogue_Lines(state.catalogue, lines);
    }

    // Column `column` of every row of `list`.
    std::vector<std::string> Column(Control list, int column = 0) const {
        // Reads the list row by row through the view, so a list with no rows gives an empty
        // vector.
        std::vector<std::string> cells;
        for (int row = 0; row < view.Row_Count(list); ++row) {
            cells.push_back(view.Cell(list, row, column));
        }
        return cells;
    }

    App_State state;
    std::vector<std::string> log;
    // Members are built in declaration order, so `log` exists before the view takes a reference to
    // it.
    testing::Recording_View view{log};
    testing::Fake_Message_Box boxes;
    testing::Recording_Wait wait;
    testing::Recording_Opener opener;
    std::map<std::string, std::string> locations;
    std::vector<std::string> looked_up;
    // The services hold references to the members declared above, so it must stay declared after
    // them. The lookup starts empty and is set in the constructor body.
    Rule_Selection_Services services{view, boxes, wait, opener, {}};
};

// Consoles lists IDs 1, 07, 2, 3 and 4. Rule 1 repeats addresses, once only in letter case. Rule 2
// and the proxy rule have nine fields, and rule 4's port is "http". Reverse proxy carries its own
// IPLIST. Stores lists a sponsored rule 6 and a second rule 3.
const std::vector<std::string> k_catalogue = {
    "[velkor]",
    "Group=Consoles,|,Reverse proxy,Stores",
    "[Consoles]",
    "ZH=主机",
    "ID=1,07,2,3,4",
    "1=Update|更新|192.0.2.1,192.0.2.2,192.0.2.1,2001:DB8::1,2001:db8::1,192.0.2.3|a.example,b."
    "example,a.example|Plain remark\\nsecond line|普通备注|80",
    "07=Leading zero|前导零|192.0.2.7|z.example|r|r|80",
    "2=Downloads|下载|192.0.2.9|dl.example|Slow "
    "here!!|这里慢!!|8080|dl.example|http://dl.example/64MB.bin",
    "3=Store|商店|192.0.2.10|store.example|Store|商店|443|store.example",
    "4=Bad port|坏端口|192.0.2.11|bad.example|r|r|http",
    "[Reverse proxy]",
    "ZH=反向代理",
    "IPLIST=198.51.100.1,198.51.100.2",
    "ID=5",
    "5=Via "
    "proxy|代理|203.0.113.99|proxy.example|Proxy|代理|443|proxy.example|http://proxy.example/x.bin",
    "[Stores]",
    "ZH=商店",
    "ID=6,3",
    "6=Plus (sponsored)|加速|192.0.2.50|ads.example/plus|Get it: SPONSORED link|赞助|80",
    "3=Store again|再次商店|192.0.2.60|again.example|Again|再次|81",
};

TEST_F(SelectRule, FillsListsCaptionRemarkAndCurrentRule) {
    Load(k_catalogue);
    locations = {{"192.0.2.1", "中国 广东 电信"}, {"192.0.2.2", "美国 加州"}};
    state.language_code = "EN";

    EXPECT_EQ(Select_Rule(state, 1, services), Rule_Selection_End::Running);

    EXPECT_EQ(view.caption, "Velkor Vururure DNS - Consoles - Update - Checking Mode: TCP");
    EXPECT_EQ(view.texts["Tips_box"], "Tips");
    // The catalogue's literal backslash-n in the remark comes out as CR LF in the remark box.
    EXPECT_EQ(view.texts["Remark"], "Plain remark\r\nsecond line");
    EXPECT_EQ(view.colors["Remark"], std::nullopt) << "the palette's own text colour";
    // Repeats (letter case ignored) are listed once; IPv6 is never looked up.
    EXPECT_EQ(Column(Control::Listbox_1),
              (std::vector<std::string>{"192.0.2.1", "192.0.2.2", "2001:DB8::1", "192.0.2.3"}));
    EXPECT_EQ(Column(Control::Listbox_1, 1),
              (std::vector<std::string>{"China", "United States", "IPV6", ""}));
    EXPECT_EQ(looked_up, (std::vector<std::string>{"192.0.2.1", "192.0.2.2", "192.0.2.3"}));
    // The domains replace the progress line, repeats kept.
    EXPECT_EQ(Column(Control::Listbox_2),
              (std::vector<std::string>{"a.example", "b.example", "a.example"}));
    EXPECT_EQ(state.current_rule.name, "Update");
    EXPECT_EQ(state.current_rule.port, 80);
    EXPECT_EQ(state.current_rule.ssl_check_hosts, "");
    EXPECT_EQ(state.current_rule.speedtest_url, "");
    // 标签1 stays hidden for a rule with no speed test address.
    EXPECT_FALSE(view.visible["标签1"]);
    EXPECT_TRUE(view.window_enabled);
    EXPECT_TRUE(boxes.shown.empty());
    // The window was disabled before the first row and repainted after every added row.
    auto disabled = std::find(log.begin(), log.end(), "disable window");
    auto first_row = std::find(log.begin(), log.end(), "row Listbox_1=192.0.2.1");
    EXPECT_LT(disabled, first_row);
    // Rule 1 has six pieces but four distinct addresses, so four rows were added and four repaints
    // made.
    EXPECT_EQ(wait.processed, 4);
    EXPECT_EQ(log.back(), "enable window");
}

// Rule 1's pieces are new, new, repeat, new, repeat (IPv6 in other case), new. The count updates
// for each piece, but a repaint happens only on a new row. Pieces 1, 2, 4 and 6 therefore show no
// count, 1, 3 and 5 of 6.
TEST_F(SelectRule, ProgressLineCountsEveryPieceRepeatsIncluded) {
    Load(k_catalogue);
    state.language_code = "SC";
    std::vector<std::string> progress;
    wait.on_process = [&] { progress.push_back(view.Cell(Control::Listbox_2, 0, 0)); };

    Select_Rule(state, 1, services);

    // Read while each new row repaints: the line still shows the previous piece's count.
    EXPECT_EQ(progress, (std::vector<std::string>{
                            "正在加载中....请稍候!", "正在加载中....请稍候!  1 / 6",
                            "正在加载中....请稍候!  3 / 6", "正在加载中....请稍候!  5 / 6"}));
    EXPECT_EQ(view.caption, "Velkor Vururure DNS - Consoles - 更新 - 测速模式: TCP");
    EXPECT_EQ(state.current_rule.name, "更新");
    EXPECT_EQ(view.texts["Remark"], "普通备注");
}

// Each case selects the one-address rule twice, in English and then in Chinese, and reads row 0's
// location cell. The Chinese column expects the first word of the location, or the first two
// joined when the first is 中国. An empty location stays empty in both.
TEST_F(SelectRule, LocationShownByLanguage) {
    struct Case {
        std::string location;
        std::string english;
        std::string chinese;
    };
    const std::vector<Case> cases = {
        {"中国 广东 电信", "China", "中国广东"},
        {"中国 香港 电信", "China", "中国香港"},  // both names: the later one, 中国, wins
        {"香港 电信", "Hong Kong", "香港"},
        {"台湾省 中华电信", "Taiwan", "台湾省"},
        {"欧洲骨干网", "Europe", "欧洲骨干网"},
        {"亚太地区骨干网 某公司", "亚太地区", "亚太地区骨干网"},
        {"德国", "Germany", "德国"},
        {"美国加利福尼亚州 谷歌", "美国加利福尼亚州 谷歌", "美国加利福尼亚州"},
        {"本机地址", "This computer", "本机地址"},
        {"局域网 IP", "Private network", "局域网"},
        {"局域网 对方和您在同一内部网", "Private network", "局域网"},
        {"本地 链路", "Link-local", "本地"},
        {"运营商级NAT IP地址", "Carrier-grade NAT", "运营商级NAT"},
        {"", "", ""},
    };
    // A single group with a single rule, so row 0 is the only row of Listbox_1.
    Load({"[velkor]", "Group=G", "[G]", "ID=1", "1=R|规则|192.0.2.1|r.example|r|r|80"});
    for (const Case& each : cases) {
        locations = {{"192.0.2.1", each.location}};
        state.language_code = "EN";
        Select_Rule(state, 1, services);
        EXPECT_EQ(view.Cell(Control::Listbox_1, 0, 1), each.english) << each.location;
        state.language_code = "SC";
        Select_Rule(state, 1, services);
        EXPECT_EQ(view.Cell(Control::Listbox_1, 0, 1), each.chinese) << each.location;
    }
}

// Rule 2 has nine fields: port 8080, a certificate host and a speed test address. That shows 标签1
// and colours the remark with the warning colour.
TEST_F(SelectRule, NineFieldsSetCertificateHostsSpeedTestAndRedRemark) {
    Load(k_catalogue);
    state.language_code = "EN";
    Select_Rule(state, 2, services);
    EXPECT_EQ(state.current_rule.port, 8080);
    EXPECT_EQ(state.current_rule.ssl_check_hosts, "dl.example");
    EXPECT_EQ(state.current_rule.speedtest_url, "http://dl.example/64MB.bin");
    EXPECT_TRUE(view.visible["标签1"]);
    EXPECT_EQ(view.colors["Remark"], k_remark_warning_rgb);

    // Seven fields (the last rule listed as 3): nothing of the previous rule stays.
    Select_Rule(state, 3, services);
    // The last entry for ID 3 is the seven-field one in Stores, so the nine-field values of rule 2
    // must have been cleared.
    EXPECT_EQ(state.current_rule.ssl_check_hosts, "");
    EXPECT_EQ(state.current_rule.speedtest_url, "");
    EXPECT_FALSE(view.visible["标签1"]);
    EXPECT_EQ(view.colors["Remark"], std::nullopt) << "the palette's own text colour";

    // A port without a number is 0.
    Select_Rule(state, 4, services);
    // The port field "http" holds no digits, so the port comes out as 0.
    EXPECT_EQ(state.current_rule.port, 0);
}

// The group's IPLIST replaces the rule's own 203.0.113.99. The certificate host is kept, but the
// speed test address is dropped even though the entry has nine fields.
TEST_F(SelectRule, ReverseProxyTakesTheGroupListAndNoSpeedTest) {
    Load(k_catalogue);
    state.language_code = "EN";
    Select_Rule(state, 5, services);
    EXPECT_EQ(Column(Control::Listbox_1),
              (std::vector<std::string>{"198.51.100.1", "198.51.100.2"}));
    EXPECT_EQ(state.current_rule.ssl_check_hosts, "proxy.example");
    EXPECT_EQ(state.current_rule.speedtest_url, "");
    EXPECT_FALSE(view.visible["标签1"]);
    EXPECT_EQ(view.caption, "Velkor Vururure DNS - Reverse proxy - Via proxy - Checking Mode: TCP");
}

// "07" in the ID list does not match 7, and 999 is not listed. Neither selection touches the
// caption or the rows, and neither looks anything up.
TEST_F(SelectRule, IdsCompareAsTextSoSevenMissesZeroSeven) {
    Load(k_catalogue);
    view.caption = "before";
    Select_Rule(state, 7, services);
    Select_Rule(state, 999, services);
    EXPECT_EQ(view.caption, "before");
    EXPECT_EQ(view.Row_Count(Control::Listbox_1), 0);
    EXPECT_TRUE(looked_up.empty());
}

// ID 3 is listed in Consoles and then in Stores, so it is selected twice in group order. Its
// addresses are looked up in that order, and the Stores entry's caption, port and domains stay
// because it comes last.
TEST_F(SelectRule, RuleInTwoGroupsIsSelectedOncePerGroupLastOneShows) {
    Load(k_catalogue);
    state.language_code = "EN";
    Select_Rule(state, 3, services);
    EXPECT_EQ(view.caption, "Velkor Vururure DNS - Stores - Store again - Checking Mode: TCP");
    EXPECT_EQ(state.current_rule.port, 81);
    EXPECT_EQ(looked_up, (std::vector<std::string>{"192.0.2.10", "192.0.2.60"}));
    EXPECT_EQ(Column(Control::Listbox_2), (std::vector<std::string>{"again.example"}));
}

TEST_F(SelectRule, SponsoredEntryOpensItsAddressAndEmptiesBothLists) {
    Load(k_catalogue);
    state.language_code = "EN";
    Select_Rule(state, 1, services);
    const std::string caption = view.caption;
    Select_Rule(state, 6, services);
    EXPECT_EQ(opener.opened, (std::vector<std::string>{"http://ads.example/plus"}));
    EXPECT_EQ(view.Row_Count(Control::Listbox_1), 0);
    EXPECT_EQ(view.Row_Count(Control::Listbox_2), 0);
    EXPECT_EQ(view.caption, caption);
    EXPECT_EQ(state.current_rule.name, "Update");
    EXPECT_EQ(state.current_rule.port, 80);
    EXPECT_TRUE(view.window_enabled);
}

// A six-field entry and a missing entry give a warning box titled Error2. An entry with an empty
// address field under Reverse proxy gives one titled Error1.
TEST_F(SelectRule, ShortOrMissingEntryIsToldAndChangesNothing) {
    struct Case {
        std::string group;
        std::string entry;  // "" leaves the entry out
        std::string title;
    };
    const std::vector<Case> cases = {
        {"G", "1=R|规则|192.0.2.1|r.example|r|r", "Error2"},
        {"G", "", "Error2"},
        {"Reverse proxy", "1=R|规则||r.example|r|r", "Error1"},
    };
    for (const Case& each : cases) {
        // A fresh App_State per case, so one case's catalogue lines do not carry into the next.
        // The view, log and boxes are shared across cases, so each case first selects good rule 2
        // and takes its baseline from there.
        App_State fresh;
        fresh.checking_mode = "TCP";
        std::vector<std::string> lines = {
            "[velkor]",
            "Group=" + each.group,
            "[" + each.group + "]",
            "IPLIST=198.51.100.1",
            "ID=2,1",
            "2=Good|好|192.0.2.2|good.example|Fine!!|好|8443|good.example|http://good.example/f",
        };
        if (!each.entry.empty()) {
            lines.push_back(each.entry);
        }
        Load_Catalogue_Lines(fresh.catalogue, lines);
        ASSERT_EQ(Select_Rule(fresh, 2, services), Rule_Selection_End::Running);
        // A snapshot of the log length, so the check after selecting rule 1 proves no view call
        // was made at all.
        const std::size_t calls = log.size();
        const std::string caption = view.caption;
        const Current_Rule before = fresh.current_rule;
        boxes.shown.clear();

        EXPECT_EQ(Select_Rule(fresh, 1, services), Rule_Selection_End::Running) << each.entry;
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, "Data exception");
        EXPECT_EQ(boxes.shown[0].title, each.title);
        EXPECT_EQ(boxes.shown[0].icon, Message_Icon::Warning);
        // The window was not touched: the good rule stays shown and current.
        EXPECT_EQ(log.size(), calls) << log.back();
        EXPECT_EQ(view.caption, caption);
        EXPECT_TRUE(view.window_enabled);
        EXPECT_EQ(Column(Control::Listbox_2), (std::vector<std::string>{"good.example"}));
        EXPECT_EQ(fresh.current_rule.name, before.name);
        EXPECT_EQ(fresh.current_rule.port, 8443);
        EXPECT_EQ(fresh.current_rule.ssl_check_hosts, before.ssl_check_hosts);
        EXPECT_EQ(fresh.current_rule.speedtest_url, before.speedtest_url);
    }
}

TEST_F(SelectRule, MissingDatabaseEndsTheProgramAtTheFirstLookup) {
    Load(k_catalogue);
    services.lookup = [this](const std::string& address) {
        looked_up.push_back(address);
        return Location_Answer{"", true};
    };
    EXPECT_EQ(Select_Rule(state, 1, services), Rule_Selection_End::End_Program);
    EXPECT_EQ(looked_up, (std::vector<std::string>{"192.0.2.1"}));
}

TEST_F(SelectRule, RealDatabaseLocationsInBothLanguages) {
    // The path comes from the build. The test is skipped rather than failed when no database is
    // installed there.
    const std::filesystem::path database = VELKOR_TEST_INSTALLED_IP_DATABASE;
    if (!std::filesystem::exists(database)) {
        GTEST_SKIP() << "no installed database at " << database;
    }
    Ip_Location_Database real(boxes, database);
    services.lookup = [&real](const std::string& address) {
        Ip_Location_Result result = real.Lookup_Ip_Location(address);
        return Location_Answer{result.location, result.end_program};
    };
    // The addresses mix public ranges, an IPv6 address, two private addresses and loopback. This
    // checks the real database's answers for each kind in both languages.
    Load({"[velkor]", "Group=G", "[G]", "ID=1",
          "1=R|规则|61.244.0.1,203.69.0.1,5.5.5.5,210.0.0.1,2001:db8::5,10.0.0.1,192.168.1.20,"
          "127.0.0.1|r.example|r|r|80"});
    state.language_code = "EN";
    Select_Rule(state, 1, services);
    EXPECT_EQ(Column(Control::Listbox_1, 1),
              (std::vector<std::string>{"Hong Kong", "Taiwan", "Germany", "Australia", "IPV6",
                                        "Private network", "Private network", "This computer"}));
    state.language_code = "SC";
    Select_Rule(state, 1, services);
    EXPECT_EQ(Column(Control::Listbox_1, 1),
              (std::vector<std::string>{"香港", "台湾省", "德国", "澳大利亚", "IPV6", "局域网",
                                        "局域网", "本机地址"}));
}

TEST_F(SelectRule, SampleCatalogueLargeRuleWithTheRealDatabase) {
    const std::filesystem::path database = VELKOR_TEST_INSTALLED_IP_DATABASE;
    if (!std::filesystem::exists(database)) {
        GTEST_SKIP() << "no installed database at " << database;
    }
    Ip_Location_Database real(boxes, database);
    services.lookup = [&](const std::string& address) {
        looked_up.push_back(address);
        Ip_Location_Result result = real.Lookup_Ip_Location(address);
        return Location_Answer{result.location, result.end_program};
    };
    // Rule 105 of the sample catalogue has 327 pieces. They hold 322 distinct addresses, 4 of them
    // IPv6, so 322 minus 4 gives the 318 lookups.
    ASSERT_TRUE(state.catalogue.Load_File(VELKOR_TEST_SAMPLE_CATALOGUE));
    std::string last_progress;
    wait.on_process = [&] { last_progress = view.Cell(Control::Listbox_2, 0, 0); };
    state.language_code = "EN";

    EXPECT_EQ(Select_Rule(state, 105, services), Rule_Selection_End::Running);
    // 327 pieces, 322 distinct (one repeat differs only in letter case), 4 of them IPv6.
    EXPECT_EQ(view.Row_Count(Control::Listbox_1), 322);
    EXPECT_EQ(looked_up.size(), 318u);
    // The last new row is piece 326 and repaints with the line still at 325; piece 327 repeats.
    EXPECT_EQ(last_progress, "Loading....please wait!  325 / 327");
    EXPECT_EQ(view.Cell(Control::Listbox_1, 0, 1), "United States");
    EXPECT_EQ(view.Cell(Control::Listbox_1, 9, 0), "61.244.0.1");
    EXPECT_EQ(view.Cell(Control::Listbox_1, 9, 1), "Hong Kong");
    EXPECT_EQ(view.Cell(Control::Listbox_1, 24, 1), "IPV6");
    // This IPv6 address appears exactly once in the rows, labelled IPV6.
    EXPECT_EQ(std::count(view.rows["Listbox_1"].begin(), view.rows["Listbox_1"].end(),
                         std::vector<std::string>{"2001:db8:105::1", "IPV6"}),
              1);
}

}  // namespace
}  // namespace velkor
