// The main window as a native Win32 window: its controls at their places and sizes (scaled to
// the monitor's DPI), the view operations the modules drive, and the wiring of its events.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/main_window_view.h"
#include "platform/open_address.h"
#include "ui_win32/handles.h"
#include "ui_win32/picture_control.h"
#include "ui_win32/win32_timer.h"
#include "ui_win32/window_base.h"

namespace velkor {

class Win32_Main_Window final : public Main_Window_View, private ui_win32::Window_Base {
  public:
    // The form's outer size (title bar and borders included): 649 x 420, 632 tall. The client
    // area is smaller by the frame of a common desktop theme.
    static constexpr int k_width = 649;
    static constexpr int k_short_height = 420;
    static constexpr int k_tall_height = 632;
    static constexpr int k_frame_width = 8;
    static constexpr int k_frame_height = 32;
    static constexpr int k_process_check_ms = 5000;
    static constexpr int k_hover_hold_ms = 500;

    struct Addresses {
        std::string about_page;                     // the Blog button opens it
        std::function<std::string()> banner_click;  // IMG_1 opens it; "" opens nothing
    };

    // Created hidden at 50, 50. `opener` must outlive the window.
    Win32_Main_Window(Address_Opener& opener, Addresses addresses);
    ~Win32_Main_Window() override;

    HWND Handle() const { return Window_Base::Handle(); }
    // The window of `control`, or null.
    HWND Control_Window(Control control) const;

    void Show();
    // Shows the window from a minimised or hidden state and brings it to the front.
    void Restore();
    // Posts the quit message when the window is destroyed (the tool's one main window).
    void Set_Quit_On_Destroy(bool quit) { quit_on_destroy_ = quit; }

    // Run once, the first time the window becomes active.
    void Set_First_Activation(std::function<void()> work) { first_activation_ = std::move(work); }

    // The DNS service's events: a click on Start_Service, a tick of process_check_timer, the
    // LISTEN_IP drop-down about to open, an item of either list picked by the user.
    struct Service_Handlers {
        std::function<void()> start_service_clicked;
        std::function<void()> process_check_tick;
        std::function<void()> listen_ip_about_to_open;
        std::function<void(int)> listen_ip_picked;
        std::function<void(int)> upstream_dns_picked;
    };
    void Set_Service_Handlers(Service_Handlers handlers) {
        service_handlers_ = std::move(handlers);
    }
    // process_check_timer, as the DNS service drives it.
    Timer& Process_Check_Timer() { return process_check_timer_; }

    // Apply, Clean and the activation (double click, Enter) of a row of hosts_list.
    struct Active_Rules_Handlers {
        std::function<void()> apply;
        std::function<void()> clean;
        std::function<void()> delete_selected_rule;
    };
    void Set_Active_Rules_Handlers(Active_Rules_Handlers handlers) {
        active_rules_handlers_ = std::move(handlers);
    }

    // Opens the popup menu at a screen position: called for a right click on the window's own
    // surface, the two upper lists, the remark line or the tips frame, for a left press or a
    // right click on Control_button, and for the Menu key and Shift+F10 (at the middle of
    // Control_button).
    void Set_Menu_Opener(std::function<void(POINT screen)> open) { open_menu_ = std::move(open); }

    // Measurement events: the Check button, the activation of a row of Listbox_1.
    void Set_Check_Handler(std::function<void()> handler) { check_handler_ = std::move(handler); }
    void Set_Listbox_1_Double_Click_Handler(std::function<void()> handler) {
        listbox_1_double_click_handler_ = std::move(handler);
    }
    // The Esc key anywhere in the window.
    void Set_Escape_Handler(std::function<void()> handler) { escape_handler_ = std::move(handler); }
    // The window is closing (its title-bar button, the menu's Exit).
    void Set_Close_Handler(std::function<void()> handler) { close_handler_ = std::move(handler); }

