// The main window's form, its view operations for the modules, and its events.
#include "ui_win32/main_window.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>

#include "platform/win32/wide_text.h"
#include "ui_win32/dpi.h"
#include "ui_win32/icon_button.h"
#include "ui_win32/message_loop.h"
#include "ui_win32/readable_color.h"
#include "ui_win32/report_list.h"
#include "ui_win32/resource_ids.h"

namespace velkor {
namespace {

using namespace ui_win32;

// Name of the window class that Create_Window registers and uses for the main window.
constexpr wchar_t k_class_name[] = L"Velkor_Consoles_DNS_Main";
// Without WS_CLIPCHILDREN: the window's background shows through the tips frame.
constexpr DWORD k_style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
// Timer id for the menu button's hover picture; when it fires, the picture at rest comes back.
constexpr UINT_PTR k_hover_timer = 1;
// A choice in an address list, told once its notifications are in (wparam: 0 LISTEN_IP, 1
// UPSTREAM_DNS).
constexpr UINT k_combo_picked_message = WM_APP + 1;
// Tab stops in hosts_list's rows, in layout pixels.
constexpr int k_hosts_tab_stop = 80;

// Places of the controls in the client area, in layout pixels: x, y, width, height.
struct Place {
    // The control this entry places, its child window id (found by Place_Of for id_of and for
    // DM_GETDEFID) and its rectangle in layout pixels, which Scale turns into pixels at the
    // window's DPI.
    Control control;
    int id;
    int x, y, width, height;
};
// Create_Controls takes each child's id from this table through id_of, which dereferences
// Place_Of's result, so each control it creates needs an entry here. Lay_Out positions the entries
// in table order.
constexpr Place k_places[] = {
    {Control::Listbox_1, 100, 5, 6, 355, 274},
    {Control::Listbox_2, 101, 366, 6, 272, 202},
    {Control::IMG_1, 102, 366, 213, 272, 92},
    {Control::Speedtest_Tips_Label, 103, 7, 254, 351, 24},
    {Control::LISTEN_IP, 104, 5, 285, 155, 20},
    {Control::UPSTREAM_DNS, 105, 176, 285, 184, 20},
    {Control::Progress_Bar, 106, 5, 304, 632, 8},
    {Control::Tips_box, 107, 6, 308, 633, 36},
    // 9, 12 inside Tips_box.
    {Control::Remark, 108, 15, 320, 617, 22},
    {Control::Control_button, 109, 8, 346, 38, 40},
    {Control::Check, 110, 56, 350, 104, 32},
    {Control::Apply, 111, 173, 350, 104, 32},
    {Control::Clean, 112, 290, 350, 104, 32},
    {Control::Start_Service, 113, 407, 350, 104, 32},
    {Control::Blog, 114, 524, 350, 104, 32},
    {Control::hosts_list, 115, 5, 396, 635, 200},
    {Control::Listbox_3, 116, 709, 7, 232, 328},
};

// Linear search; a control with no entry gives null.
const Place* Place_Of(Control control) {
    for (const Place& place : k_places) {
        if (place.control == control) {
            return &place;
        }
    }
    return nullptr;
}

// Column widths in layout pixels; the last column of each list takes the rest of its width.
struct Columns {
    Control list;
    std::vector<int> widths;
};
// Only the leading columns have fixed widths; Fit_Last_Column sizes the last column. Listbox_1's
// three columns get 115, 125 and the rest; Listbox_3's two get 100 and the rest; the one-column
// lists are all rest.
const Columns k_columns[] = {
    // The delay column also carries a sampled check's spread, losses and speed.
    {Control::Listbox_1, {115, 125}},
    {Control::Listbox_2, {}},
    {Control::hosts_list, {}},
    {Control::Listbox_3, {100}},
};

struct Button_Icon {
    Control button;
    int resource;
};
// Resource icons that Load_Button_Icons decodes onto these buttons each time the DPI is applied.
constexpr Button_Icon k_button_icons[] = {
    {Control::Check, VELKOR_IDR_ICON_CHECK},
    {Control::Apply, VELKOR_IDR_ICON_APPLY},
    {Control::Clean, VELKOR_IDR_ICON_CLEAN},
    {Control::Start_Service, VELKOR_IDR_ICON_START_SERVICE},
    {Control::Blog, VELKOR_IDR_ICON_BLOG},
};

// The controls that list operations serve; for any other control List_Of returns null and the list
// calls do nothing, or return -1, 0 or an empty string.
bool Is_List(Control control) {
    return control == Control::Listbox_1 || control == Control::Listbox_2 ||
           control == Control::Listbox_3 || control == Control::hosts_list;
}

// The two address lists; Combo_Of returns null for any other control, so item calls on it do
// nothing.
bool Is_Combo(Control control) {
    return control == Control::LISTEN_IP || control == Control::UPSTREAM_DNS;
}

// The controls whose text Set_Text writes and Text reads; for any other control Set_Text does
// nothing and Text returns an empty string.
bool Has_Text(Control control) {
    switch (control) {
        case Control::Speedtest_Tips_Label:
        case Control::Remark:
        case Control::Tips_box:
        case Control::Check:
        case Control::Apply:
        case Control::Clean:
        case Control::Start_Service:
        case Control::Blog:
            return true;
        default:
            return false;
    }
}

// 0xRRGGBB as a COLORREF.
COLORREF From_Rgb(std::uint32_t rgb) {
    // The top byte is dropped and the bytes are reordered for RGB: 0x336699 gives red 0x33, green
    // 0x66 and blue 0x99.
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

}  // namespace

// The process-check timer forwards each tick to the handler set later through
// Set_Service_Handlers; until then its ticks do nothing. The window is created at the layout size,
// the controls are added, and Apply_Dpi then scales everything to the DPI the window actually has.
Win32_Main_Window::Win32_Main_Window(Address_Opener& opener, Addresses addresses)
    : opener_(opener), addresses_(std::move(addresses)), process_check_timer_([this] {
          if (service_handlers_.process_check_tick) {
              service_handlers_.process_check_tick();
          }
      }) {
    // The frame for the short height is computed at the layout DPI; Resize_To_Height later sets
    // the size for the real DPI and the chosen height.
    const SIZE outer = Outer_Size(k_width - k_frame_width, k_short_height - k_frame_height, k_style,
                                  0, k_layout_dpi);
    Create_Window({k_class_name}, L"Velkor Vururure DNS", k_style, WS_EX_CONTROLPARENT, 50, 50,
                  outer.cx, outer.cy, nullptr);
    Create_Controls();
    Apply_Dpi(Window_Dpi(Handle()));
    // Dialog keys (Tab, Enter, Esc) are turned on here and turned off in WM_DESTROY, or in the
    // destructor while the window still exists.
    Use_Dialog_Keys(Handle());
}

Win32_Main_Window::~Win32_Main_Window() {
    if (Handle() != nullptr) {
        Stop_Dialog_Keys(Handle());
    }
}

void Win32_Main_Window::Create_Controls() {
    HWND window = Handle();
    // Dereferences Place_Of's result, so each control created below needs an entry in k_places.
    const auto id_of = [](Control control) { return Place_Of(control)->id; };
    // Children clip their siblings because some of them overlap: the tip, the remark and the
    // progress bar lie over other controls.
    const DWORD child = WS_CLIPSIBLINGS;

    controls_[Control::Listbox_1] = Create_Report_List(window, id_of(Control::Listbox_1),
                                                       {"IP地址", "地理位置", "延迟(ms)"}, true);
    controls_[Control::Listbox_2] =
        Create_Report_List(window, id_of(Control::Listbox_2), {"当前规则涉及域名"}, true);

    // A click on the banner opens the address that banner_click returns at that moment; with no
    // callback, or an empty address, nothing opens.
    img_1_ = std::make_unique<Picture_Control>(
        window, id_of(Control::IMG_1), Picture_Control::Events{.left_released = [this] {
            const std::string address =
                addresses_.banner_click ? addresses_.banner_click() : std::string();
            if (!address.empty()) {
                opener_.Open(address);
            }
        }});
    img_1_->Set_Picture(Resource_Bytes(VELKOR_IDR_BANNER_DEFAULT));
    controls_[Control::IMG_1] = img_1_->Handle();

    controls_[Control::Speedtest_Tips_Label] =
        Create_Control(window, L"STATIC", L"The rule can double-click the IP for speedtest",
                       child | SS_LEFT | SS_NOPREFIX, 0, id_of(Control::Speedtest_Tips_Label));
    for (Control combo : {Control::LISTEN_IP, Control::UPSTREAM_DNS}) {
        controls_[combo] = Create_Control(
            window, WC_COMBOBOXW, L"",
            child | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_HASSTRINGS, 0,
            id_of(combo));
    }
    controls_[Control::Progress_Bar] =
        Create_Control(window, PROGRESS_CLASSW, L"", child, 0, id_of(Control::Progress_Bar));
    // The bar starts hidden with a range of 0 to 100; Set_Progress sets the range again on each
    // update.
    SendMessageW(controls_[Control::Progress_Bar], PBM_SETRANGE32, 0, 100);
    controls_[Control::Tips_box] = Create_Control(
        window, WC_BUTTONW, L"Tips", child | WS_VISIBLE | BS_GROUPBOX, 0, id_of(Control::Tips_box));
    controls_[Control::Remark] = Create_Control(
        window, L"STATIC", L"Velkor Vururure DNS | Ver: 1.5",
        child | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_CENTERIMAGE | SS_ENDELLIPSIS, 0,
        id_of(Control::Remark));

    // The menu button: a press opens the menu at the screen position the pointer had when the
    // message was posted (GetMessagePos), keyboard activation opens it at the button's centre, and
    // pointer movement shows the hover picture.
    control_button_ = std::make_unique<Picture_Control>(
        window, id_of(Control::Control_button),
        Picture_Control::Events{
            .left_pressed =
                [this] {
                    const DWORD at = GetMessagePos();
                    Open_Menu({GET_X_LPARAM(at), GET_Y_LPARAM(at)});
                },
            .mouse_moved =
                [this] {
                    // Every move restarts the timer with the same id, so the picture at rest
                    // returns only k_hover_hold_ms after the last move.
                    Show_Control_Button_Picture(true);
                    // Back to rest once the pointer has been still (or away) for the hold time.
                    SetTimer(Handle(), k_hover_timer, k_hover_hold_ms, nullptr);
                },
            .activated =
                [this] {
                    RECT button{};
                    GetWindowRect(control_button_->Handle(), &button);
                    Open_Menu({(button.left + button.right) / 2, (button.top + button.bottom) / 2});
                }});
    controls_[Control::Control_button] = control_button_->Handle();
    Show_Control_Button_Picture(false);
    // SW_SHOWNA shows the button without activating it.
    ShowWindow(control_button_->Handle(), SW_SHOWNA);

    const std::pair<Control, const wchar_t*> buttons[] = {
        {Control::Check, L"检测延迟"},  {Control::Apply, L"应用选中IP"},
        {Control::Clean, L"清除hosts"}, {Control::Start_Service, L"启动DNS服务"},
        {Control::Blog, L"关于/更新"},
    };
    // These start as plain push buttons; Apply_Icon_Buttons later turns them into drawn icon
    // buttons once Load_Button_Icons has given them icons.
    for (const auto& [button, caption] : buttons) {
        controls_[button] =
            Create_Control(window, WC_BUTTONW, caption,
                           child | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, id_of(button));
    }
    controls_[Control::hosts_list] =
        Create_Report_List(window, id_of(Control::hosts_list), {"当前已生效规则"}, true);
    // The country names behind the location column: a list that is never shown.
    controls_[Control::Listbox_3] =
        Create_Report_List(window, id_of(Control::Listbox_3), {"", ""}, true);

    // Listbox_3 is not among these, so it stays hidden; Set_Visible also refuses to show it.
    for (Control list : {Control::Listbox_1, Control::Listbox_2, Control::hosts_list}) {
        ShowWindow(controls_[list], SW_SHOWNA);
    }
    // The tip, the remark and the progress bar lie over the candidate list and the tips frame.
    for (Control over : {Control::Remark, Control::Speedtest_Tips_Label, Control::Progress_Bar}) {
        // Moving them to the top of the Z order, together with WS_CLIPSIBLINGS, makes them draw
        // over the controls they overlap rather than under them.
        SetWindowPos(controls_[over], HWND_TOP, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
}

// Redoes everything that depends on DPI, in this order: the font, positions and column widths,
// button icons, program icons and window size, then a full repaint. It runs at construction, on
// WM_DPICHANGED and when the message font changes.
void Win32_Main_Window::Apply_Dpi(UINT dpi) {
    dpi_ = dpi;
    font_.reset(Create_Message_Font(dpi));
    for (const auto& [control, window] : controls_) {
        // The font is sent without a redraw (FALSE); the InvalidateRect at the end repaints
        // everything once.
        SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
    }
    Lay_Out();
    Load_Button_Icons();
    // The window keeps its icons as owned members, so each icon lives as long as the window shows
    // it and the old one is released when it is replaced.
    small_icon_.reset(Load_Program_Icon(false, dpi));
    large_icon_.reset(Load_Program_Icon(true, dpi));
    SendMessageW(Handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon_.get()));
    SendMessageW(Handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(large_icon_.get()));
    Resize_To_Height();
    InvalidateRect(Handle(), nullptr, TRUE);
}

// Each control goes to its scaled rectangle, and then the fixed column widths are scaled and the
// last columns refitted.
void Win32_Main_Window::Lay_Out() {
    for (const Place& place : k_places) {
        HWND control = controls_[place.control];
        int height = Scale(place.height, dpi_);
        if (Is_Combo(place.control)) {
            // The selection field as tall as the form's box, or as the font needs; the height
            // given to the window is the dropped-down list's.
            const int field =
                std::max(Scale(place.height, dpi_) - 6, Line_Height(control, font_.get()));
            // An index of -1 sets the height of the selection field itself rather than of the
            // items in the list.
            SendMessageW(control, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field);
            // A combo box window's height is the height of its open list, so it gets 200 layout
            // pixels whatever its box height is.
            height = Scale(200, dpi_);
        }
        SetWindowPos(control, nullptr, Scale(place.x, dpi_), Scale(place.y, dpi_),
                     Scale(place.width, dpi_), height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    for (const Columns& columns : k_columns) {
        HWND list = controls_[columns.list];
        for (std::size_t column = 0; column < columns.widths.size(); ++column) {
            SendMessageW(list, LVM_SETCOLUMNWIDTH, column, Scale(columns.widths[column], dpi_));
        }
        Fit_Last_Column(list);
    }
}

// The last column gets the client width minus the other columns, but at least 40 layout pixels: a
// client of 355 with other columns of 240 gives 115. It runs after each change to the rows, since
// a vertical scroll bar appearing or going changes the client width.
void Win32_Main_Window::Fit_Last_Column(HWND list) {
    const int count = Column_Count(list);
    if (count == 0) {
        return;
    }
    RECT client{};
    GetClientRect(list, &client);
    int others = 0;
    for (int column = 0; column + 1 < count; ++column) {
        others += static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, column, 0));
    }
    const int rest = std::max<int>(client.right - others, Scale(40, dpi_));
    // The width message is sent only when the width actually changes.
    if (SendMessageW(list, LVM_GETCOLUMNWIDTH, count - 1, 0) != rest) {
        SendMessageW(list, LVM_SETCOLUMNWIDTH, count - 1, rest);
    }
}

void Win32_Main_Window::Load_Button_Icons() {
    // Icons are 16 layout pixels square, scaled to the DPI.
    const int size = Scale(16, dpi_);
    for (const Button_Icon& each : k_button_icons) {
        std::optional<Picture> picture =
            Decode_Picture(Resource_Bytes(each.resource), size, size, Icon_Scaling(16, size));
        // A resource that fails to decode gives a null icon, and the button then shows no icon.
        Unique_Icon icon = picture ? Create_Icon(*picture) : nullptr;
        SendMessageW(controls_[each.button], BM_SETIMAGE, IMAGE_ICON,
                     reinterpret_cast<LPARAM>(icon.get()));
        // The old icon is released only after BM_SETIMAGE has given the button the new one, so the
        // button never holds an icon that has been destroyed.
        button_icons_[each.button] = std::move(icon);  // the one shown before goes now
    }
}

void Win32_Main_Window::Show_Control_Button_Picture(bool hover) {
    // hover_shown_ records which of the two pictures is up; UpdateWindow repaints the button at
    // once rather than waiting for the next paint.
    hover_shown_ = hover;
    control_button_->Set_Picture(
        Resource_Bytes(hover ? VELKOR_IDR_CONTROL_BUTTON_HOVER : VELKOR_IDR_CONTROL_BUTTON_REST));
    UpdateWindow(control_button_->Handle());
}

HWND Win32_Main_Window::Control_Window(Control control) const {
    // Uses find rather than operator[], so the method stays const and an unknown control gives
    // null.
    auto found = controls_.find(control);
    return found == controls_.end() ? nullptr : found->second;
}

HWND Win32_Main_Window::List_Of(Control control) const {
    return Is_List(control) ? Control_Window(control) : nullptr;
}

HWND Win32_Main_Window::Combo_Of(Control control) const {
    return Is_Combo(control) ? Control_Window(control) : nullptr;
}

void Win32_Main_Window::Show() {
    ShowWindow(Handle(), SW_SHOW);
    UpdateWindow(Handle());
}

void Win32_Main_Window::Restore() {
    // A minimised window is restored; otherwise it is only shown. Either way it is then brought to
    // the front.
    ShowWindow(Handle(), IsIconic(Handle()) ? SW_RESTORE : SW_SHOW);
    Bring_To_Front();
}

void Win32_Main_Window::Open_Menu(POINT screen) {
    // The menu opens only through the open_menu_ callback; while it is unset, every request does
    // nothing.
    if (open_menu_) {
        open_menu_(screen);
    }
}

// Returns true when the message is taken here and false to let the default handling run; a
// position of -1 means the request came from the keyboard.
bool Win32_Main_Window::On_Context_Menu(HWND source, LPARAM position) {
    if (position == -1) {
        // The Menu key or Shift+F10: the menu opens at the menu button.
        RECT button{};
        GetWindowRect(control_button_->Handle(), &button);
        Open_Menu({(button.left + button.right) / 2, (button.top + button.bottom) / 2});
        return true;
    }
    const POINT at{GET_X_LPARAM(position), GET_Y_LPARAM(position)};
    // A right click on the main window itself opens the menu only over the client area; over the
    // title bar or the frame it goes on to the default handling.
    if (source == Handle()) {
        // The title bar's own menu stays the system's way to it.
        if (SendMessageW(Handle(), WM_NCHITTEST, 0, position) != HTCLIENT) {
            return false;
        }
        Open_Menu(at);
        return true;
    }
    // The two upper lists (rows and headers) and the menu button; not the buttons, the combo
    // boxes, the picture or hosts_list.
    for (Control control : {Control::Listbox_1, Control::Listbox_2}) {
        HWND list = controls_[control];
        if (source == list || source == ListView_GetHeader(list)) {
            Open_Menu(at);
            return true;
        }
    }
    // Any other child's request is taken without a menu: returning true keeps it from going to the
    // default handling.
    if (source == control_button_->Handle()) {
        Open_Menu(at);
    }
    return true;
}

void Win32_Main_Window::Combo_Picked(Control combo) {
    const int index = Current_Index(combo);
    const auto& picked = combo == Control::LISTEN_IP ? service_handlers_.listen_ip_picked
                                                     : service_handlers_.upstream_dns_picked;
    // An index of -1 (nothing chosen) is not passed on.
    if (picked && index >= 0) {
        picked(index);
    }
}

void Win32_Main_Window::On_Command(int id, int code, HWND control) {
    // IDCANCEL comes from Esc through the dialog keys and goes only to the escape handler.
    if (id == IDCANCEL) {
        if (escape_handler_) {
            escape_handler_();
        }
        return;
    }
    if (id == IDOK && control == nullptr) {
        // Enter on a row: the same as a double click on it.
        HWND focus = GetFocus();
        // A row counts only if one is selected and a handler is set; otherwise Enter does nothing.
        if (focus == controls_[Control::Listbox_1] && ui_win32::Selected_Row(focus) >= 0 &&
            listbox_1_double_click_handler_) {
            listbox_1_double_click_handler_();
        } else if (focus == controls_[Control::hosts_list] && ui_win32::Selected_Row(focus) >= 0 &&
                   active_rules_handlers_.delete_selected_rule) {
            active_rules_handlers_.delete_selected_rule();
        }
        return;
    }
    const auto run = [](const std::function<void()>& handler) {
        if (handler) {
            handler();
        }
    };
    // Clicks on the five command buttons. Blog opens the about page directly instead of calling a
    // handler, and a click on any other control ends here too.
    if (ui_win32::Is_Click(static_cast<WORD>(code))) {
        if (control == controls_[Control::Check]) {
            run(check_handler_);
        } else if (control == controls_[Control::Apply]) {
            run(active_rules_handlers_.apply);
        } else if (control == controls_[Control::Clean]) {
            run(active_rules_handlers_.clean);
        } else if (control == controls_[Control::Start_Service]) {
            run(service_handlers_.start_service_clicked);
        } else if (control == controls_[Control::Blog]) {
            opener_.Open(addresses_.about_page);
        }
        return;
    }
    for (Control combo : {Control::LISTEN_IP, Control::UPSTREAM_DNS}) {
        if (control != controls_[combo]) {
            continue;
        }
        // Just before LISTEN_IP opens its list, the handler can refill its items.
        if (code == CBN_DROPDOWN && combo == Control::LISTEN_IP) {
            run(service_handlers_.listen_ip_about_to_open);
        } else if (code == CBN_SELENDOK ||
                   (code == CBN_SELCHANGE && !SendMessageW(control, CB_GETDROPPEDSTATE, 0, 0))) {
            // Chosen in the dropped list, or moved to with the arrow keys on the closed box.
            // The box may tell both of one choice: it is told once, when they are in.
            const unsigned bit = combo == Control::LISTEN_IP ? 0 : 1;
            // There is one pending bit per combo: the first notification of a choice posts the
            // message, and later ones find the bit set and post nothing. The handler clears the
            // bit, so it runs once, after all the notifications, and reads the final selection.
            if ((pending_picks_ & (1u << bit)) == 0) {
                pending_picks_ |= 1u << bit;
                PostMessageW(Handle(), k_combo_picked_message, bit, 0);
            }
        }
    }
}

LRESULT Win32_Main_Window::On_Notify(const NMHDR& header) {
    // For hosts_list the custom-draw result goes back to the list view; every other notification
    // returns 0.
    if (header.code == NM_CUSTOMDRAW && header.hwndFrom == controls_[Control::hosts_list]) {
        // Hosts lines hold tabs between address, domain and rule name.
        return Draw_Rows_With_Tabs(reinterpret_cast<const NMLVCUSTOMDRAW&>(header),
                                   Scale(k_hosts_tab_stop, dpi_));
    }
    // LVN_ITEMACTIVATE covers a double click, or Enter, on a row, and runs the same handlers as
    // the IDOK path in On_Command.
    if (header.code == LVN_ITEMACTIVATE) {
        if (header.hwndFrom == controls_[Control::Listbox_1] && listbox_1_double_click_handler_) {
            listbox_1_double_click_handler_();
        } else if (header.hwndFrom == controls_[Control::hosts_list] &&
                   active_rules_handlers_.delete_selected_rule) {
            active_rules_handlers_.delete_selected_rule();
        }
    }
    return 0;
}

// A control with no colour set, or one reset to nullopt, uses the system text colour. A colour
// that is set goes through Readable_Color against the background the control is drawn on: the
// window colour for the tip and the button face for the rest.
COLORREF Win32_Main_Window::Drawn_Text_Color(Control control) const {
    const bool on_list = control == Control::Speedtest_Tips_Label;
    const COLORREF background = GetSysColor(on_list ? COLOR_WINDOW : COLOR_BTNFACE);
    const COLORREF text = GetSysColor(on_list ? COLOR_WINDOWTEXT : COLOR_BTNTEXT);
    auto found = text_colors_.find(control);
    if (found == text_colors_.end() || !found->second) {
        return text;
    }
    return Readable_Color(From_Rgb(*found->second), background, text);
}

HBRUSH Win32_Main_Window::On_Static_Color(HDC dc, HWND control) {
    // The tip lies on the candidate list and takes its colours.
    const bool on_list = control == controls_[Control::Speedtest_Tips_Label];
    const int background = on_list ? COLOR_WINDOW : COLOR_BTNFACE;
    // Finds which control the window is by scanning controls_; a window that is not there gets
    // Remark's colour.
    Control which = Control::Remark;
    for (const auto& [each, window] : controls_) {
        if (window == control) {
            which = each;
        }
    }
    SetTextColor(dc, Drawn_Text_Color(which));
    SetBkColor(dc, GetSysColor(background));
    // The brush comes from GetSysColorBrush and belongs to the system, so nothing is freed after
    // painting.
    return GetSysColorBrush(background);
}

LRESULT Win32_Main_Window::Handle_Message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_COMMAND:
            On_Command(LOWORD(wparam), HIWORD(wparam), reinterpret_cast<HWND>(lparam));
            return 0;
        case WM_NOTIFY:
            return On_Notify(*reinterpret_cast<const NMHDR*>(lparam));
        case WM_CONTEXTMENU:
            if (On_Context_Menu(reinterpret_cast<HWND>(wparam), lparam)) {
                return 0;
            }
            break;
        case WM_GETMINMAXINFO: {
            // The form's size even where it is larger than the screen.
            auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
            // The tracking limits are raised to at least the window's own size, so the system does
            // not clip the window to a smaller screen.
            limits->ptMaxTrackSize.x = std::max(limits->ptMaxTrackSize.x, outer_size_.cx);
            limits->ptMaxTrackSize.y = std::max(limits->ptMaxTrackSize.y, outer_size_.cy);
            return 0;
        }
        case k_combo_picked_message: {
            const Control combo = wparam == 0 ? Control::LISTEN_IP : Control::UPSTREAM_DNS;
            // The bit is cleared before the handler runs, so a new choice made while it runs posts
            // again.
            pending_picks_ &= ~(1u << wparam);
            Combo_Picked(combo);
            return 0;
        }
        case WM_CTLCOLORSTATIC:
            return reinterpret_cast<LRESULT>(
                On_Static_Color(reinterpret_cast<HDC>(wparam), reinterpret_cast<HWND>(lparam)));
        case DM_GETDEFID: {
            // Enter presses the focused button.
            HWND focus = GetFocus();
            for (Control button : {Control::Check, Control::Apply, Control::Clean,
                                   Control::Start_Service, Control::Blog}) {
                if (focus == controls_[button]) {
                    // The focused button is reported as the default, so Enter presses it; when no
                    // button has the focus, 0 reports no default.
                    return MAKELRESULT(Place_Of(button)->id, DC_HASDEFID);
                }
            }
            return 0;
        }
        case WM_TIMER:
            if (wparam == k_hover_timer) {
                // The timer is used once: it is stopped here and the picture at rest is shown.
                KillTimer(Handle(), k_hover_timer);
                Show_Control_Button_Picture(false);
                return 0;
            }
            break;
        case WM_ACTIVATE:
            // On deactivation the focused child is remembered. On activation, if nothing, or only
            // the frame, has the focus, it goes back to that child when the child still exists, is
            // visible and is enabled, and to the first tab stop otherwise.
            if (LOWORD(wparam) == WA_INACTIVE) {
                // The control that had the focus gets it back on return, as in a dialog box.
                if (HWND focus = GetFocus(); focus != nullptr && IsChild(Handle(), focus)) {
                    last_focus_ = focus;
                }
            } else {
                if (GetFocus() == nullptr || GetFocus() == Handle()) {
                    const bool usable = last_focus_ != nullptr && IsWindow(last_focus_) &&
                                        IsWindowVisible(last_focus_) &&
                                        IsWindowEnabled(last_focus_);
                    SetFocus(usable ? last_focus_ : GetNextDlgTabItem(Handle(), nullptr, FALSE));
                }
                // first_activation_ runs at the first activation only, not at each one.
                if (!activated_once_) {
                    activated_once_ = true;
                    if (first_activation_) {
                        first_activation_();
                    }
                }
                return 0;
            }
            break;
        case WM_DPICHANGED: {
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            // The new DPI is in HIWORD(wparam). Apply_Dpi sets the size through Resize_To_Height,
            // so only the suggested top-left corner is used and the suggested size is ignored.
            Apply_Dpi(HIWORD(wparam));
            SetWindowPos(Handle(), nullptr, suggested->left, suggested->top, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_SETTINGCHANGE:
            if (wparam == SPI_SETNONCLIENTMETRICS) {
                // Applying the same DPI again picks up the new message font.
                Apply_Dpi(dpi_);  // the message font changed
            }
            break;
        case WM_SYSCOLORCHANGE:
            for (const auto& [control, window] : controls_) {
                // Common controls update their colours only when the parent forwards
                // WM_SYSCOLORCHANGE to them.
                SendMessageW(window, WM_SYSCOLORCHANGE, wparam, lparam);
            }
            InvalidateRect(Handle(), nullptr, TRUE);
            break;
        case WM_CLOSE:
            if (close_handler_) {
                // The close handler runs before DestroyWindow, while the window and its controls
                // still exist.
                close_handler_();
            }
            DestroyWindow(Handle());
            return 0;
        case WM_DESTROY:
            KillTimer(Handle(), k_hover_timer);
            // Stops both timers. A period of 0 stops the process-check timer. With
            // quit_on_destroy_ set, the posted quit message ends the message loop.
            process_check_timer_.Set_Period_Ms(0);
            Stop_Dialog_Keys(Handle());
            if (quit_on_destroy_) {
                PostQuitMessage(0);
            }
            return 0;
        default:
            break;
    }
    return Window_Base::Handle_Message(message, wparam, lparam);
}

void Win32_Main_Window::Set_Window_Caption(const std::string& text) {
    Set_Window_Text(Handle(), text);
}

void Win32_Main_Window::Set_Window_Height(int height) {
    // window_height_ is in layout pixels; the client area is scaled from it.
    window_height_ = height;
    Resize_To_Height();
}

// Recomputes outer_size_ from the client size scaled by dpi_, in the frame the window has at its
// current DPI. The same size is the floor WM_GETMINMAXINFO enforces. The hosts list's tab stop is
// updated because the height decides whether that list is in view.
void Win32_Main_Window::Resize_To_Height() {
    // The client area at the layout's DPI, in the frame the window has at its own.
    outer_size_ =
        Outer_Size(Scale(k_width - k_frame_width, dpi_),
                   Scale(window_height_ - k_frame_height, dpi_), k_style, 0, Window_Dpi(Handle()));
    SetWindowPos(Handle(), nullptr, 0, 0, outer_size_.cx, outer_size_.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Update_Hosts_List_Tab_Stop();
}

void Win32_Main_Window::Update_Hosts_List_Tab_Stop() {
    // Out of view at the short height: Tab does not lead there.
    HWND list = controls_[Control::hosts_list];
    RECT client{};
    RECT place{};
    GetClientRect(Handle(), &client);
    GetWindowRect(list, &place);
    // Converts the list's two screen corners into the main window's client coordinates.
    MapWindowPoints(nullptr, Handle(), reinterpret_cast<POINT*>(&place), 2);
    const LONG_PTR style = GetWindowLongPtrW(list, GWL_STYLE);
    const bool in_view = place.bottom <= client.bottom;
    // The list gets WS_TABSTOP only when its bottom edge fits within the client area.
    SetWindowLongPtrW(list, GWL_STYLE, in_view ? (style | WS_TABSTOP) : (style & ~WS_TABSTOP));
}

void Win32_Main_Window::Set_Text(Control control, const std::string& text) {
    if (Has_Text(control)) {
        Set_Window_Text(Control_Window(control), text);
    }
}

std::string Win32_Main_Window::Text(Control control) const {
    return Has_Text(control) ? Window_Text(Control_Window(control)) : std::string();
}

void Win32_Main_Window::Set_Column_Title(Control list, int column, const std::string& text) {
    if (HWND window = List_Of(list)) {
        ui_win32::Set_Column_Title(window, column, text);
    }
}

int Win32_Main_Window::Add_Row(Control list, const std::string& text) {
    HWND window = List_Of(list);
    if (window == nullptr) {
        return -1;
    }
    // The new row's index is returned, or -1 for a control that is not a list.
    const int row = ui_win32::Add_Row(window, text);
    Fit_Last_Column(window);
    return row;
}

void Win32_Main_Window::Set_Cell(Control list, int row, int column, const std::string& text) {
    if (HWND window = List_Of(list)) {
        ui_win32::Set_Cell(window, row, column, text);
    }
}

std::string Win32_Main_Window::Cell(Control list, int row, int column) const {
    HWND window = List_Of(list);
    return window != nullptr ? ui_win32::Cell(window, row, column) : std::string();
}

void Win32_Main_Window::Clear_Rows(Control list) {
    if (HWND window = List_Of(list)) {
        ui_win32::Clear_Rows(window);
        Fit_Last_Column(window);
    }
}

int Win32_Main_Window::Row_Count(Control list) const {
    HWND window = List_Of(list);
    return window != nullptr ? ui_win32::Row_Count(window) : 0;
}

void Win32_Main_Window::Remove_Row(Control list, int row) {
    if (HWND window = List_Of(list)) {
        ui_win32::Remove_Row(window, row);
        Fit_Last_Column(window);
    }
}

int Win32_Main_Window::Selected_Row(Control list) const {
    HWND window = List_Of(list);
    return window != nullptr ? ui_win32::Selected_Row(window) : -1;
}

bool Win32_Main_Window::Is_Row_Selected(Control list, int row) const {
    HWND window = List_Of(list);
    return window != nullptr && ui_win32::Is_Row_Selected(window, row);
}

void Win32_Main_Window::Set_Row_Selected(Control list, int row, bool selected) {
    if (HWND window = List_Of(list)) {
        ui_win32::Set_Row_Selected(window, row, selected);
    }
}

void Win32_Main_Window::Sort_Rows(
    Control list, int column,
    const std::function<bool(const std::string&, const std::string&)>& less) {
    if (HWND window = List_Of(list)) {
        ui_win32::Sort_Rows(window, column, less);
    }
}

void Win32_Main_Window::Add_Item(Control combo, const std::string& text) {
    HWND window = Combo_Of(combo);
    if (window == nullptr) {
        return;
    }
    std::wstring wide = win32::Widen(text);
    // The first item added to an empty LISTEN_IP also becomes the cue banner, shown greyed while
    // nothing is chosen.
    if (combo == Control::LISTEN_IP && SendMessageW(window, CB_GETCOUNT, 0, 0) == 0) {
        // Shown greyed while nothing is chosen: the list's prompt.
        SendMessageW(window, CB_SETCUEBANNER, 0, reinterpret_cast<LPARAM>(wide.c_str()));
    }
    SendMessageW(window, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
}

void Win32_Main_Window::Clear_Items(Control combo) {
    if (HWND window = Combo_Of(combo)) {
        SendMessageW(window, CB_RESETCONTENT, 0, 0);
    }
}

int Win32_Main_Window::Item_Count(Control combo) const {
    HWND window = Combo_Of(combo);
    return window != nullptr ? static_cast<int>(SendMessageW(window, CB_GETCOUNT, 0, 0)) : 0;
}

std::string Win32_Main_Window::Item_Text(Control combo, int index) const {
    HWND window = Combo_Of(combo);
    // Indexes outside the list give an empty string, as do an empty item and a length that cannot
    // be read.
    if (window == nullptr || index < 0 || index >= Item_Count(combo)) {
        return {};
    }
    const LRESULT length = SendMessageW(window, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length <= 0) {
        return {};
    }
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    SendMessageW(window, CB_GETLBTEXT, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(text.data()));
    // The buffer has room for the terminator; resizing to the reported length drops it.
    text.resize(static_cast<std::size_t>(length));
    return win32::Narrow(text);
}

int Win32_Main_Window::Current_Index(Control combo) const {
    HWND window = Combo_Of(combo);
    return window != nullptr ? static_cast<int>(SendMessageW(window, CB_GETCURSEL, 0, 0)) : -1;
}

void Win32_Main_Window::Set_Current_Index(Control combo, int index) {
    if (HWND window = Combo_Of(combo)) {
        const bool inside = index >= 0 && index < Item_Count(combo);
        // An index outside the items sends -1, which clears the selection.
        SendMessageW(window, CB_SETCURSEL, static_cast<WPARAM>(inside ? index : -1), 0);
    }
}

void Win32_Main_Window::Set_Visible(Control control, bool visible) {
    // The country names are never shown, whatever anyone asks.
    HWND window = Control_Window(control);
    if (window != nullptr && control != Control::Listbox_3) {
        ShowWindow(window, visible ? SW_SHOWNA : SW_HIDE);
    }
}

bool Win32_Main_Window::Set_Picture(Control control, const std::vector<std::uint8_t>& image) {
    // Only the two picture controls take pictures; any other control returns false.
    if (control == Control::IMG_1) {
        return img_1_->Set_Picture(image);
    }
    if (control == Control::Control_button) {
        return control_button_->Set_Picture(image);
    }
    return false;
}

SIZE Win32_Main_Window::Shown_Picture_Size(Control control) const {
    if (control == Control::IMG_1) {
        return img_1_->Picture_Size();
    }
    if (control == Control::Control_button) {
        return control_button_->Picture_Size();
    }
    return {0, 0};
}

void Win32_Main_Window::Apply_Icon_Buttons() {
    ui_win32::Apply_Icon_Buttons(Handle());
}

void Win32_Main_Window::Set_Window_Enabled(bool enabled) {
    // Asking for the state the window is already in only applies EnableWindow again; the
    // remembered focus and activation are left as they are.
    if (enabled == window_enabled_) {
        EnableWindow(Handle(), enabled ? TRUE : FALSE);
        return;
    }
    if (!enabled) {
        HWND focus = GetFocus();
        // Before disabling, the focused child and whether this window was active are recorded for
        // when the window is enabled again.
        focus_before_disabled_ = focus != nullptr && IsChild(Handle(), focus) ? focus : nullptr;
        active_before_disabled_ = GetActiveWindow() == Handle();
    }
    window_enabled_ = enabled;
    EnableWindow(Handle(), enabled ? TRUE : FALSE);
    // Every control is recomputed: it is enabled only if the window is enabled and the control is
    // not in disabled_controls_.
    for (const auto& [control, window] : controls_) {
        Apply_Enabled(control);
    }
    if (!enabled) {
        return;
    }
    // The window that was active before it was disabled is active again, with the control that
    // had the focus (some window systems drop a disabled window's activation, and the next click
    // on it would only activate it).
    if (HWND active = GetActiveWindow(); active_before_disabled_ && active != Handle() &&
                                         (active == nullptr || !IsWindowVisible(active))) {
        // Activation is taken back only if this window was active before and no visible window is
        // active now.
        SetActiveWindow(Handle());
    }
    // Focus goes back only to a control that still exists and is enabled, and only while this
    // window is active.
    if (focus_before_disabled_ != nullptr && IsWindow(focus_before_disabled_) &&
        IsWindowEnabled(focus_before_disabled_) && GetActiveWindow() == Handle()) {
        SetFocus(focus_before_disabled_);
    }
    focus_before_disabled_ = nullptr;
    active_before_disabled_ = false;
}

bool Win32_Main_Window::Is_Window_Enabled() const {
    return IsWindowEnabled(Handle()) != 0;
}

// disabled_controls_ keeps each control's own choice, so enabling the whole window does not
// re-enable a control that was disabled by itself.
void Win32_Main_Window::Set_Enabled(Control control, bool enabled) {
    if (enabled) {
        disabled_controls_.erase(control);
    } else {
        disabled_controls_.insert(control);
    }
    Apply_Enabled(control);
}

void Win32_Main_Window::Apply_Enabled(Control control) {
    if (HWND window = Control_Window(control)) {
        const bool enabled = window_enabled_ && !disabled_controls_.contains(control);
        EnableWindow(window, enabled ? TRUE : FALSE);
    }
}

void Win32_Main_Window::Set_Text_Color(Control control, std::optional<std::uint32_t> rgb) {
    if (HWND window = Control_Window(control)) {
        // nullopt goes back to the system colour; the control is repainted with its background
        // erased.
        text_colors_[control] = rgb;
        InvalidateRect(window, nullptr, TRUE);
    }
}

void Win32_Main_Window::Set_Progress(int value, int maximum) {
    HWND bar = controls_[Control::Progress_Bar];
    // The range is set on each update, so value counts against maximum: 3 of 12 fills a quarter of
    // the bar.
    SendMessageW(bar, PBM_SETRANGE32, 0, maximum);
    SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(value), 0);
}

std::string Win32_Main_Window::Window_Caption_Text() const {
    return Window_Text(Handle());
}

void Win32_Main_Window::Bring_To_Front() {
    // Top-most for a moment lifts it above every other window, as the form does.
    SetWindowPos(Handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(Handle(), HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // After the top-most flag is removed again, the window is also made the foreground window so
    // it gets the keyboard.
    SetForegroundWindow(Handle());
}

}  // namespace velkor
