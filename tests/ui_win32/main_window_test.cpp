// The Windows main window driven as the modules drive it: its controls at their places, the
// view operations on the real controls, its heights, its events and its keyboard, on Wine.
#include "ui_win32/main_window.h"

#include <gtest/gtest.h>

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <algorithm>

#include "encoded_picture.h"
#include "platform/win32/wide_text.h"
#include "text/text_rules.h"
#include "ui_win32/dpi.h"
#include "ui_win32/icon_button.h"
#include "ui_win32/pictures.h"
#include "ui_win32/readable_color.h"
#include "ui_win32/report_list.h"
#include "ui_win32/resource_ids.h"
#include "window_fixtures.h"

namespace velkor {
namespace {

using testing::Client_Size;
using testing::Place_In_Parent;

class MainWindowTest : public ::testing::Test {
  protected:
    // Control_Window maps a Control value to the child window that the main window created for it.
    HWND Control_Of(Control control) { return window.Control_Window(control); }
    bool Has_Style(Control control, LONG_PTR style) {
        // The whole style value must be present, so a style made of several bits counts only when
        // all of them are set.
        return (GetWindowLongPtrW(Control_Of(control), GWL_STYLE) & style) == style;
    }

    // Records each link the window asks to open instead of opening it.
    testing::Recording_Opener opener;
    std::string banner_click;
    // The banner's link comes from a function read at click time, so setting banner_click later in
    // a test changes what a click opens.
    Win32_Main_Window window{opener, {"https://velkor.example/Velkor/Patch_console.php", [this] {
                                          return banner_click;
                                      }}};
};

TEST_F(MainWindowTest, ControlsStandAtTheirPlacesWithTheirKinds) {
    struct Place {
        Control control;
        int x, y, width, height;  // the form's, at 96 DPI
        const char* kind;
    };
    // Each control's expected place and size, relative to the main window's client area, and the
    // window class it is built from.
    const Place places[] = {
        {Control::Listbox_1, 5, 6, 355, 274, "SysListView32"},
        {Control::Listbox_2, 366, 6, 272, 202, "SysListView32"},
        {Control::IMG_1, 366, 213, 272, 92, "Velkor_Picture"},
        {Control::Speedtest_Tips_Label, 7, 254, 351, 24, "Static"},
        {Control::LISTEN_IP, 5, 285, 155, 20, "ComboBox"},
        {Control::UPSTREAM_DNS, 176, 285, 184, 20, "ComboBox"},
        {Control::Progress_Bar, 5, 304, 632, 8, "msctls_progress32"},
        {Control::Tips_box, 6, 308, 633, 36, "Button"},
        {Control::Remark, 15, 320, 617, 22, "Static"},  // 9, 12 inside Tips_box
        {Control::Control_button, 8, 346, 38, 40, "Velkor_Picture"},
        {Control::Check, 56, 350, 104, 32, "Button"},
        {Control::Apply, 173, 350, 104, 32, "Button"},
        {Control::Clean, 290, 350, 104, 32, "Button"},
        {Control::Start_Service, 407, 350, 104, 32, "Button"},
        {Control::Blog, 524, 350, 104, 32, "Button"},
        {Control::hosts_list, 5, 396, 635, 200, "SysListView32"},
        {Control::Listbox_3, 709, 7, 232, 328, "SysListView32"},
    };
    // The expected numbers hold only at 96 DPI, so the test stops rather than compare scaled
    // values.
    ASSERT_EQ(window.Dpi(), 96u);
    for (const Place& place : places) {
        const std::string name(Control_Name(place.control));
        HWND control = Control_Of(place.control);
        ASSERT_NE(control, nullptr) << name;
        // Every control, Remark included though it sits inside Tips_box, is a direct child of the
        // main window.
        EXPECT_EQ(GetParent(control), window.Handle()) << name;
        EXPECT_EQ(testing::Class_Name(control), place.kind) << name;
        const RECT at = Place_In_Parent(control);
        EXPECT_EQ(at.left, place.x) << name;
        EXPECT_EQ(at.top, place.y) << name;
        EXPECT_EQ(at.right - at.left, place.width) << name;
        if (place.control == Control::LISTEN_IP || place.control == Control::UPSTREAM_DNS) {
            // A combo box is as tall as its font needs, at least the form's height.
            EXPECT_GE(at.bottom - at.top, place.height) << name;
        } else {
            EXPECT_EQ(at.bottom - at.top, place.height) << name;
        }
    }
    // 649 x 420 with title bar and borders.
    EXPECT_EQ(Client_Size(window.Handle()).cx, 641);
    EXPECT_EQ(Client_Size(window.Handle()).cy, 388);
    RECT outer{};
    GetWindowRect(window.Handle(), &outer);
    // The window starts with its outer top-left corner at screen (50, 50).
    EXPECT_EQ(outer.left, 50);
    EXPECT_EQ(outer.top, 50);
    EXPECT_EQ(window.Window_Caption_Text(), "Velkor Vururure DNS");
    // Window_Height is the outer height, 420, while the client area is 388 tall.
    EXPECT_EQ(window.Window_Height(), 420);

    // Shown at first: the lists, combo boxes, frame, remark, menu canvas and buttons.
    for (Control hidden : {Control::IMG_1, Control::Speedtest_Tips_Label, Control::Progress_Bar,
                           Control::Listbox_3}) {
        EXPECT_FALSE(Has_Style(hidden, WS_VISIBLE)) << Control_Name(hidden);
    }
    for (Control shown :
         {Control::Listbox_1, Control::Listbox_2, Control::LISTEN_IP, Control::Tips_box,
          Control::Remark, Control::Control_button, Control::Check, Control::hosts_list}) {
        EXPECT_TRUE(Has_Style(shown, WS_VISIBLE)) << Control_Name(shown);
    }
    // The tip lies over the candidate list, the remark and the progress bar over the frame.
    const auto z_place = [&](Control control) {
        int place = 0;
        for (HWND child = GetWindow(window.Handle(), GW_CHILD); child != nullptr;
             child = GetWindow(child, GW_HWNDNEXT), ++place) {
            if (child == Control_Of(control)) {
                return place;
            }
        }
        return -1;
    };
    EXPECT_LT(z_place(Control::Speedtest_Tips_Label), z_place(Control::Listbox_1));
    EXPECT_LT(z_place(Control::Remark), z_place(Control::Tips_box));
    EXPECT_LT(z_place(Control::Progress_Bar), z_place(Control::Tips_box));
    // A period of 0 means the process-check timer is not running at start.
    EXPECT_EQ(window.Process_Check_Timer().Period_Ms(), 0);
}

TEST_F(MainWindowTest, FormTextsIconsPicturesAndTheMessageFont) {
    const std::pair<Control, const char*> captions[] = {
        {Control::Check, "检测延迟"},  {Control::Apply, "应用选中IP"},
        {Control::Clean, "清除hosts"}, {Control::Start_Service, "启动DNS服务"},
        {Control::Blog, "关于/更新"},
    };
    for (const auto& [button, caption] : captions) {
        EXPECT_EQ(window.Text(button), caption) << Control_Name(button);
        auto icon =
            reinterpret_cast<HICON>(SendMessageW(Control_Of(button), BM_GETIMAGE, IMAGE_ICON, 0));
        ASSERT_NE(icon, nullptr) << Control_Name(button);
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bitmap{};
        GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
        // 16 pixels wide at 96 DPI; the DPI test expects the same icons rebuilt at 24.
        EXPECT_EQ(bitmap.bmWidth, 16) << Control_Name(button);
        // GetIconInfo hands out colour and mask bitmaps that the caller must delete; the icon
        // itself stays with the button.
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
    }
    HWND candidates = Control_Of(Control::Listbox_1);
    EXPECT_EQ(ui_win32::Column_Title(candidates, 0), "IP地址");
    EXPECT_EQ(ui_win32::Column_Title(candidates, 1), "地理位置");
    EXPECT_EQ(ui_win32::Column_Title(candidates, 2), "延迟(ms)");
    EXPECT_EQ(ui_win32::Column_Title(Control_Of(Control::Listbox_2), 0), "当前规则涉及域名");
    EXPECT_EQ(ui_win32::Column_Title(Control_Of(Control::hosts_list), 0), "当前已生效规则");
    EXPECT_EQ(window.Text(Control::Remark), "Velkor Vururure DNS | Ver: 1.5");
    EXPECT_EQ(window.Text(Control::Tips_box), "Tips");
    EXPECT_EQ(window.Text(Control::Speedtest_Tips_Label),
              "The rule can double-click the IP for speedtest");

    // The system's message font, on every control.
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    // The metrics are asked for at 96 DPI, the window's DPI here, so face name and height compare
    // directly.
    ASSERT_TRUE(
        SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, 96));
    for (Control control :
         {Control::Check, Control::Listbox_1, Control::Remark, Control::LISTEN_IP}) {
        auto font = reinterpret_cast<HFONT>(SendMessageW(Control_Of(control), WM_GETFONT, 0, 0));
        LOGFONTW used{};
        ASSERT_TRUE(GetObjectW(font, sizeof(used), &used)) << Control_Name(control);
        EXPECT_EQ(std::wstring(used.lfFaceName), metrics.lfMessageFont.lfFaceName);
        EXPECT_EQ(used.lfHeight, metrics.lfMessageFont.lfHeight);
    }
    // The program's icon in the title bar and the task bar.
    EXPECT_NE(SendMessageW(window.Handle(), WM_GETICON, ICON_SMALL, 0), 0);
    EXPECT_NE(SendMessageW(window.Handle(), WM_GETICON, ICON_BIG, 0), 0);
}

TEST_F(MainWindowTest, ShortAndTallHeightsAndTheCountryListOutOfView) {
    HWND hosts_list = Control_Of(Control::hosts_list);
    const auto hosts_in_view = [&] {
        const RECT place = Place_In_Parent(hosts_list);
        // hosts_list counts as in view only when its bottom edge lies within the client height.
        return place.bottom <= Client_Size(window.Handle()).cy;
    };
    EXPECT_FALSE(hosts_in_view());
    EXPECT_FALSE(Has_Style(Control::hosts_list, WS_TABSTOP)) << "Tab must not lead out of view";
    // Listbox_3 is shown first; after the height changes below it ends hidden and placed at or
    // beyond the right edge of the client area.
    window.Set_Visible(Control::Listbox_3, true);
    window.Set_Window_Height(632);
    EXPECT_EQ(window.Window_Height(), 632);
    // The outer height of 632 gives a client height of 600: the same 32 pixels of title bar and
    // borders as 420 gives 388.
    EXPECT_EQ(Client_Size(window.Handle()).cy, 600);
    EXPECT_TRUE(hosts_in_view());
    EXPECT_TRUE(Has_Style(Control::hosts_list, WS_TABSTOP));
    window.Set_Window_Height(420);
    EXPECT_EQ(Client_Size(window.Handle()).cy, 388);
    EXPECT_FALSE(hosts_in_view());
    window.Set_Window_Height(632);
    EXPECT_FALSE(Has_Style(Control::Listbox_3, WS_VISIBLE));
    EXPECT_GE(Place_In_Parent(Control_Of(Control::Listbox_3)).left,
              Client_Size(window.Handle()).cx);
    window.Set_Visible(Control::IMG_1, true);
    EXPECT_TRUE(Has_Style(Control::IMG_1, WS_VISIBLE));
}

TEST_F(MainWindowTest, ReportListsKeepRowsAndCells) {
    struct List {
        Control list;
        int columns;
    };
    const List lists[] = {{Control::Listbox_1, 3},
                          {Control::Listbox_2, 1},
                          {Control::hosts_list, 1},
                          {Control::Listbox_3, 2}};
    // A 700-character cell checks that long text reads back whole.
    const std::string long_text(700, 'x');
    for (const List& each : lists) {
        const std::string name(Control_Name(each.list));
        // Add_Row returns the new row's index, counting from 0.
        EXPECT_EQ(window.Add_Row(each.list, "203.0.113.7"), 0) << name;
        EXPECT_EQ(window.Add_Row(each.list, "中国 香港"), 1) << name;
        EXPECT_EQ(window.Add_Row(each.list, long_text), 2) << name;
        window.Set_Cell(each.list, 1, each.columns - 1, "延迟 20");
        // A column equal to the column count and row 9 of 3 lie outside the list; these writes
        // change nothing, as the reads below show.
        window.Set_Cell(each.list, 1, each.columns, "no such column");
        window.Set_Cell(each.list, 9, 0, "no such row");
        EXPECT_EQ(window.Row_Count(each.list), 3) << name;
        EXPECT_EQ(window.Cell(each.list, 0, 0), "203.0.113.7") << name;
        EXPECT_EQ(window.Cell(each.list, 2, 0), long_text) << name;
        EXPECT_EQ(window.Cell(each.list, 1, each.columns - 1), "延迟 20") << name;
        // With a single column, columns - 1 is 0, so row 1's first cell was overwritten above and
        // is only checked on the wider lists.
        if (each.columns > 1) {
            EXPECT_EQ(window.Cell(each.list, 1, 0), "中国 香港") << name;
        }
        EXPECT_EQ(window.Cell(each.list, 1, each.columns), "") << name;
        EXPECT_EQ(window.Cell(each.list, 3, 0), "") << name;
        EXPECT_EQ(window.Cell(each.list, -1, 0), "") << name;

        window.Remove_Row(each.list, 0);
        // Removing row 0 shifts the rest up, so the long text moves from row 2 to row 1; row 7 is
        // out of range and removing it does nothing.
        window.Remove_Row(each.list, 7);
        EXPECT_EQ(window.Row_Count(each.list), 2) << name;
        EXPECT_EQ(window.Cell(each.list, 1, 0), long_text) << name;
        window.Clear_Rows(each.list);
        EXPECT_EQ(window.Row_Count(each.list), 0) << name;
    }
    // Only lists have rows.
    EXPECT_EQ(window.Add_Row(Control::Check, "row"), -1);
    // Controls that are not lists answer 0 rows and -1 for the selection rather than failing.
    EXPECT_EQ(window.Row_Count(Control::LISTEN_IP), 0);
    EXPECT_EQ(window.Selected_Row(Control::Remark), -1);

    // The last column takes the rest of the list: no sideways scrolling, with or without the
    // scroll bar that many rows bring.
    HWND candidates = Control_Of(Control::Listbox_1);
    for (int rows : {1, 60}) {
        window.Clear_Rows(Control::Listbox_1);
        for (int row = 0; row < rows; ++row) {
            window.Add_Row(Control::Listbox_1, "192.0.2." + std::to_string(row));
        }
        RECT client{};
        GetClientRect(candidates, &client);
        int total = 0;
        for (int column = 0; column < 3; ++column) {
            total += static_cast<int>(SendMessageW(candidates, LVM_GETCOLUMNWIDTH, column, 0));
        }
        // The column widths add up exactly to the client width, also with 60 rows, where a
        // vertical scroll bar narrows the client area.
        EXPECT_EQ(total, client.right) << rows << " rows";
    }
}

TEST_F(MainWindowTest, SelectionIsOneRowAndReadsBack) {
    for (const char* row : {"192.0.2.1", "192.0.2.2", "192.0.2.3"}) {
        window.Add_Row(Control::Listbox_1, row);
    }
    EXPECT_EQ(window.Selected_Row(Control::Listbox_1), -1);
    window.Set_Row_Selected(Control::Listbox_1, 1, true);
    EXPECT_EQ(window.Selected_Row(Control::Listbox_1), 1);
    EXPECT_TRUE(window.Is_Row_Selected(Control::Listbox_1, 1));
    window.Set_Row_Selected(Control::Listbox_1, 2, true);
    EXPECT_EQ(window.Selected_Row(Control::Listbox_1), 2);
    EXPECT_FALSE(window.Is_Row_Selected(Control::Listbox_1, 1));
    window.Set_Row_Selected(Control::Listbox_1, 2, false);
    EXPECT_EQ(window.Selected_Row(Control::Listbox_1), -1);
    window.Set_Row_Selected(Control::Listbox_1, 5, true);
    EXPECT_EQ(window.Selected_Row(Control::Listbox_1), -1);
    EXPECT_FALSE(window.Is_Row_Selected(Control::Listbox_1, 5));
}

TEST_F(MainWindowTest, SortingByDelayKeepsEqualRowsInOrderWithTheirCellsAndSelection) {
    // Address, delay; the rows with the same delay must stay in this order.
    const std::pair<const char*, const char*> rows[] = {
        {"a", "120"},  {"b", "Time out (TCP)"}, {"c", "20"}, {"d", "120"}, {"e", "0"}, {"f", "20"},
        {"g", "5 ms"}, {"h", "Time out (TCP)"},
    };
    for (const auto& [address, delay] : rows) {
        const int row = window.Add_Row(Control::Listbox_1, address);
        window.Set_Cell(Control::Listbox_1, row, 1, std::string("where ") + address);
        window.Set_Cell(Control::Listbox_1, row, 2, delay);
    }
    // Row 3 holds "d"; after sorting the selection is found by its address, so it follows the row
    // and not the index.
    window.Set_Row_Selected(Control::Listbox_1, 3, true);  // "d"
    // Sort_Rows orders by column 2 with the given less-than; rows that compare equal keep their
    // order, which makes "gcfadbeh" the only possible result.
    window.Sort_Rows(Control::Listbox_1, 2, [](const std::string& a, const std::string& b) {
        return Compare_Delay(a, b) < 0;
    });
    std::string order;
    for (int row = 0; row < window.Row_Count(Control::Listbox_1); ++row) {
        const std::string address = window.Cell(Control::Listbox_1, row, 0);
        order += address;
        // The other cells of each row move along with it.
        EXPECT_EQ(window.Cell(Control::Listbox_1, row, 1), "where " + address);
    }
    // 5, 20, 20, 120, 120, then the time-outs and the 0 (each counting as 10000) in their
    // order.
    EXPECT_EQ(order, "gcfadbeh");
    EXPECT_EQ(window.Cell(Control::Listbox_1, window.Selected_Row(Control::Listbox_1), 0), "d");

    // Sorting again by the same keys changes nothing.
    window.Sort_Rows(Control::Listbox_1, 2, [](const std::string& a, const std::string& b) {
        return Compare_Delay(a, b) < 0;
    });
    std::string again;
    for (int row = 0; row < window.Row_Count(Control::Listbox_1); ++row) {
        again += window.Cell(Control::Listbox_1, row, 0);
    }
    // Since equal rows keep their order, rows already sorted stay exactly as they are.
    EXPECT_EQ(again, order);
}

TEST_F(MainWindowTest, EnablingTheWindowAndItsControls) {
    // Converting the buttons first lets the test read their drawn states.
    window.Apply_Icon_Buttons();
    EXPECT_TRUE(window.Is_Window_Enabled());
    window.Set_Window_Enabled(false);
    EXPECT_FALSE(window.Is_Window_Enabled());
    // Set_Window_Enabled acts on the top-level window itself as well as on the state
    // Is_Window_Enabled reports.
    EXPECT_FALSE(IsWindowEnabled(window.Handle()));
    window.Set_Window_Enabled(true);
    EXPECT_TRUE(window.Is_Window_Enabled());

    for (Control control :
         {Control::Check, Control::Start_Service, Control::LISTEN_IP, Control::Listbox_1}) {
        window.Set_Enabled(control, false);
        EXPECT_FALSE(IsWindowEnabled(Control_Of(control))) << Control_Name(control);
        window.Set_Enabled(control, true);
        EXPECT_TRUE(IsWindowEnabled(Control_Of(control))) << Control_Name(control);
    }
    window.Set_Enabled(Control::Apply, false);
    // For a converted button, disabling also moves its drawn state to Disabled.
    EXPECT_EQ(ui_win32::Icon_Button_State(Control_Of(Control::Apply)),
              ui_win32::Draw_State::Disabled);
    window.Set_Enabled(Control::Apply, true);
    EXPECT_EQ(ui_win32::Icon_Button_State(Control_Of(Control::Apply)),
              ui_win32::Draw_State::Normal);

    // A disabled window shows every control disabled; enabled again, each control is as the
    // modules left it, also when they changed it meanwhile.
    window.Set_Enabled(Control::LISTEN_IP, false);
    window.Set_Window_Enabled(false);
    EXPECT_FALSE(IsWindowEnabled(Control_Of(Control::Check)));
    EXPECT_EQ(ui_win32::Icon_Button_State(Control_Of(Control::Start_Service)),
              ui_win32::Draw_State::Disabled);
    window.Set_Enabled(Control::UPSTREAM_DNS, false);
    window.Set_Enabled(Control::LISTEN_IP, true);
    // While the whole window is disabled, LISTEN_IP stays disabled even though the modules enabled
    // it; their wish takes effect once the window is enabled again.
    EXPECT_FALSE(IsWindowEnabled(Control_Of(Control::LISTEN_IP)));
    window.Set_Window_Enabled(true);
    EXPECT_TRUE(IsWindowEnabled(Control_Of(Control::Check)));
    EXPECT_TRUE(IsWindowEnabled(Control_Of(Control::LISTEN_IP)));
    // UPSTREAM_DNS was disabled while the window was, and stays disabled when the window comes
    // back.
    EXPECT_FALSE(IsWindowEnabled(Control_Of(Control::UPSTREAM_DNS)));
    EXPECT_EQ(ui_win32::Icon_Button_State(Control_Of(Control::Start_Service)),
              ui_win32::Draw_State::Normal);
}

TEST_F(MainWindowTest, ComboBoxItemsAndTheCurrentIndex) {
    for (Control combo : {Control::LISTEN_IP, Control::UPSTREAM_DNS}) {
        const std::string name(Control_Name(combo));
        EXPECT_EQ(window.Item_Count(combo), 0) << name;
        // -1 means nothing chosen; an empty combo box starts that way.
        EXPECT_EQ(window.Current_Index(combo), -1) << name;
        window.Add_Item(combo, "请选择");
        window.Add_Item(combo, "192.168.1.20");
        window.Add_Item(combo, "Cloud 1.1.1.1");
        EXPECT_EQ(window.Item_Count(combo), 3) << name;
        EXPECT_EQ(window.Item_Text(combo, 0), "请选择") << name;
        EXPECT_EQ(window.Item_Text(combo, 2), "Cloud 1.1.1.1") << name;
        // An index past the last item reads back as an empty string.
        EXPECT_EQ(window.Item_Text(combo, 3), "") << name;
        // Adding items chooses none of them.
        EXPECT_EQ(window.Current_Index(combo), -1) << name;
        window.Set_Current_Index(combo, 2);
        EXPECT_EQ(window.Current_Index(combo), 2) << name;
        // An index outside the list leaves nothing chosen.
        window.Set_Current_Index(combo, 3);
        EXPECT_EQ(window.Current_Index(combo), -1) << name;
        window.Set_Current_Index(combo, 1);
        // A negative index clears the choice just as an index past the end does, undoing the
        // earlier choice of 1.
        window.Set_Current_Index(combo, -4);
        EXPECT_EQ(window.Current_Index(combo), -1) << name;
        window.Clear_Items(combo);
        EXPECT_EQ(window.Item_Count(combo), 0) << name;
    }
    // Controls that are not combo boxes report no items and no current index.
    EXPECT_EQ(window.Item_Count(Control::Listbox_1), 0);
    EXPECT_EQ(window.Current_Index(Control::Check), -1);
}

TEST_F(MainWindowTest, TextsCaptionAndColumnTitles) {
    window.Set_Text(Control::Check, "Check");
    window.Set_Text(Control::Speedtest_Tips_Label, "one\r\ntwo");
    window.Set_Text(Control::Tips_box, "提示");
    // Setting text on a list is ignored, so its Text reads back empty.
    window.Set_Text(Control::Listbox_1, "not a label");
    window.Set_Column_Title(Control::Listbox_1, 2, "Delay");
    // Column 3 of a three-column list and a column of a button are ignored; the column count stays
    // 3.
    window.Set_Column_Title(Control::Listbox_1, 3, "no such column");
    window.Set_Column_Title(Control::Check, 0, "no list");
    window.Set_Window_Caption("Velkor Vururure DNS - 测速模式: TCP - Ver.1.5");
    EXPECT_EQ(window.Text(Control::Check), "Check");
    EXPECT_EQ(window.Text(Control::Speedtest_Tips_Label), "one\r\ntwo");
    EXPECT_EQ(window.Text(Control::Tips_box), "提示");
    EXPECT_EQ(window.Text(Control::Listbox_1), "");
    EXPECT_EQ(ui_win32::Column_Title(Control_Of(Control::Listbox_1), 2), "Delay");
    EXPECT_EQ(ui_win32::Column_Count(Control_Of(Control::Listbox_1)), 3);
    EXPECT_EQ(window.Window_Caption_Text(), "Velkor Vururure DNS - 测速模式: TCP - Ver.1.5");
    window.Set_Progress(30, 120);
    HWND bar = Control_Of(Control::Progress_Bar);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 30);
    // PBM_GETRANGE with FALSE returns the upper limit, here 120.
    EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 120);
}