    // Main_Window_View
    void Set_Window_Caption(const std::string& text) override;
    void Set_Window_Height(int height) override;
    void Set_Text(Control control, const std::string& text) override;
    void Set_Column_Title(Control list, int column, const std::string& text) override;
    int Add_Row(Control list, const std::string& text) override;
    void Set_Cell(Control list, int row, int column, const std::string& text) override;
    void Add_Item(Control combo, const std::string& text) override;
    void Set_Visible(Control control, bool visible) override;
    bool Set_Picture(Control control, const std::vector<std::uint8_t>& image) override;
    void Apply_Icon_Buttons() override;
    int Window_Height() const override { return window_height_; }
    void Set_Window_Enabled(bool enabled) override;
    bool Is_Window_Enabled() const override;
    void Set_Enabled(Control control, bool enabled) override;
    std::string Text(Control control) const override;
    void Set_Text_Color(Control control, std::optional<std::uint32_t> rgb) override;
    void Clear_Rows(Control list) override;
    int Row_Count(Control list) const override;
    std::string Cell(Control list, int row, int column) const override;
    void Remove_Row(Control list, int row) override;
    int Selected_Row(Control list) const override;
    bool Is_Row_Selected(Control list, int row) const override;
    void Set_Row_Selected(Control list, int row, bool selected) override;
    void Sort_Rows(
        Control list, int column,
        const std::function<bool(const std::string&, const std::string&)>& less) override;
    void Clear_Items(Control combo) override;
    int Item_Count(Control combo) const override;
    std::string Item_Text(Control combo, int index) const override;
    int Current_Index(Control combo) const override;
    void Set_Current_Index(Control combo, int index) override;
    void Set_Progress(int value, int maximum) override;
    std::string Window_Caption_Text() const override;
    void Bring_To_Front() override;

    // The text colour `control` is drawn in now (the system's or the one asked for, made
    // readable), and its background.
    COLORREF Drawn_Text_Color(Control control) const;
    // Lays the window out for `dpi` as WM_DPICHANGED does (the window keeps its place).
    void Apply_Dpi(UINT dpi);
    UINT Dpi() const { return dpi_; }
    // The size of the picture IMG_1 or Control_button shows, as it was given (before scaling).
    SIZE Shown_Picture_Size(Control control) const;
    // True while Control_button shows its hover picture.
    bool Shows_Hover_Picture() const { return hover_shown_; }

  private:
    LRESULT Handle_Message(UINT message, WPARAM wparam, LPARAM lparam) override;
    void Create_Controls();
    void Lay_Out();
    void Load_Button_Icons();
    void Fit_Last_Column(HWND list);
    void Update_Hosts_List_Tab_Stop();
    void Resize_To_Height();
    HWND List_Of(Control control) const;
    // Enables `control` when both it and the window are enabled.
    void Apply_Enabled(Control control);
    HWND Combo_Of(Control control) const;
    void Open_Menu(POINT screen);
    void On_Command(int id, int code, HWND control);
    LRESULT On_Notify(const NMHDR& header);
    bool On_Context_Menu(HWND source, LPARAM position);
    void Show_Control_Button_Picture(bool hover);
    void Combo_Picked(Control combo);
    HBRUSH On_Static_Color(HDC dc, HWND control);

    Address_Opener& opener_;
    Addresses addresses_;
    UINT dpi_ = 96;
    int window_height_ = k_short_height;
    SIZE outer_size_{0, 0};
    unsigned pending_picks_ = 0;
    HWND last_focus_ = nullptr;
    bool activated_once_ = false;
    bool quit_on_destroy_ = false;
    bool hover_shown_ = false;
    ui_win32::Unique_Font font_;
    ui_win32::Unique_Icon small_icon_;
    ui_win32::Unique_Icon large_icon_;
    std::map<Control, HWND> controls_;
    // The controls the modules disabled. While the window is disabled every control is, as in
    // the Qt window, so that a running check or selection shows on the whole form; enabling the
    // window gives each control back the state the modules asked for.
    std::set<Control> disabled_controls_;
    bool window_enabled_ = true;
    HWND focus_before_disabled_ = nullptr;
    bool active_before_disabled_ = false;
    std::map<Control, ui_win32::Unique_Icon> button_icons_;
    std::map<Control, std::optional<std::uint32_t>> text_colors_;
    std::unique_ptr<ui_win32::Picture_Control> img_1_;
    std::unique_ptr<ui_win32::Picture_Control> control_button_;
    Win32_Timer process_check_timer_;

    std::function<void()> first_activation_;
    std::function<void(POINT)> open_menu_;
    Service_Handlers service_handlers_;
    Active_Rules_Handlers active_rules_handlers_;
    std::function<void()> check_handler_;
    std::function<void()> listbox_1_double_click_handler_;
    std::function<void()> escape_handler_;
    std::function<void()> close_handler_;
};

}  // namespace velkor
