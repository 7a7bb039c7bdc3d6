// The export of the active rules: both line formats, skipped rows and the three messages.
#include "hosts/rule_export.h"

#include <gtest/gtest.h>

#include "hosts_fixture.h"

namespace velkor {
namespace {

using testing::Active_Rules_Fixture;

// Only rows split by " \t" into address, domain and comment are exported; a row with plain spaces
// or only two pieces is skipped. Each usable row gives its own line, even for a repeated domain,
// and each line ends in CRLF.
TEST(ExportText, WritesEachUsableRowInEitherFormat) {
    const std::vector<std::string> rows = {
        "1.2.3.4 \ta.example \t#Rule A",
        "1.2.3.4 a.example",              // hand-written: no separators, left out
        "5.6.7.8 \ta.example \t#Rule B",  // the same domain again: its own line
        "9.9.9.9 \tno-comment.example",   // only two pieces: left out
        "2001:db8::1 \tv6.example \t#",   // an empty rule name still gives three pieces
    };
    EXPECT_EQ(Export_Text(rows, Export_Format::Hosts),
              "1.2.3.4 a.example\r\n5.6.7.8 a.example\r\n2001:db8::1 v6.example\r\n");
    EXPECT_EQ(Export_Text(rows, Export_Format::Dnsmasq),
              "address=/a.example/1.2.3.4\r\naddress=/a.example/5.6.7.8\r\n"
              "address=/v6.example/2001:db8::1\r\n");
    // A row without the separators exports to the empty text.
    EXPECT_EQ(Export_Text({"x y"}, Export_Format::Hosts), "");
}

class ExportRules : public ::testing::Test, protected Active_Rules_Fixture {};

// Every outcome shows exactly one box with an Ok button. The text and title follow language_code;
// the icon is Error for an empty list, Information on success and Warning when the clipboard
// refuses. An empty list never touches the clipboard.
TEST_F(ExportRules, TellsTheOutcomeInTheInterfaceLanguage) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        bool clipboard_fails;
        const char* language;
        std::string text;
        std::string title;
        Message_Icon icon;
        int clipboard_calls;
    };
    const std::vector<std::string> one = {"1.2.3.4 \ta.example \t#A"};
    // "skipped rows still succeed": a list whose only row exports to nothing still counts as
    // success and still calls the clipboard once.
    const Case cases[] = {
        {"empty EN",
         {},
         false,
         "EN",
         "No rules can be exported",
         "Export the current rules",
         Message_Icon::Error,
         0},
        {"empty SC", {}, false, "SC", "无任何规则可导出", "导出当前规则", Message_Icon::Error, 0},
        {"copied EN", one, false, "EN", "Rules have been copied to the clipboard",
         "Export the current rules", Message_Icon::Information, 1},
        {"copied SC", one, false, "SC", "规则已复制到剪贴板", "导出当前规则",
         Message_Icon::Information, 1},
        {"skipped rows still succeed",
         {"hand written"},
         false,
         "EN",
         "Rules have been copied to the clipboard",
         "Export the current rules",
         Message_Icon::Information,
         1},
        {"clipboard fails EN", one, true, "EN", "Rules copy to clipboard failed",
         "Export the current rules", Message_Icon::Warning, 1},
        {"clipboard fails SC", one, true, "SC", "规则复制到剪贴板失败", "导出当前规则",
         Message_Icon::Warning, 1},
    };
    for (const Case& c : cases) {
        // Each case starts from its own rows in the active rules list, with the box record, call
        // count and clipboard content reset.
        view.Clear_Rows(Control::hosts_list);
        for (const std::string& row : c.rows) {
            view.Add_Row(Control::hosts_list, row);
        }
        boxes.shown.clear();
        clipboard.calls = 0;
        // A marker value that would stand out if a case wrote something unexpected to the
        // clipboard.
        clipboard.content = "untouched";
        clipboard.fail = c.clipboard_fails;
        state.language_code = c.language;
        actions.Export(Export_Format::Dnsmasq);
        ASSERT_EQ(boxes.shown.size(), 1u) << c.name;
        EXPECT_EQ(boxes.shown[0].text, c.text) << c.name;
        EXPECT_EQ(boxes.shown[0].title, c.title) << c.name;
        EXPECT_EQ(boxes.shown[0].icon, c.icon) << c.name;
        EXPECT_EQ(boxes.shown[0].buttons, Message_Buttons::Ok) << c.name;
        EXPECT_EQ(clipboard.calls, c.clipboard_calls) << c.name;
    }
    // Export only reads the list: the last case's row is still there afterwards.
    EXPECT_EQ(Active_Rows(), std::vector<std::string>{"1.2.3.4 \ta.example \t#A"});
}

// In the hosts format, the separators of the shown row collapse to a single space.
TEST_F(ExportRules, PutsTheLinesOfHostsListOnTheClipboard) {
    view.Add_Row(Control::hosts_list, "1.2.3.4 \ta.example \t#A");
    actions.Export(Export_Format::Hosts);
    EXPECT_EQ(clipboard.content, "1.2.3.4 a.example\r\n");
}

}  // namespace
}  // namespace velkor
