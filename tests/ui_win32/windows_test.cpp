// The tool's other windows on Wine: the rule search window, the start-up window and the
// server's log window.
#include <gtest/gtest.h>

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include "catalogue/ini_text.h"
#include "platform/win32/wide_text.h"
#include "ui_win32/report_list.h"
#include "ui_win32/search_box.h"
#include "ui_win32/server_log_window.h"
#include "ui_win32/start_up_window.h"
#include "ui_win32/win32_wait.h"
#include "window_fixtures.h"

namespace velkor {
namespace {

// Each test gets a fresh catalogue of two groups, Consoles and Stores, with a | between them in
// the group list; each rule's value holds, split by |, English and Chinese names, an IP, a domain,
// English and Chinese remarks and a last number. The checks below rely on these names, groups and
// the ids 101, 102, 201 and 202.
class SearchBoxTest : public ::testing::Test {
  protected:
    SearchBoxTest() {
        std::string text =
            "[velkor]\r\nGroup=Consoles,|,Stores\r\n"
            "[Consoles]\r\nZH=主机\r\nID=101,102\r\n"
            "101=Arcadia One|星辰一号|192.0.2.1|a.example|fast downloads|快速下载|80\r\n"
            "102=Lumen Station|流明站|192.0.2.2|l.example|remark|备注|80\r\n"
            "[Stores]\r\nZH=商店\r\nID=201,202\r\n"
            "201=Game Store|游戏商店|192.0.2.3|s.example|store|商店备注|80\r\n"
            "202=Kestrel Shop|红隼商店|192.0.2.4|k.example|shop|备注|80\r\n"
            "#end_velkor\r\n";
        catalogue.Load_Text(text);
    }

    // Opens a box in the given language whose hooks append each chosen id to chosen and count each
    // call that brings back the main window in shown_main; Fill runs before Show.
    std::unique_ptr<Win32_Search_Box> Open(const std::string& language) {
        auto box = std::make_unique<Win32_Search_Box>(
            catalogue, language, wait,
            Win32_Search_Box::Hooks{[this](std::int32_t id) { chosen.push_back(id); },
                                    [this] { ++shown_main; }});
        box->Fill();
        box->Show();
        return box;
    }

    // Column `column` of every row, top to bottom, joined by ",".
    static std::string Column(const Win32_Search_Box& box, int column) {
        std::string joined;
        for (int row = 0; row < ui_win32::Row_Count(box.List()); ++row) {
            joined += (row > 0 ? "," : "") + ui_win32::Cell(box.List(), row, column);
        }
        return joined;
    }
    // The ids, column 2, of the selected rows in list order, joined by commas; empty when none is
    // selected.
    static std::string Selected(const Win32_Search_Box& box) {
        std::string joined;
        for (int row = 0; row < ui_win32::Row_Count(box.List()); ++row) {
            if (ui_win32::Is_Row_Selected(box.List(), row)) {
                joined += (joined.empty() ? "" : ",") + ui_win32::Cell(box.List(), row, 2);
            }
        }
        return joined;
    }

