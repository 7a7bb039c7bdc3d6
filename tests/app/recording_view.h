// A main window stand-in that records what the start-up sequence does to it.
#pragma once

#include <string>
#include <vector>

#include "support/table_window.h"

namespace velkor::testing {

// Each override except Apply_Icon_Buttons and Bring_To_Front first passes the call to
// Table_Window, so the base keeps the window's state for the tests to read, and then appends its
// line. Those two only log. Set_Picture logs before it forwards, so the attempt is recorded
// whatever the base returns.
class Recording_View final : public Table_Window {
  public:
    // Every call, in order, as "Operation Control ..." lines; shared with other fakes so the
    // order across services can be checked.
    explicit Recording_View(std::vector<std::string>& log) : log_(log) {}

    void Set_Window_Caption(const std::string& text) override {
        Table_Window::Set_Window_Caption(text);
        log_.push_back("caption " + text);
    }
    void Set_Window_Height(int value) override {
        Table_Window::Set_Window_Height(value);
        log_.push_back("height " + std::to_string(value));
    }
    void Set_Text(Control control, const std::string& text) override {
        Table_Window::Set_Text(control, text);
        log_.push_back("text " + Name(control) + "=" + text);
    }
    void Set_Column_Title(Control list, int column, const std::string& text) override {
        Table_Window::Set_Column_Title(list, column, text);
        log_.push_back("column " + Name(list) + "." + std::to_string(column) + "=" + text);
    }
    // Rows of Listbox_3 are not logged one by one. A single "country rows" line is logged when the
    // base returns row 0, which keeps a full table fill to one log entry; rows of every other list
    // are logged with their text.
    int Add_Row(Control list, const std::string& text) override {
        const int row = Table_Window::Add_Row(list, text);
        if (list != Control::Listbox_3) {
            log_.push_back("row " + Name(list) + "=" + text);
        } else if (row == 0) {
            log_.push_back("country rows");
        }
        return row;
    }
    void Add_Item(Control combo, const std::string& text) override {
        Table_Window::Add_Item(combo, text);
        log_.push_back("item " + Name(combo) + "=" + text);
    }
    void Set_Visible(Control control, bool visible) override {
        Table_Window::Set_Visible(control, visible);
        log_.push_back(std::string(visible ? "show " : "hide ") + Name(control));
    }
    bool Set_Picture(Control control, const std::vector<std::uint8_t>& image) override {
        log_.push_back("picture " + Name(control));
        return Table_Window::Set_Picture(control, image);
    }
    void Apply_Icon_Buttons() override { log_.push_back("icon buttons"); }
    void Set_Window_Enabled(bool enabled) override {
        Table_Window::Set_Window_Enabled(enabled);
        log_.push_back(enabled ? "enable window" : "disable window");
    }
    void Clear_Rows(Control list) override {
        Table_Window::Clear_Rows(list);
        log_.push_back("clear " + Name(list));
    }
    void Sort_Rows(
        Control list, int column,
        const std::function<bool(const std::string&, const std::string&)>& less) override {
        Table_Window::Sort_Rows(list, column, less);
        log_.push_back("sort " + Name(list));
    }
    void Clear_Items(Control combo) override {
        Table_Window::Clear_Items(combo);
        log_.push_back("clear " + Name(combo));
    }
    void Bring_To_Front() override { log_.push_back("bring to front"); }

  private:
    // This is a reference to a vector the caller owns, which must outlive the view; the fixture
    // declares its log before the view for this reason.
    std::vector<std::string>& log_;
};

}  // namespace velkor::testing
