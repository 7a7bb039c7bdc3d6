// The Check button and the IP list's double click: the measurement module on the main window.
#pragma once

#include "app/app_state.h"
#include "measure/latency_check.h"
#include "platform/clock.h"
#include "platform/main_window_view.h"
#include "platform/message_box.h"
#include "platform/wait.h"

namespace velkor {

// Check, clicked: the NoSelectHosts message for an empty IP list, else the latency check of
// every row in the current checking mode on the rule's port.
void Check_Clicked(App_State& state, Main_Window_View& view, Message_Box_Service& message_boxes,
                   Wait_Service& wait);

// How the current rule is measured: the checking mode, the rule's port and the delay texts.
Latency_Options Current_Latency_Options(const App_State& state);

// The word before a failed speed test's reason, in the interface language.
std::string Speed_Failed_Word(const App_State& state);

// For the menu's checking-mode switch: added to the "Checking Mode Switch to: " message (and
// its Chinese twin) when the new mode is "ICMP" and this process can open no ICMP socket, the
// first time only; "" otherwise. Names the tool's program file in the setcap command.
std::string Checking_Mode_Note(App_State& state, const std::string& new_mode);

// Listbox_1, double-clicked: the speed test of the selected row's address when the current
// rule names a speed-test URL; nothing otherwise.
void Listbox_1_Double_Clicked(App_State& state, Main_Window_View& view, Wait_Service& wait,
                              const Clock& clock);

}  // namespace velkor
