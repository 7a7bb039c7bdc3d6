// A window stand-in for the active rules benchmarks: three lists of strings, nothing drawn.
#pragma once

#include <string>
#include <vector>

#include "hosts/active_rules_view.h"
#include "platform/clipboard.h"
#include "platform/message_box.h"
#include "platform/wait.h"

namespace velkor::bench {

class Bench_View final : public Active_Rules_View {
  public:
    int Row_Count(Rules_List list) const override { return static_cast<int>(Of(list).size()); }
    std::string Row_Text(Rules_List list, int row) const override {
        const auto& rows = Of(list);
        return row >= 0 && row < static_cast<int>(rows.size()) ? rows[row] : std::string();
    }
    int Selected_Row(Rules_List list) const override {
        return list == Rules_List::Candidates ? selected_candidate : -1;
    }
    void Add_Row(Rules_List list, const std::string& text) override { Of(list).push_back(text); }
    void Remove_Row(Rules_List list, int row) override {
        auto& rows = Of(list);
        if (row >= 0 && row < static_cast<int>(rows.size())) {
            rows.erase(rows.begin() + row);
        }
    }
    void Clear_Rows(Rules_List list) override { Of(list).clear(); }
    std::string Remark() const override { return remark; }
    void Set_Remark(const std::string& text) override { remark = text; }
    void Set_Window_Height(int value) override { height = value; }
    void Set_Window_Enabled(bool) override {}
    void Bring_To_Front() override {}

    std::vector<std::string> candidates, domains, active;
    int selected_candidate = 0;
    std::string remark;
    int height = 0;

  private:
    std::vector<std::string>& Of(Rules_List list) {
        return list == Rules_List::Candidates ? candidates
               : list == Rules_List::Domains  ? domains
                                              : active;
    }
    const std::vector<std::string>& Of(Rules_List list) const {
        return const_cast<Bench_View*>(this)->Of(list);
    }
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
