// Scripted stand-in for the message box service: records every box and answers from a script.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/message_box.h"

namespace velkor::testing {

struct Shown_Box {
    std::string text;
    std::string title;
    Message_Icon icon;
    Message_Buttons buttons;
};

class Fake_Message_Box final : public Message_Box_Service {
  public:
    // Answers the next box with `answer`; boxes without a scripted answer get Ok (or Yes for
    // Yes/No sets).
    void next_answer(Message_Answer answer) { answers_.push_back(answer); }

    Message_Answer Show(const std::string& text, const std::string& title, Message_Icon icon,
                        Message_Buttons buttons) override {
        shown.push_back({text, title, icon, buttons});
        if (!answers_.empty()) {
            Message_Answer answer = answers_.front();
            answers_.pop_front();
            return answer;
        }
        return (buttons == Message_Buttons::Yes_No || buttons == Message_Buttons::Yes_No_Cancel)
                   ? Message_Answer::Yes
                   : Message_Answer::Ok;
    }

    std::vector<Shown_Box> shown;

  private:
    std::deque<Message_Answer> answers_;
};

}  // namespace velkor::testing
