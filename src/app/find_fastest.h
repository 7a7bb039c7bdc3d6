// "Find the fastest": every candidate of the shown rule sampled several times, the download
// speed of the best few, and the winner applied through the normal Apply.
#pragma once

#include <string>

#include "app/active_rules_actions.h"
#include "app/app_state.h"
#include "app/fastest_choice.h"
#include "platform/clock.h"
#include "platform/main_window_view.h"
#include "platform/message_box.h"
#include "platform/wait.h"

namespace velkor {

class Find_Fastest {
  public:
    // Every reference must outlive this object.
    Find_Fastest(App_State& state, Main_Window_View& view, Message_Box_Service& boxes,
                 Wait_Service& wait, const Clock& clock, Active_Rules_Actions& active_rules);

    // The menu command: runs the whole search, or asks the one running to stop. Returns when
    // the run it started has ended (window events keep being processed meanwhile).
    void Command();
    // Esc, or the window closing: the run ends at its next step and applies nothing.
    void Stop() { stop_ = running_; }
    bool Running() const { return running_; }

  private:
    void Run();
    // The Remark line in the interface language: `english` or `chinese`.
    void Tell(const std::string& english, const std::string& chinese);
    void Tell_Stopped();
    bool Select_Candidate(const std::string& address);
    // Rows whose address repeats an earlier row's (in any spelling) are removed.
    void Merge_Repeated_Rows();
    // The row of `address` in Listbox_1, -1 when none.
    int Row_Of(const std::string& address) const;

    App_State& state_;
    Main_Window_View& view_;
    Message_Box_Service& boxes_;
    Wait_Service& wait_;
    const Clock& clock_;
    Active_Rules_Actions& active_rules_;
    bool running_ = false;
    bool stop_ = false;
};

}  // namespace velkor