TEST_F(MainWindowTest, PicturesFromPngJpegAndGifBytes) {
    const std::vector<std::uint8_t> not_a_picture = {'n', 'o', 'p', 'e'};
    // Bytes that decode to no picture, empty bytes and a control that is not a picture all make
    // Set_Picture return false.
    EXPECT_FALSE(window.Set_Picture(Control::IMG_1, not_a_picture));
    EXPECT_FALSE(window.Set_Picture(Control::IMG_1, {}));
    EXPECT_FALSE(window.Set_Picture(Control::Check,
                                    testing::Encoded_Picture(GUID_ContainerFormatPng, 40, 20)));
    // The banner takes any of the formats, at their own size, and shows them at its own.
    const GUID formats[] = {GUID_ContainerFormatPng, GUID_ContainerFormatJpeg,
                            GUID_ContainerFormatGif};
    for (const GUID& format : formats) {
        const std::vector<std::uint8_t> bytes = testing::Encoded_Picture(format, 40, 20);
        ASSERT_FALSE(bytes.empty());
        ASSERT_TRUE(window.Set_Picture(Control::IMG_1, bytes));
        // Shown_Picture_Size reports the picture's own size, 40 x 20, not the banner's 272 x 92.
        EXPECT_EQ(window.Shown_Picture_Size(Control::IMG_1).cx, 40);
        EXPECT_EQ(window.Shown_Picture_Size(Control::IMG_1).cy, 20);
        std::optional<ui_win32::Picture> scaled =
            ui_win32::Decode_Picture(bytes, 272, 92, ui_win32::Scaling::Smooth);
        ASSERT_TRUE(scaled);
        // The encoded picture is red on its left half, blue on its right.
        const std::uint32_t left = scaled->pixels[46 * 272 + 20];
        const std::uint32_t right = scaled->pixels[46 * 272 + 250];
        EXPECT_GT((left >> 16) & 0xFF, 200u);
        EXPECT_GT(right & 0xFF, 200u);
    }
    // The menu button's two pictures are 163 x 125, shown scaled into it.
    EXPECT_EQ(window.Shown_Picture_Size(Control::Control_button).cx, 163);
    EXPECT_EQ(window.Shown_Picture_Size(Control::Control_button).cy, 125);
}

