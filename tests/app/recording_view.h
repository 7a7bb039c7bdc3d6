// A main window stand-in that records what the start-up sequence does to it.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/main_window_view.h"

namespace velkor::testing {

class Recording_View final : public Main_Window_View {
  public:
    // Every call, in order, as "Operation Control ..." lines; shared with other fakes so the
    // order across services can be checked.
    explicit Recording_View(std::vector<std::string>& log) : log_(log) {}

    void Set_Window_Caption(const std::string& text) override {
        caption = text;
        log_.push_back("caption " + text);
    }
    void Set_Window_Height(int value) override {
        height = value;
        log_.push_back("height " + std::to_string(value));
    }
    void Set_Text(Control control, const std::string& text) override {
        texts[Name(control)] = text;
        log_.push_back("text " + Name(control) + "=" + text);
    }
    void Set_Column_Title(Control list, int column, const std::string& text) override {
        column_titles[{Name(list), column}] = text;
        log_.push_back("column " + Name(list) + "." + std::to_string(column) + "=" + text);
    }
    int Add_Row(Control list, const std::string& text) override {
        auto& list_rows = rows[Name(list)];
        list_rows.push_back({text});
        if (list != Control::Listbox_3) {
            log_.push_back("row " + Name(list) + "=" + text);
        } else if (list_rows.size() == 1) {
            log_.push_back("country rows");
        }
        return static_cast<int>(list_rows.size()) - 1;
    }
    void Set_Cell(Control list, int row, int column, const std::string& text) override {
        auto& cells = rows[Name(list)].at(static_cast<std::size_t>(row));
        if (cells.size() <= static_cast<std::size_t>(column)) {
            cells.resize(static_cast<std::size_t>(column) + 1);
        }
        cells[static_cast<std::size_t>(column)] = text;
    }
    void Add_Item(Control combo, const std::string& text) override {
        items[Name(combo)].push_back(text);
        log_.push_back("item " + Name(combo) + "=" + text);
    }
    void Set_Visible(Control control, bool visible) override {
        this->visible[Name(control)] = visible;
        log_.push_back(std::string(visible ? "show " : "hide ") + Name(control));
    }
    bool Set_Picture(Control control, const std::vector<std::uint8_t>& image) override {
        log_.push_back("picture " + Name(control));
        if (!accept_pictures) {
            return false;
        }
        pictures[Name(control)] = image;
        return true;
    }
    void Apply_Icon_Buttons() override { log_.push_back("icon buttons"); }

    static std::string Name(Control control) { return std::string(Control_Name(control)); }

    bool accept_pictures = true;  // false: the bytes are no image
    std::string caption;
    int height = 0;
    std::map<std::string, std::string> texts;
    std::map<std::pair<std::string, int>, std::string> column_titles;
    std::map<std::string, std::vector<std::vector<std::string>>> rows;
    std::map<std::string, std::vector<std::string>> items;
    std::map<std::string, bool> visible;
    std::map<std::string, std::vector<std::uint8_t>> pictures;

  private:
    std::vector<std::string>& log_;
};

}  // namespace velkor::testing
