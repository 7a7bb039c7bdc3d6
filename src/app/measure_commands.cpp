// The Check button and the IP list's double click.
#include "app/measure_commands.h"

#include "measure/latency_check.h"
#include "measure/speed_test.h"
#include "platform/run_directory.h"
#include "text/interface_language.h"

namespace velkor {

Latency_Options Current_Latency_Options(const App_State& state) {
    // The three delay texts are passed in this fixed order: process, time_out, time_out_tcp.
    Latency_Options options;
    options.checking_mode = state.checking_mode;
    options.rule_port = state.current_rule.port;
    options.texts = {state.held_texts.process, state.held_texts.time_out,
                     state.held_texts.time_out_tcp};
    return options;
}

void Check_Clicked(App_State& state, Main_Window_View& view, Message_Box_Service& message_boxes,
                   Wait_Service& wait) {
    // With no rows there is nothing to measure, so the NoSelectHosts message is shown and no check
    // runs.
    if (view.Row_Count(Control::Listbox_1) == 0) {
        message_boxes.Show(state.held_texts.no_select_hosts, "Failure", Message_Icon::Question,
                           Message_Buttons::Ok);
        return;
    }
    Run_Latency_Check(view, wait, Current_Latency_Options(state));
}

std::string Speed_Failed_Word(const App_State& state) {
    // Gives "Failed" or its Chinese counterpart, chosen by the interface language.
    return By_Language(state.language_code, "Failed", "失败");
}

std::string Checking_Mode_Note(App_State& state, const std::string& new_mode) {
    // Only a switch to ICMP can need a note. Switching to TCP always gets "".
    if (new_mode != "ICMP") {
        return {};
    }
    const std::string program = Tool_Program_File(Run_Directory()).string();
    // Take receives the tool's program path in the run directory and decides whether the note is
    // given this time.
    return state.icmp_permission_note.Take(new_mode, state.language_code, program);
}

void Listbox_1_Double_Clicked(App_State& state, Main_Window_View& view, Wait_Service& wait,
                              const Clock& clock) {
    // The speed test gets the rule's speed-test URL, the process text and the failure word.
    Speed_Test_Selected_Row(view, wait, clock, state.current_rule.speedtest_url,
                            state.held_texts.process, Speed_Failed_Word(state));
}

}  // namespace velkor