    Ini_Text catalogue;
    Win32_Wait wait;
    // Ids passed to the choose hook, in the order they came.
    std::vector<std::int32_t> chosen;
    int shown_main = 0;
};

TEST_F(SearchBoxTest, FormTextsAndRowsInBothLanguages) {
    struct Case {
        const char* language;
        const char* title;
        const char* search;
        const char* back;
        const char* name_column;
        const char* group_column;
        const char* names;
        const char* groups;
    };
    const Case cases[] = {
        {"EN",
         "Velkor Hosts Editor - Search - Please enter the keywords and click the search button",
         "Search", "Return", "Rules name - Double-click to select a rule", "Rules Group",
         "Arcadia One,Lumen Station,Game Store,Kestrel Shop", "Consoles,Consoles,Stores,Stores"},
        {"SC", "Velkor Hosts Editor - 搜索 - 请输入关键词并点击搜索按钮", "搜索", "返回",
         "规则名称 - 双击选择规则!", "所属类别", "星辰一号,流明站,游戏商店,红隼商店",
         "主机,主机,商店,商店"},
    };
    // Each language is opened in turn: the rows follow the catalogue's order with that language's
    // names and group captions, while the id column stays the same.
    for (const Case& each : cases) {
        auto box = Open(each.language);
        EXPECT_EQ(ui_win32::Window_Text(box->Handle()), each.title);
        EXPECT_EQ(ui_win32::Window_Text(box->Search_Button()), each.search);
        EXPECT_EQ(ui_win32::Window_Text(box->Return_Button()), each.back);
        EXPECT_EQ(ui_win32::Column_Title(box->List(), 0), each.name_column);
        EXPECT_EQ(ui_win32::Column_Title(box->List(), 1), each.group_column);
        EXPECT_EQ(Column(*box, 0), each.names) << each.language;
        EXPECT_EQ(Column(*box, 1), each.groups) << each.language;
        EXPECT_EQ(Column(*box, 2), "101,102,201,202");
        // The id, the sort key and the search text are carried out of sight.
        for (int column = 2; column < 5; ++column) {
            EXPECT_EQ(SendMessageW(box->List(), LVM_GETCOLUMNWIDTH, column, 0), 0) << column;
        }
        // A non-zero BM_GETIMAGE means the search button carries an icon.
        EXPECT_NE(SendMessageW(box->Search_Button(), BM_GETIMAGE, IMAGE_ICON, 0), 0);
    }
}

TEST_F(SearchBoxTest, KeywordSelectsMatchesAndMovesThemToTheTop) {
    auto box = Open("EN");
    ui_win32::Set_Window_Text(box->Search_Text(), "STORES");  // the group's name, any case
    box->Search();
    EXPECT_EQ(Column(*box, 2), "201,202,101,102");
    // Column 3 is the sort key: 1 for a match, 999 otherwise.
    EXPECT_EQ(Column(*box, 3), "1,1,999,999");
    EXPECT_EQ(Selected(*box), "201,202");

    // Enter in the keyword box searches too; the remark text is searched as well.
    ui_win32::Set_Window_Text(box->Search_Text(), "fast DOWN");
    SetFocus(box->Search_Text());
    // Press_Key sends WM_KEYDOWN and WM_KEYUP through the message loop, so Enter reaches the
    // keyword box as a user's key would.
    testing::Press_Key(box->Search_Text(), VK_RETURN);
    // Rows of equal key keep their previous order: only 101 matches, so it goes first and the rest
    // stay as the search before left them, 201, 202, 102.
    EXPECT_EQ(Column(*box, 2), "101,201,202,102");
    EXPECT_EQ(Selected(*box), "101");

    // Nothing matches: nothing selected, the order kept.
    ui_win32::Set_Window_Text(box->Search_Text(), "no such rule");
    box->Search();
    EXPECT_EQ(Selected(*box), "");
    EXPECT_EQ(Column(*box, 2), "101,201,202,102");
    // A row selected by hand is unselected by an empty search, which also resets every sort key to
    // 999.
    ui_win32::Set_Row_Selected(box->List(), 1, true);
    ui_win32::Set_Window_Text(box->Search_Text(), "");
    box->Search();
    EXPECT_EQ(Selected(*box), "");
    EXPECT_EQ(Column(*box, 3), "999,999,999,999");
    // No search called the choose hook.
    EXPECT_TRUE(chosen.empty());
}

TEST_F(SearchBoxTest, ChoosingARuleHandsItsIdOnAndBringsBackTheMainWindow) {
    // No row selected: nothing happens, the window stays.
    auto box = Open("EN");
    box->Choose_Selected();
    EXPECT_TRUE(box->Is_Open());
    EXPECT_EQ(shown_main, 0);

    // A double click on a row.
    RECT row{};
    // LVM_GETITEMRECT takes the kind of rectangle in left; row 2 is 201 while the rows are in
    // catalogue order.
    row.left = LVIR_BOUNDS;
    SendMessageW(box->List(), LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&row));
    // A point 10 px into the row at its vertical middle, in the list's client coordinates.
    const LPARAM at = MAKELPARAM(row.left + 10, (row.top + row.bottom) / 2);
    // The whole down, up, double-click, up sequence, in the order a real double click sends it.
    SendMessageW(box->List(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(box->List(), WM_LBUTTONUP, 0, at);
    SendMessageW(box->List(), WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    SendMessageW(box->List(), WM_LBUTTONUP, 0, at);
    EXPECT_EQ(chosen, (std::vector<std::int32_t>{201}));
    EXPECT_GE(shown_main, 1);
    EXPECT_FALSE(box->Is_Open());

    // Enter on a selected row in the list.
    chosen.clear();
    // The new box is built first; the assignment then destroys the closed one.
    box = Open("SC");
    ui_win32::Set_Row_Selected(box->List(), 1, true);
    SetFocus(box->List());
    testing::Press_Key(box->List(), VK_RETURN);
    // Row 1 in catalogue order is rule 102.
    EXPECT_EQ(chosen, (std::vector<std::int32_t>{102}));
    EXPECT_FALSE(box->Is_Open());
}

TEST_F(SearchBoxTest, ReturnEscAndTheCloseBoxLeaveWithoutAChoice) {
    // Each way runs on a fresh box with row 0 selected, so leaving must not choose it; shown_main
    // is reset each time.
    for (const char* way : {"Return", "Esc", "close box"}) {
        shown_main = 0;
        auto box = Open("EN");
        ui_win32::Set_Row_Selected(box->List(), 0, true);
        if (std::string(way) == "Return") {
            SendMessageW(box->Return_Button(), BM_CLICK, 0, 0);
        } else if (std::string(way) == "Esc") {
            SetFocus(box->List());
            testing::Press_Key(box->List(), VK_ESCAPE);
        } else {
            SendMessageW(box->Handle(), WM_CLOSE, 0, 0);
        }
        EXPECT_FALSE(box->Is_Open()) << way;
        EXPECT_GE(shown_main, 1) << way;
    }
    // No way of leaving called the choose hook, even with a row selected.
    EXPECT_TRUE(chosen.empty());
}

// Stage and source texts carry the enum's number, so each check can tell which stage or source the
// window shows; the Quit caption is fixed.
Win32_Start_Up_Window::Texts Start_Up_Texts() {
    return {[](Start_Up_Stage stage) { return "stage " + std::to_string(static_cast<int>(stage)); },
            [](Catalogue_Source source) {
                return "trying " + std::to_string(static_cast<int>(source));
            },
            "退出"};
}

TEST(Win32StartUpWindow, TellsEachWaitAndQuitsByItsButtonEscOrCloseBox) {
    Win32_Start_Up_Window window(Start_Up_Texts());
    window.Show();
    // Show alone displays the Starting stage.
    EXPECT_EQ(window.Text(), "stage " + std::to_string(static_cast<int>(Start_Up_Stage::Starting)));
    EXPECT_EQ(ui_win32::Window_Text(window.Quit_Button()), "退出");
    window.Trying(Catalogue_Source::First_Fallback);
    EXPECT_EQ(window.Text(),
              "trying " + std::to_string(static_cast<int>(Catalogue_Source::First_Fallback)));
    window.Fetching_Banner();
    EXPECT_EQ(window.Text(), "stage " + std::to_string(static_cast<int>(Start_Up_Stage::Banner)));
    EXPECT_FALSE(window.Quit_Requested());
    // BM_CLICK runs the button's click handling; afterwards the quit is recorded, the button is
    // disabled and the Quitting stage is shown.
    SendMessageW(window.Quit_Button(), BM_CLICK, 0, 0);
    EXPECT_TRUE(window.Quit_Requested());
    EXPECT_FALSE(IsWindowEnabled(window.Quit_Button()));
    EXPECT_EQ(window.Text(), "stage " + std::to_string(static_cast<int>(Start_Up_Stage::Quitting)));
    window.Preparing_Window();  // once quitting, it says so until it goes
    EXPECT_EQ(window.Text(), "stage " + std::to_string(static_cast<int>(Start_Up_Stage::Quitting)));

    Win32_Start_Up_Window by_esc(Start_Up_Texts());
    by_esc.Show();
    SetFocus(by_esc.Quit_Button());
    testing::Press_Key(by_esc.Quit_Button(), VK_ESCAPE);
    EXPECT_TRUE(by_esc.Quit_Requested());

    Win32_Start_Up_Window closed(Start_Up_Texts());
    closed.Show();
    SendMessageW(closed.Handle(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(closed.Quit_Requested());
    // Closing destroys the window and clears its handle.
    EXPECT_EQ(closed.Handle(), nullptr);

    // The start-up is over: the window goes without counting as a quit.
    Win32_Start_Up_Window finished(Start_Up_Texts());
    finished.Show();
    // Finish removes the window without setting Quit_Requested.
    finished.Finish();
    EXPECT_FALSE(finished.Quit_Requested());
    EXPECT_EQ(finished.Handle(), nullptr);
}

TEST(Win32ServerLogWindow, ShowsTheNewLinesWhileItShowsAndKeepsTheLastOnes) {
    std::vector<std::string> lines;
    std::uint64_t asked = 0;
    // Hands out the lines after seen and moves seen to the end, so each call returns only what
    // came since the last call; asked counts the calls.
    const auto source = [&](std::uint64_t& seen) {
        ++asked;
        std::vector<std::string> fresh(lines.begin() + static_cast<std::ptrdiff_t>(seen),
                                       lines.end());
        seen = lines.size();
        return fresh;
    };
    // The last argument, 3, is how many lines the window keeps, as the checks below show.
    Win32_Server_Log_Window window(source, "Velkor_Consoles_DNS.coredns", 3);
    EXPECT_EQ(ui_win32::Window_Text(window.Handle()), "Velkor_Consoles_DNS.coredns");
    // Lines exist before the window shows, yet a hidden window must not fetch them.
    lines = {"[INFO] plugin/reload: Running configuration", "监听 0.0.0.0:53"};
    testing::Pump_For(300);
    EXPECT_EQ(asked, 0u) << "a hidden log asks for nothing";

    RECT main{100, 100, 400, 300};
    // A plain window whose right edge is at x 400; the log window must be placed at or right of
    // it.
    ui_win32::Unique_Window beside(CreateWindowExW(0, L"STATIC", L"main", WS_OVERLAPPED, main.left,
                                                   main.top, 300, 200, nullptr, nullptr,
                                                   GetModuleHandleW(nullptr), nullptr));
    window.Show_Beside(beside.get());
    EXPECT_TRUE(window.Is_Visible());
    RECT placed{};
    GetWindowRect(window.Handle(), &placed);
    EXPECT_GE(placed.left, 400);
    // Lines already waiting appear as soon as it shows, joined by CRLF.
    EXPECT_EQ(window.Shown_Text(),
              "[INFO] plugin/reload: Running configuration\r\n监听 0.0.0.0:53");

    // New lines come in on the window's own timer; only the last three stay.
    lines.push_back("three");
    lines.push_back("four");
    testing::Pump_For(400);
    // Four lines in all and three kept: the oldest, the reload line, is dropped.
    EXPECT_EQ(window.Shown_Text(), "监听 0.0.0.0:53\r\nthree\r\nfour");

    // Its close box hides it; the next start shows it again.
    SendMessageW(window.Handle(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(window.Is_Visible());
    // WM_CLOSE only hides the window: its handle stays for the next show.
    EXPECT_NE(window.Handle(), nullptr);
    const std::uint64_t asked_when_hidden = asked;
    testing::Pump_For(300);
    // While hidden the source is not asked again.
    EXPECT_EQ(asked, asked_when_hidden);
}

}  // namespace
}  // namespace velkor