TEST_F(MainWindowTest, ButtonsListsAndTheBannerRunTheirEvents) {
    std::vector<std::string> runs;
    window.Set_Check_Handler([&] { runs.push_back("check"); });
    window.Set_Active_Rules_Handlers({[&] { runs.push_back("apply"); },
                                      [&] { runs.push_back("clean"); },
                                      [&] { runs.push_back("delete"); }});
    Win32_Main_Window::Service_Handlers service;
    service.start_service_clicked = [&] { runs.push_back("start"); };
    service.process_check_tick = [&] { runs.push_back("tick"); };
    service.listen_ip_about_to_open = [&] { runs.push_back("about to open"); };
    service.listen_ip_picked = [&](int index) {
        runs.push_back("listen " + std::to_string(index));
    };
    service.upstream_dns_picked = [&](int index) {
        runs.push_back("upstream " + std::to_string(index));
    };
    window.Set_Service_Handlers(service);
    window.Set_Listbox_1_Double_Click_Handler([&] { runs.push_back("speed test"); });
    window.Apply_Icon_Buttons();
    window.Show();

    for (Control button :
         {Control::Check, Control::Apply, Control::Clean, Control::Start_Service, Control::Blog}) {
        SendMessageW(Control_Of(button), BM_CLICK, 0, 0);
    }
    // Blog has no handler of its own; it opens its fixed link through the opener, checked below.
    EXPECT_EQ(runs, (std::vector<std::string>{"check", "apply", "clean", "start"}));
    // Two quick clicks on a drawn button are two clicks (the second arrives as a double click).
    runs.clear();
    const LPARAM inside = MAKELPARAM(5, 5);
    for (UINT press : {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}) {
        // The second press is sent as WM_LBUTTONDBLCLK, the way the system delivers a fast second
        // click to a button; it must still count as a click.
        SendMessageW(Control_Of(Control::Start_Service), press, MK_LBUTTON, inside);
        SendMessageW(Control_Of(Control::Start_Service), WM_LBUTTONUP, 0, inside);
    }
    EXPECT_EQ(runs, (std::vector<std::string>{"start", "start"}));
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0], "https://velkor.example/Velkor/Patch_console.php");

    // A double click on a row; one below the rows does nothing.
    runs.clear();
    window.Add_Row(Control::Listbox_1, "192.0.2.1");
    window.Add_Row(Control::hosts_list, "192.0.2.1 a.example");
    // The tall window brings hosts_list into view so its row can be clicked.
    window.Set_Window_Height(632);
    for (Control list : {Control::Listbox_1, Control::hosts_list}) {
        RECT row{};
        // LVM_GETITEMRECT reads which part to measure from left, so LVIR_BOUNDS there asks for row
        // 0's whole rectangle.
        row.left = LVIR_BOUNDS;
        SendMessageW(Control_Of(list), LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
        // The first point is in the middle of the only row, the second 60 pixels below it on empty
        // list space.
        for (const POINT at : {POINT{row.left + 10, (row.top + row.bottom) / 2},
                               POINT{row.left + 10, row.bottom + 60}}) {
            const LPARAM where = MAKELPARAM(at.x, at.y);
            SendMessageW(Control_Of(list), WM_LBUTTONDOWN, MK_LBUTTON, where);
            SendMessageW(Control_Of(list), WM_LBUTTONUP, 0, where);
            SendMessageW(Control_Of(list), WM_LBUTTONDBLCLK, MK_LBUTTON, where);
            SendMessageW(Control_Of(list), WM_LBUTTONUP, 0, where);
        }
    }
    // On Listbox_1 a row's double click runs the speed test; on hosts_list it runs the third
    // active-rules handler; both clicks below the rows run nothing.
    EXPECT_EQ(runs, (std::vector<std::string>{"speed test", "delete"}));

    // The banner opens its link on release of the left button, once there is one.
    runs.clear();
    window.Set_Visible(Control::IMG_1, true);
    HWND banner = Control_Of(Control::IMG_1);
    // With banner_click still empty, releasing the button opens nothing; the one entry is Blog's.
    SendMessageW(banner, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(opener.opened.size(), 1u);
    banner_click = "https://ad.click.example/";
    // A right release and a left press open nothing; only the left release does, now that the link
    // is set.
    SendMessageW(banner, WM_RBUTTONUP, 0, MAKELPARAM(5, 5));
    SendMessageW(banner, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    EXPECT_EQ(opener.opened.size(), 1u);
    SendMessageW(banner, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    ASSERT_EQ(opener.opened.size(), 2u);
    EXPECT_EQ(opener.opened[1], "https://ad.click.example/");

    // The address lists: the listen list tells before it drops down; a choice made with the
    // keyboard on the closed list is told with its index; setting the index is not a choice.
    for (Control combo : {Control::LISTEN_IP, Control::UPSTREAM_DNS}) {
        window.Add_Item(combo, "prompt");
        window.Add_Item(combo, "first");
        window.Add_Item(combo, "second");
        // Every list starts at index 0, so the first Down moves to 1; setting the index this way
        // reports no pick.
        window.Set_Current_Index(combo, 0);
    }
    HWND listen = Control_Of(Control::LISTEN_IP);
    // Opening and closing the drop-down runs the about-to-open handler and picks nothing; the Down
    // key on the closed list then moves from 0 to 1 and reports it.
    SendMessageW(listen, CB_SHOWDROPDOWN, TRUE, 0);
    SendMessageW(listen, CB_SHOWDROPDOWN, FALSE, 0);
    SetFocus(listen);
    SendMessageW(listen, WM_KEYDOWN, VK_DOWN, 0);
    // Lets messages posted by the combo box reach the window before the next key.
    ui_win32::Process_Pending_Messages();
    SendMessageW(Control_Of(Control::UPSTREAM_DNS), WM_KEYDOWN, VK_DOWN, 0);
    ui_win32::Process_Pending_Messages();
    // The second Down on UPSTREAM_DNS moves it from 1 to 2.
    SendMessageW(Control_Of(Control::UPSTREAM_DNS), WM_KEYDOWN, VK_DOWN, 0);
    ui_win32::Process_Pending_Messages();
    EXPECT_EQ(runs,
              (std::vector<std::string>{"about to open", "listen 1", "upstream 1", "upstream 2"}));

    // process_check_timer ticks while it runs.
    runs.clear();
    window.Process_Check_Timer().Set_Period_Ms(20);
    EXPECT_EQ(window.Process_Check_Timer().Period_Ms(), 20);
    // A 20 ms period over 200 ms of pumping gives about ten ticks; the check asks only for two to
    // allow for timer delays.
    testing::Pump_For(200);
    window.Process_Check_Timer().Set_Period_Ms(0);
    const auto ticks = std::count(runs.begin(), runs.end(), "tick");
    EXPECT_GE(ticks, 2);
    // The count stays the same over a further 100 ms, so a period of 0 stops the ticks.
    testing::Pump_For(100);
    EXPECT_EQ(std::count(runs.begin(), runs.end(), "tick"), ticks);
}

// Where the popup menu opens from, by the window the right click was on (as the system tells
// WM_CONTEXTMENU: the window under the pointer, handed on to the parents).
TEST_F(MainWindowTest, PopupMenuOpensFromItsPlacesOnly) {
    std::vector<POINT> opened;
    window.Set_Menu_Opener([&](POINT at) { opened.push_back(at); });
    window.Set_Window_Height(632);
    window.Show();
    const auto screen_center = [](HWND control) {
        RECT place{};
        GetWindowRect(control, &place);
        return POINT{(place.left + place.right) / 2, (place.top + place.bottom) / 2};
    };
    struct Case {
        const char* name;
        HWND source;
        bool opens;
    };
    HWND candidates = Control_Of(Control::Listbox_1);
    const Case cases[] = {
        {"candidate list", candidates, true},
        {"candidate list header", ListView_GetHeader(candidates), true},
        {"domain list", Control_Of(Control::Listbox_2), true},
        {"menu button", Control_Of(Control::Control_button), true},
        {"window surface", window.Handle(), true},
        {"Check", Control_Of(Control::Check), false},
        {"LISTEN_IP", Control_Of(Control::LISTEN_IP), false},
        {"IMG_1", Control_Of(Control::IMG_1), false},
        {"hosts_list", Control_Of(Control::hosts_list), false},
    };
    for (const Case& each : cases) {
        opened.clear();
        POINT at = screen_center(each.source);
        // The window's centre lies on its controls, so a point of bare surface is taken in client
        // coordinates and converted to the screen.
        if (each.source == window.Handle()) {
            at = {0, 0};
            ClientToScreen(window.Handle(), &at);
            at.x += 320;
            at.y += 388;  // between the buttons and hosts_list
        }
        // WPARAM names the window the click was on and LPARAM holds the screen point, as
        // WM_CONTEXTMENU carries them.
        SendMessageW(each.source, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(each.source),
                     MAKELPARAM(at.x, at.y));
        ASSERT_EQ(opened.size(), each.opens ? 1u : 0u) << each.name;
        if (each.opens) {
            EXPECT_EQ(opened[0].x, at.x) << each.name;
            EXPECT_EQ(opened[0].y, at.y) << each.name;
        }
    }
    // The remark line, the tip and the tips frame let the click through to the window.
    for (Control control : {Control::Remark, Control::Tips_box}) {
        const POINT at = screen_center(Control_Of(control));
        // HTTRANSPARENT makes the system pass the pointer on to the window beneath, so a right
        // click there reaches the main window's surface.
        EXPECT_EQ(SendMessageW(Control_Of(control), WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y)),
                  HTTRANSPARENT)
            << Control_Name(control);
    }
    // The title bar keeps the system's menu (closed again at once).
    opened.clear();
    // The system menu runs its own modal loop, which would keep SendMessageW from returning until
    // the menu is closed after 200 ms.
    testing::Close_Menus_After(200);
    RECT outer{};
    GetWindowRect(window.Handle(), &outer);
    // Five pixels below the outer top edge lies on the title bar.
    const POINT title{(outer.left + outer.right) / 2, outer.top + 5};
    SendMessageW(window.Handle(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window.Handle()),
                 MAKELPARAM(title.x, title.y));
    EXPECT_TRUE(opened.empty());

    // A left press on the menu button opens it too.
    SendMessageW(Control_Of(Control::Control_button), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(MainWindowTest, KeyboardTabOrderEnterEscAndTheMenuKeys) {
    std::vector<std::string> runs;
    window.Set_Check_Handler([&] { runs.push_back("check"); });
    window.Set_Escape_Handler([&] { runs.push_back("escape"); });
    window.Set_Listbox_1_Double_Click_Handler([&] { runs.push_back("speed test"); });
    std::vector<POINT> opened;
    window.Set_Menu_Opener([&](POINT at) { opened.push_back(at); });
    window.Apply_Icon_Buttons();
    window.Show();

    // Tab goes through the controls in the order they stand, left to right, top to bottom.
    std::vector<std::string> order;
    HWND focus = Control_Of(Control::Listbox_1);
    SetFocus(focus);
    // Ten Tab presses from Listbox_1; each step records whichever listed control holds the focus
    // before moving on.
    for (int step = 0; step < 10; ++step) {
        for (const auto& control :
             {Control::Listbox_1, Control::Listbox_2, Control::LISTEN_IP, Control::UPSTREAM_DNS,
              Control::Control_button, Control::Check, Control::Apply, Control::Clean,
              Control::Start_Service, Control::Blog, Control::hosts_list}) {
            if (GetFocus() == Control_Of(control)) {
                order.emplace_back(Control_Name(control));
            }
        }
        testing::Press_Key(GetFocus(), VK_TAB);
    }
    // Ten steps give ten entries, one per control in the order they stand; hosts_list, out of view
    // at this height, is not among them.
    EXPECT_EQ(order, (std::vector<std::string>{"Listbox_1", "Listbox_2", "LISTEN_IP",
                                               "UPSTREAM_DNS", "Control_button", "Check", "Apply",
                                               "Clean", "Start_Service", "Blog"}));

    // Enter presses the focused button; Esc reaches the window; Enter on a candidate row runs
    // its speed test as a double click does.
    SetFocus(Control_Of(Control::Check));
    testing::Press_Key(GetFocus(), VK_RETURN);
    // Esc pressed on the Check button reaches the window's escape handler.
    testing::Press_Key(GetFocus(), VK_ESCAPE);
    window.Add_Row(Control::Listbox_1, "192.0.2.1");
    window.Set_Row_Selected(Control::Listbox_1, 0, true);
    SetFocus(Control_Of(Control::Listbox_1));
    testing::Press_Key(GetFocus(), VK_RETURN);
    EXPECT_EQ(runs, (std::vector<std::string>{"check", "escape", "speed test"}));

    // The Menu key and Shift+F10 (the system's context-menu keys, WM_CONTEXTMENU without a
    // point), from any control: the menu opens at the middle of the menu button.
    RECT button{};
    GetWindowRect(Control_Of(Control::Control_button), &button);
    for (Control from : {Control::Check, Control::Listbox_2, Control::LISTEN_IP}) {
        opened.clear();
        HWND source = Control_Of(from);
        // An LPARAM of -1, both coordinates -1, is how WM_CONTEXTMENU marks a request from the
        // keyboard rather than the mouse.
        SendMessageW(source, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(source), -1);
        ASSERT_EQ(opened.size(), 1u) << Control_Name(from);
        EXPECT_EQ(opened[0].x, (button.left + button.right) / 2);
        EXPECT_EQ(opened[0].y, (button.top + button.bottom) / 2);
    }
    // The Menu key itself, through the message loop.
    opened.clear();
    SetFocus(Control_Of(Control::Apply));
    // Pressed as a key, the Menu key goes through the message loop, which turns it into
    // WM_CONTEXTMENU.
    testing::Press_Key(GetFocus(), VK_APPS);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].x, (button.left + button.right) / 2);

    // Space or Enter on the focused menu button.
    opened.clear();
    SetFocus(Control_Of(Control::Control_button));
    testing::Press_Key(GetFocus(), VK_RETURN);
    testing::Press_Key(GetFocus(), VK_SPACE);
    // Enter and Space each open the menu once.
    EXPECT_EQ(opened.size(), 2u);
}

TEST_F(MainWindowTest, MenuButtonShowsTheHoverPictureWhileThePointerMoves) {
    window.Show();
    HWND canvas = Control_Of(Control::Control_button);
    EXPECT_FALSE(window.Shows_Hover_Picture());
    // A single move is enough to show the hover picture.
    SendMessageW(canvas, WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
    EXPECT_TRUE(window.Shows_Hover_Picture());
    // Moving on keeps it; half a second after the last movement it rests.
    for (int step = 0; step < 8; ++step) {
        testing::Pump_For(100);
        // A move every 100 ms keeps the picture, since no gap reaches half a second.
        SendMessageW(canvas, WM_MOUSEMOVE, 0, MAKELPARAM(10 + step, 10));
        EXPECT_TRUE(window.Shows_Hover_Picture()) << step;
    }
    testing::Pump_For(350);
    // 350 ms after the last move it still shows; after 750 ms it has rested, past the half-second
    // limit.
    EXPECT_TRUE(window.Shows_Hover_Picture());
    testing::Pump_For(400);
    EXPECT_FALSE(window.Shows_Hover_Picture());
}

TEST_F(MainWindowTest, FirstActivationRunsOnceAndCloseTellsTheToolFirst) {
    int activations = 0;
    int closes = 0;
    window.Set_First_Activation([&] { ++activations; });
    window.Set_Close_Handler([&] {
        ++closes;
        EXPECT_TRUE(IsWindow(window.Handle()));  // told while the window still stands
    });
    // Only the first activation counts: the deactivation and the later click activation do not run
    // it again.
    SendMessageW(window.Handle(), WM_ACTIVATE, WA_ACTIVE, 0);
    SendMessageW(window.Handle(), WM_ACTIVATE, WA_INACTIVE, 0);
    SendMessageW(window.Handle(), WM_ACTIVATE, WA_CLICKACTIVE, 0);
    EXPECT_EQ(activations, 1);
    HWND handle = window.Handle();
    SendMessageW(handle, WM_CLOSE, 0, 0);
    EXPECT_EQ(closes, 1);
    // After WM_CLOSE the window is destroyed, and the handler ran once before that.
    EXPECT_FALSE(IsWindow(handle));
}

// Per-monitor DPI: at 150 % the whole form grows by half, with its font and icons.
TEST_F(MainWindowTest, LaysItselfOutAgainForTheMonitorsDpi) {
    window.Apply_Icon_Buttons();
    auto font_height = [&] {
        auto font =
            reinterpret_cast<HFONT>(SendMessageW(Control_Of(Control::Check), WM_GETFONT, 0, 0));
        LOGFONTW used{};
        GetObjectW(font, sizeof(used), &used);
        return std::abs(used.lfHeight);
    };
    const LONG font_96 = font_height();
    window.Apply_Dpi(144);
    EXPECT_EQ(Client_Size(window.Handle()).cx, 962);  // 641 * 1.5
    EXPECT_EQ(Client_Size(window.Handle()).cy, 582);  // 388 * 1.5
    const RECT check = Place_In_Parent(Control_Of(Control::Check));
    // Each value is the 96 DPI one times 1.5: 56 gives 84, 350 gives 525, 104 gives 156 and 32
    // gives 48.
    EXPECT_EQ(check.left, 84);
    EXPECT_EQ(check.top, 525);
    EXPECT_EQ(check.right - check.left, 156);
    EXPECT_EQ(check.bottom - check.top, 48);
    // 396 * 1.5 = 594.
    EXPECT_EQ(Place_In_Parent(Control_Of(Control::hosts_list)).top, 594);
    EXPECT_GT(font_height(), font_96);
    auto icon = reinterpret_cast<HICON>(
        SendMessageW(Control_Of(Control::Check), BM_GETIMAGE, IMAGE_ICON, 0));
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bitmap{};
    GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
    // The icon is rebuilt at 16 * 1.5 = 24 pixels, and the button stays converted.
    EXPECT_EQ(bitmap.bmWidth, 24);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    EXPECT_TRUE(ui_win32::Is_Icon_Button(Control_Of(Control::Check)));

    window.Set_Window_Height(632);
    EXPECT_EQ(Client_Size(window.Handle()).cy, 900);  // 600 * 1.5
    window.Apply_Dpi(96);
    EXPECT_EQ(Client_Size(window.Handle()).cx, 641);
    // Back at 96 DPI the tall height is kept: the client area is 600 tall, not 388.
    EXPECT_EQ(Client_Size(window.Handle()).cy, 600);
    EXPECT_EQ(font_height(), font_96);
}

// The remark reads on light, dark and high-contrast colours: plain text in the system's
// colour, the warning red wherever red stands out from the background, else the nearest colour
// that does.
TEST_F(MainWindowTest, RemarkColourReadsOnTheSystemsColours) {
    // With no colour set, the remark is drawn in the system's button text colour.
    EXPECT_EQ(window.Drawn_Text_Color(Control::Remark), GetSysColor(COLOR_BTNTEXT));
    window.Set_Text_Color(Control::Remark, 0xFF0000);
    const COLORREF drawn = window.Drawn_Text_Color(Control::Remark);
    EXPECT_GE(ui_win32::Contrast_Ratio(drawn, GetSysColor(COLOR_BTNFACE)),
              ui_win32::k_least_text_contrast);
    EXPECT_GT(GetRValue(drawn), GetGValue(drawn) + 40);
    window.Set_Text_Color(Control::Remark, std::nullopt);
    EXPECT_EQ(window.Drawn_Text_Color(Control::Remark), GetSysColor(COLOR_BTNTEXT));

    struct Case {
        const char* name;
        COLORREF background;
        COLORREF text;
        bool red_kept;
    };
    const COLORREF red = RGB(0xFF, 0, 0);
    // Light and dark backgrounds keep pure red; on grey and on red it does not stand out enough,
    // so another colour must meet the least contrast.
    const Case cases[] = {
        {"light", RGB(0xFF, 0xFF, 0xFF), RGB(0, 0, 0), true},
        {"dark", RGB(0x20, 0x20, 0x20), RGB(0xE8, 0xE8, 0xE8), true},
        {"grey", RGB(0x44, 0x44, 0x44), RGB(0xF0, 0xF0, 0xF0), false},
        {"high contrast red on red", RGB(0xFF, 0x00, 0x00), RGB(0xFF, 0xFF, 0xFF), false},
    };
    for (const Case& each : cases) {
        // Readable_Color takes the wanted colour, the background and the plain text colour.
        const COLORREF color = ui_win32::Readable_Color(red, each.background, each.text);
        if (each.red_kept) {
            EXPECT_EQ(color, red) << each.name;
        } else {
            EXPECT_GE(ui_win32::Contrast_Ratio(color, each.background),
                      ui_win32::k_least_text_contrast)
                << each.name;
        }
    }
}

}  // namespace
}  // namespace velkor
