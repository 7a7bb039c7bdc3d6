// What the rule selection, menu and search tests share: a catalogue from lines, a wait and an
// address opener that record, and the country list as the start-up sequence fills it.
#pragma once

#include <string>
#include <vector>

#include "catalogue/ini_text.h"
#include "platform/main_window_view.h"
#include "platform/open_address.h"
#include "platform/wait.h"

namespace velkor::testing {

// Loads `lines` (CR LF joined, as a fetched catalogue arrives) into `catalogue`.
inline void Load_Catalogue_Lines(Ini_Text& catalogue, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    catalogue.Load_Text(text);
}

class Recording_Wait final : public Wait_Service {
  public:
    void Process_Events() override {
        ++processed;
        if (on_process) {
            on_process();
        }
    }
    void Wait_Ms(int milliseconds) override {
        waits.push_back(milliseconds);
        if (on_wait) {
            on_wait();
        }
    }
    int processed = 0;
    std::vector<int> waits;
    std::function<void()> on_process;
    std::function<void()> on_wait;
};

class Recording_Opener final : public Address_Opener {
  public:
    bool Open(const std::string& address) override {
        opened.push_back(address);
        return true;
    }
    std::vector<std::string> opened;
};

}  // namespace velkor::testing
