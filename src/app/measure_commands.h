// The Check button and the IP list's double click: the measurement module on the main window.
#pragma once

#include "app/app_state.h"
#include "app/main_window_view.h"
#include "measure/measure_view.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/wait.h"

namespace velkor {

// The IP list Listbox_1, the progress bar and the window, as the measurement sees them.
class Listbox_1_Measure_View final : public Measure_View {
  public:
    explicit Listbox_1_Measure_View(Main_Window_View& view) : view_(view) {}
    int Row_Count() const override { return view_.Row_Count(Control::Listbox_1); }
    std::string Cell(int row, int column) const override {
        return view_.Cell(Control::Listbox_1, row, column);
    }
    void Set_Cell(int row, int column, const std::string& text) override {
        if (row >= 0 && row < Row_Count()) {
            view_.Set_Cell(Control::Listbox_1, row, column, text);
        }
    }
    int Selected_Row() const override { return view_.Selected_Row(Control::Listbox_1); }
    void Sort_Rows(
        int column,
        const std::function<bool(const std::string&, const std::string&)>& less) override {
        view_.Sort_Rows(Control::Listbox_1, column, less);
    }
    void Set_Window_Enabled(bool enabled) override { view_.Set_Window_Enabled(enabled); }
    void Set_Progress_Visible(bool visible) override {
        view_.Set_Visible(Control::Progress_Bar, visible);
    }
    void Set_Progress(int percent) override { view_.Set_Progress(percent, 100); }

  private:
    Main_Window_View& view_;
};

// Check, clicked: the NoSelectHosts message for an empty IP list, else the latency check of
// every row in the current checking mode on the rule's port.
void Check_Clicked(App_State& state, Main_Window_View& view, Message_Box_Service& message_boxes,
                   Wait_Service& wait);

// For the menu's checking-mode switch: added to the "Checking Mode Switch to: " message (and
// its Chinese twin) when the new mode is "ICMP" and this process can open no ICMP socket, the
// first time only; "" otherwise. Names the tool's program file in the setcap command.
std::string Checking_Mode_Note(App_State& state, const std::string& new_mode);

// Listbox_1, double-clicked: the speed test of the selected row's address when the current
// rule names a speed-test URL; nothing otherwise.
void Listbox_1_Double_Clicked(App_State& state, Main_Window_View& view, Wait_Service& wait,
                              const Clock& clock);

}  // namespace velkor
