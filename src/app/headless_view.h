// The main window's controls without a window: what the DNS service and the address lists read
// back (captions, the two drop-down lists and their choices, what is enabled) kept in memory,
// so that the service without the window runs the very modules the window does. Report lists,
// pictures and the window's looks are dropped: nothing reads them back without a window.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/main_window_view.h"

namespace velkor {

class Headless_View final : public Main_Window_View {
  public:
    void Set_Window_Caption(const std::string& text) override { caption_ = text; }
    void Set_Window_Height(int height) override { height_ = height; }
    void Set_Text(Control control, const std::string& text) override { texts_[control] = text; }
    void Set_Column_Title(Control, int, const std::string&) override {}
    int Add_Row(Control, const std::string&) override { return -1; }
    void Set_Cell(Control, int, int, const std::string&) override {}
    void Add_Item(Control combo, const std::string& text) override;
    void Set_Visible(Control, bool) override {}
    bool Set_Picture(Control, const std::vector<std::uint8_t>&) override { return false; }
    void Apply_Icon_Buttons() override {}

    int Window_Height() const override { return height_; }
    void Set_Window_Enabled(bool enabled) override { window_enabled_ = enabled; }
    bool Is_Window_Enabled() const override { return window_enabled_; }
    void Set_Enabled(Control control, bool enabled) override { enabled_[control] = enabled; }
    std::string Text(Control control) const override;
    void Set_Text_Color(Control, std::optional<std::uint32_t>) override {}

    void Clear_Rows(Control) override {}
    int Row_Count(Control) const override { return 0; }
    std::string Cell(Control, int, int) const override { return {}; }
    void Remove_Row(Control, int) override {}
    int Selected_Row(Control) const override { return -1; }
    bool Is_Row_Selected(Control, int) const override { return false; }
    void Set_Row_Selected(Control, int, bool) override {}
    void Sort_Rows(Control, int,
                   const std::function<bool(const std::string&, const std::string&)>&) override {}

    void Clear_Items(Control combo) override;
    int Item_Count(Control combo) const override;
    std::string Item_Text(Control combo, int index) const override;
    int Current_Index(Control combo) const override;
    void Set_Current_Index(Control combo, int index) override;

    void Set_Progress(int, int) override {}
    std::string Window_Caption_Text() const override { return caption_; }
    void Bring_To_Front() override {}

  private:
    struct Combo {
        std::vector<std::string> items;
        int current = -1;
    };

    std::string caption_;
    int height_ = 0;
    bool window_enabled_ = true;
    std::map<Control, std::string> texts_;
    std::map<Control, bool> enabled_;
    std::map<Control, Combo> combos_;
};

}  // namespace velkor
