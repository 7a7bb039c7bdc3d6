// A window stand-in for the active rules benchmarks: the lists kept in memory, nothing drawn.
#pragma once

#include <string>
#include <vector>

#include "platform/clipboard.h"
#include "platform/message_box.h"
#include "platform/wait.h"
#include "support/table_window.h"

namespace velkor::bench {

class Bench_View final : public testing::Table_Window {
  public:
    // `list` holds one row per text, nothing selected.
    void Fill(Control list, const std::vector<std::string>& texts) {
        Clear_Rows(list);
        for (const std::string& text : texts) {
            Add_Row(list, text);
        }
    }
    // The candidate at `row` of Listbox_1 is the only one selected.
    void Select_Candidate(int row) { selected[Name(Control::Listbox_1)] = {row}; }
};

class Silent_Boxes final : public Message_Box_Service {
  public:
    Message_Answer Show(const std::string&, const std::string&, Message_Icon,
                        Message_Buttons) override {
        ++shown;
        return Message_Answer::Ok;
    }
    int shown = 0;
};

class No_Wait final : public Wait_Service {
  public:
    void Process_Events() override {}
    void Wait_Ms(int) override {}
};

class Kept_Clipboard final : public Clipboard {
  public:
    bool Set_Text(const std::string& text) override {
        content = text;
        return true;
    }
    std::string content;
};

}  // namespace velkor::bench
