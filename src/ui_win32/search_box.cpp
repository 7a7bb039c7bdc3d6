// The search window's form, texts, list, keyword search and choice.
#include "ui_win32/search_box.h"

#include <commctrl.h>

#include <algorithm>

#include "catalogue/rule_catalogue.h"
#include "catalogue/rule_search.h"
#include "text/interface_language.h"
#include "text/text_rules.h"
#include "ui_win32/dpi.h"
#include "ui_win32/icon_button.h"
#include "ui_win32/message_loop.h"
#include "ui_win32/pictures.h"
#include "ui_win32/report_list.h"
#include "ui_win32/resource_ids.h"

namespace velkor {
namespace {

using namespace ui_win32;

constexpr wchar_t k_class_name[] = L"Velkor_Search_box";
constexpr DWORD k_style =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
// Client-area sizes of the form, and frames as the main window takes them.
constexpr int k_client_width = 589 - 8;
// With the header's k_width of 589 and k_height of 403, these give a client area of 581 by 371 at
// the layout dpi.
constexpr int k_client_height = 403 - 32;

// These columns must stay in the order of the titles given in the constructor. k_column_key is
// filled only by Search. k_column_extra holds text that is searched but never shown.
enum Column { k_column_name = 0, k_column_group, k_column_id, k_column_key, k_column_extra };
constexpr int k_search_text_id = 200;
constexpr int k_search_id = 201;
constexpr int k_return_id = 202;
constexpr int k_list_id = 203;

// The icon is 16 pixels scaled to the dpi, so 24 at 144 dpi. A picture that fails to decode yields
// a null icon, and the button then shows no image.
Unique_Icon Button_Icon(int resource, UINT dpi) {
    const int size = Scale(16, dpi);
    std::optional<Picture> picture =
        Decode_Picture(Resource_Bytes(resource), size, size, Icon_Scaling(16, size));
    return picture ? Create_Icon(*picture) : nullptr;
}

}  // namespace

Win32_Search_Box::Win32_Search_Box(Ini_Text& catalogue, std::string language_code,
                                   Wait_Service& wait, Hooks hooks)
    : catalogue_(catalogue),
      language_code_(std::move(language_code)),
      wait_(wait),
      hooks_(std::move(hooks)) {
    const bool english = language_code_ == k_language_english;
    // The window is sized for k_layout_dpi here; Apply_Dpi below resizes it for the dpi it
    // actually lands on.
    const SIZE outer = Outer_Size(k_client_width, k_client_height, k_style, 0, k_layout_dpi);
    Create_Window({k_class_name},
                  english ? L"Velkor Hosts Editor - Search - Please enter the keywords and "
                            L"click the search button"
                          : L"Velkor Hosts Editor - 搜索 - 请输入关键词并点击搜索按钮",
                  k_style, WS_EX_CONTROLPARENT, CW_USEDEFAULT, CW_USEDEFAULT, outer.cx, outer.cy,
                  nullptr);
    search_text_ = Create_Control(Handle(), WC_EDITW, L"", WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL,
                                  WS_EX_CLIENTEDGE, k_search_text_id);
    search_ = Create_Control(Handle(), WC_BUTTONW, english ? L"Search" : L"搜索",
                             WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, k_search_id);
    return_ = Create_Control(Handle(), WC_BUTTONW, english ? L"Return" : L"返回",
                             WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, k_return_id);
    list_ = Create_Report_List(
        Handle(), k_list_id,
        {english ? "Rules name - Double-click to select a rule" : "规则名称 - 双击选择规则!",
         english ? "Rules Group" : "所属类别", "ID", "num", "remarks"},
        false);
    // Create_Report_List leaves out WS_VISIBLE, so SW_SHOWNA shows the list inside the
    // still-hidden window without activating anything.
    ShowWindow(list_, SW_SHOWNA);
    Apply_Dpi(Window_Dpi(Handle()));
    // In the middle of the primary monitor's work area.
    RECT outer_now{};
    GetWindowRect(Handle(), &outer_now);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& area = monitor.rcWork;
    // Example: a work area of 1920 by 1040 at the origin and a window of 600 by 420 give the
    // position (660, 310).
    SetWindowPos(Handle(), nullptr,
                 area.left + (area.right - area.left - (outer_now.right - outer_now.left)) / 2,
                 area.top + (area.bottom - area.top - (outer_now.bottom - outer_now.top)) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ui_win32::Apply_Icon_Buttons(Handle());
    // Use_Dialog_Keys is undone by Stop_Dialog_Keys, which runs on WM_DESTROY and in the
    // destructor while the handle still exists.
    Use_Dialog_Keys(Handle());
}

Win32_Search_Box::~Win32_Search_Box() {
    if (Handle() != nullptr) {
        Stop_Dialog_Keys(Handle());
    }
}

// Rebuilds everything that depends on the dpi: the font, the layout, the column widths and all the
// icons. The window is resized last and keeps its position. Both the constructor and WM_DPICHANGED
// call this.
void Win32_Search_Box::Apply_Dpi(UINT dpi) {
    dpi_ = dpi;
    font_.reset(Create_Message_Font(dpi));
    for (HWND control : {search_text_, search_, return_, list_}) {
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
    }
    // The keyword box as tall as its font needs, in the middle of the form's band.
    const int edit_height = Line_Height(search_text_, font_.get()) + Scale(8, dpi);
    const int band = Scale(31, dpi);
    // Example at 96 dpi: a 16-pixel line gives a 24-pixel box at y = 8 + (31 - 24) / 2 = 11, level
    // with the middle of the 32-pixel buttons at y = 8.
    SetWindowPos(search_text_, nullptr, Scale(9, dpi), Scale(8, dpi) + (band - edit_height) / 2,
                 Scale(320, dpi), edit_height, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(search_, nullptr, Scale(344, dpi), Scale(8, dpi), Scale(104, dpi), Scale(32, dpi),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(return_, nullptr, Scale(464, dpi), Scale(8, dpi), Scale(104, dpi), Scale(32, dpi),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(list_, nullptr, Scale(8, dpi), Scale(48, dpi), Scale(568, dpi), Scale(320, dpi),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // The id, the sort key and the extra search text are carried but never shown.
    const int widths[] = {300, 240, 0, 0, 0};
    // The widths are layout pixels, scaled per column. A width of zero stays zero at any dpi, and
    // together with the HDN_ITEMCHANGING check this keeps the last three columns hidden.
    for (int column = 0; column < 5; ++column) {
        SendMessageW(list_, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column),
                     Scale(widths[column], dpi));
    }
    search_icon_ = Button_Icon(VELKOR_IDR_MENU_SEARCH, dpi);
    return_icon_ = Button_Icon(VELKOR_IDR_MENU_EXIT, dpi);
    SendMessageW(search_, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(search_icon_.get()));
    SendMessageW(return_, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(return_icon_.get()));
    small_icon_.reset(Load_Program_Icon(false, dpi));
    large_icon_.reset(Load_Program_Icon(true, dpi));
    SendMessageW(Handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon_.get()));
    SendMessageW(Handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(large_icon_.get()));
    const SIZE outer =
        Outer_Size(Scale(k_client_width, dpi), Scale(k_client_height, dpi), k_style, 0, dpi);
    SetWindowPos(Handle(), nullptr, 0, 0, outer.cx, outer.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32_Search_Box::Show() {
    ShowWindow(Handle(), SW_SHOW);
    SetForegroundWindow(Handle());
    // The keyword box takes the focus, so typing starts a keyword at once.
    SetFocus(search_text_);
}

void Win32_Search_Box::Fill() {
    const Search_Rows found = Rule_Search_Rows(catalogue_, language_code_ == k_language_english);
    // Redraw is held off while the rows go in, so the list does not repaint as each row is added.
    // The key column stays empty until the first Search.
    SendMessageW(list_, WM_SETREDRAW, FALSE, 0);
    for (const Search_Row& row : found.rows) {
        const int index = Add_Row(list_, row.name);
        Set_Cell(list_, index, k_column_group, row.group);
        Set_Cell(list_, index, k_column_id, row.id);
        Set_Cell(list_, index, k_column_extra, row.extra);
    }
    SendMessageW(list_, WM_SETREDRAW, TRUE, 0);
}

void Win32_Search_Box::Search() {
    // Waiting events run before the search. Any of them may destroy this window, and then its
    // controls no longer exist.
    wait_.Process_Events();
    if (!Is_Open()) {
        return;  // closed while the events ran
    }
    const std::string keyword = Window_Text(search_text_);
    // An empty keyword clears the selection and gives every row the same key, so the stable sort
    // keeps the current order.
    if (keyword.empty()) {
        Clear_Selection(list_);
    }
    const int count = Row_Count(list_);
    for (int row = 0; row < count; ++row) {
        // Every row first gets the non-match key, so matches from an earlier search do not stay
        // marked.
        Set_Cell(list_, row, k_column_key, std::string(k_search_other_key));
        if (keyword.empty()) {
            continue;
        }
        // The id is left empty in these texts, so a keyword never matches a rule by its id.
        const Search_Row texts{Cell(list_, row, k_column_name), Cell(list_, row, k_column_group),
                               std::string(), Cell(list_, row, k_column_extra)};
        const bool match = Matches_Keyword(texts, keyword);
        // Each row's selection follows its match, so earlier selections of rows that do not match
        // are dropped. Each match takes the focus in turn, so the last matching row ends up
        // focused.
        Set_Row_Selected(list_, row, match);
        if (match) {
            Set_Cell(list_, row, k_column_key, std::string(k_search_match_key));
        }
    }
    // Matches ("1") before the rest ("999"); the selection moves with the rows.
    Sort_Rows(list_, k_column_key,
              [](const std::string& a, const std::string& b) { return Compare_Delay(a, b) < 0; });
    // After the sort, the lowest selected row is the first match, and it is scrolled into view.
    if (const int first = Selected_Row(list_); first >= 0) {
        SendMessageW(list_, LVM_ENSUREVISIBLE, static_cast<WPARAM>(first), FALSE);
    }
}

void Win32_Search_Box::Choose_Selected() {
    const int chosen = Selected_Row(list_);
    const std::string id = chosen >= 0 ? Cell(list_, chosen, k_column_id) : std::string();
    // With no selection, an empty id or "0", nothing is chosen and the window stays open.
    if (id.empty() || id == "0") {
        return;
    }
    // The main window shows before this one hides, so the tool always has a visible window.
    if (hooks_.show_main_window) {
        hooks_.show_main_window();
    }
    ShowWindow(Handle(), SW_HIDE);
    // choose runs while the window is hidden but not yet destroyed. Close_Window then destroys it,
    // and Is_Open becomes false.
    if (hooks_.choose) {
        hooks_.choose(Id_Number(id));
    }
    Close_Window();
}

void Win32_Search_Box::Return() {
    if (hooks_.show_main_window) {
        hooks_.show_main_window();
    }
    ShowWindow(Handle(), SW_HIDE);
    Close_Window();
}

void Win32_Search_Box::Close_Window() {
    if (Handle() != nullptr) {
        DestroyWindow(Handle());
    }
}

LRESULT Win32_Search_Box::Handle_Message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_COMMAND: {
            const int id = LOWORD(wparam);
            if (id == IDCANCEL) {
                Return();  // Esc
            } else if (id == IDOK) {
                // Enter: in the list it chooses, elsewhere it searches.
                if (GetFocus() == list_) {
                    Choose_Selected();
                } else {
                    Search();
                }
            } else if (id == k_search_id && ui_win32::Is_Click(HIWORD(wparam))) {
                Search();
            } else if (id == k_return_id && ui_win32::Is_Click(HIWORD(wparam))) {
                Return();
            }
            return 0;
        }
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lparam);
            // LVN_ITEMACTIVATE comes when a row is activated, such as by a double-click, and
            // chooses that row.
            if (header->hwndFrom == list_ && header->code == LVN_ITEMACTIVATE) {
                Choose_Selected();
                return 0;
            }
            // The carried columns stay out of sight: their width cannot change.
            if (header->code == HDN_ITEMCHANGINGW || header->code == HDN_ITEMCHANGINGA) {
                const auto* change = reinterpret_cast<const NMHEADERW*>(lparam);
                // Example: dragging the ID column (index 2) to 50 pixels is refused by returning
                // TRUE. A change to width 0, or any change to the name and group columns, goes
                // through.
                if (change->iItem >= k_column_id && change->pitem != nullptr &&
                    (change->pitem->mask & HDI_WIDTH) != 0 && change->pitem->cxy != 0) {
                    return TRUE;
                }
            }
            return 0;
        }
        case DM_GETDEFID:
            // Enter presses the focused button; elsewhere it is IDOK.
            if (GetFocus() == search_ || GetFocus() == return_) {
                // DC_HASDEFID marks the focused button as the default, so Enter presses it instead
                // of sending IDOK.
                return MAKELRESULT(GetDlgCtrlID(GetFocus()), DC_HASDEFID);
            }
            return 0;
        case WM_DPICHANGED: {
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            // HIWORD of wParam is the new vertical dpi. Apply_Dpi sets the size itself, so only
            // the top-left corner of the suggested rectangle is used.
            Apply_Dpi(HIWORD(wparam));
            SetWindowPos(Handle(), nullptr, suggested->left, suggested->top, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_CLOSE:
            // Shown before this window goes, so the tool never stands without a visible window.
            if (hooks_.show_main_window) {
                hooks_.show_main_window();
            }
            Close_Window();
            return 0;
        case WM_DESTROY:
            // The handle is still valid here, so the dialog-key handling is released before the
            // window is gone.
            Stop_Dialog_Keys(Handle());
            return 0;
        default:
            break;
    }
    return Window_Base::Handle_Message(message, wparam, lparam);
}

}  // namespace velkor
