// The main window: its controls at their places and sizes, and the wiring of the events whose
// work exists.
#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "app/active_rules_actions.h"
#include "app/app_state.h"
#include "platform/clock.h"
#include "platform/main_window_view.h"
#include "platform/open_address.h"
#include "platform/wait.h"
#include "ui/hover_flash.h"
#include "ui/qt_timer.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QTreeWidget;

namespace velkor {

class Main_Window final : public QWidget, public Main_Window_View {
    Q_OBJECT
  public:
    // Window sizes are outer sizes, title bar and borders included, as the form gives them;
    // the client area is smaller by the frame of a common desktop theme.
    static constexpr int k_width = 649;
    static constexpr int k_short_height = 420;
    static constexpr int k_frame_width = 8;
    static constexpr int k_frame_height = 32;

    Main_Window(App_State& state, Wait_Service& wait, const Clock& clock, Address_Opener& opener,
                QWidget* parent = nullptr);
    ~Main_Window() override;

    // Run once, the first time the window becomes active.
    void Set_First_Activation(std::function<void()> work) { first_activation_ = std::move(work); }

    // Shows the window from a minimised or hidden state and brings it to the front.
    void Restore();

    // Apply, Clean and a double-click on a row of hosts_list run these active rules
    // operations; `actions` must outlive the window.
    void Connect_Active_Rules(Active_Rules_Actions& actions);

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
    Timer& Process_Check_Timer() { return *process_check_timer_service_; }
    // Opens the popup menu at a screen position: called for a right press on the window's own
    // surface, the two upper lists, the remark line or the tips frame, for either button on
    // Control_button, and for the Menu key and Shift+F10 (at the middle of Control_button).
    void Set_Menu_Opener(std::function<void(const QPoint& global)> open) {
        open_menu_ = std::move(open);
    }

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
    int Window_Height() const override;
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

    // Measurement events: the Check button, a double click on a row of Listbox_1.
    void Set_Check_Handler(std::function<void()> handler) { check_handler_ = std::move(handler); }
    void Set_Listbox_1_Double_Click_Handler(std::function<void()> handler) {
        listbox_1_double_click_handler_ = std::move(handler);
    }
    // The Esc key anywhere in the window.
    void Set_Escape_Handler(std::function<void()> handler) { escape_handler_ = std::move(handler); }
    // The window is closing (its title-bar button, the menu's Exit).
    void Set_Close_Handler(std::function<void()> handler) { close_handler_ = std::move(handler); }

  protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    QWidget* Widget_Of(Control control) const;
    QTreeWidget* List_Of(Control control) const;
    void Show_Control_Button_Picture(bool hover);
    void Open_Menu(const QPoint& global);
    // Sets the text colour asked for `control` against the palette it now inherits.
    void Apply_Text_Color(Control control);

    App_State& state_;
    Address_Opener& opener_;
    std::unique_ptr<Hover_Flash> hover_flash_;
    std::function<void()> first_activation_;
    std::function<void(const QPoint&)> open_menu_;
    bool activated_once_ = false;
    int window_height_ = k_short_height;
    // The text colours asked for, kept so that a change of the desktop's palette redraws them.
    std::map<Control, std::optional<std::uint32_t>> text_colors_;

    QTreeWidget* listbox_1_;
    QTreeWidget* listbox_2_;
    QTreeWidget* listbox_3_;
    QTreeWidget* hosts_list_;
    QLabel* img_1_;
    QLabel* speedtest_tips_;
    QComboBox* listen_ip_;
    QComboBox* upstream_dns_;
    QProgressBar* progress_;
    QGroupBox* tips_box_;
    QLabel* remark_;
    QLabel* control_button_;
    QPushButton* check_;
    QPushButton* apply_;
    QPushButton* clean_;
    QPushButton* start_service_;
    QPushButton* blog_;
    QTimer* process_check_timer_;
    std::unique_ptr<Qt_Timer> process_check_timer_service_;
    Service_Handlers service_handlers_;
    std::function<void()> close_handler_;

    std::function<void()> check_handler_;
    std::function<void()> listbox_1_double_click_handler_;
    std::function<void()> escape_handler_;
};

}  // namespace velkor
