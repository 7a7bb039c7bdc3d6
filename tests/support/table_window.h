// A main window stand-in that keeps every list, combo box and text in memory and draws
// nothing, so that the code which drives the window runs headless. It behaves as the window
// does: an index outside a list is ignored, the first item added to a combo box is current.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/main_window_view.h"

namespace velkor::testing {

// Each control's state lives in maps keyed by the text Name gives for it, so a test reads back
// exactly what the code under test wrote. Lists are rows of cells, combo boxes are item vectors
// with a current index, and selections are sets of row indices.
class Table_Window : public Main_Window_View {
  public:
    void Set_Window_Caption(const std::string& text) override { caption = text; }
    void Set_Window_Height(int value) override { height = value; }
    void Set_Text(Control control, const std::string& text) override {
        texts[Name(control)] = text;
    }
    void Set_Column_Title(Control list, int column, const std::string& text) override {
        column_titles[{Name(list), column}] = text;
    }
    // Returns the new row's index, counting from zero, so after two earlier rows the third gets 2.
    // The row starts with one cell holding the text, which is column 0.
    int Add_Row(Control list, const std::string& text) override {
        auto& list_rows = rows[Name(list)];
        list_rows.push_back({text});
        return static_cast<int>(list_rows.size()) - 1;
    }
    // A row outside the list or a negative column is ignored. A column past the row's end grows
    // the row with empty cells, so setting column 3 on a one-cell row leaves columns 1 and 2
    // empty.
    void Set_Cell(Control list, int row, int column, const std::string& text) override {
        // operator[] creates an empty list for an unseen name, and that empty list then fails the
        // row check.
        auto& list_rows = rows[Name(list)];
        if (row < 0 || row >= static_cast<int>(list_rows.size()) || column < 0) {
            return;
        }
        auto& cells = list_rows[static_cast<std::size_t>(row)];
        if (cells.size() <= static_cast<std::size_t>(column)) {
            cells.resize(static_cast<std::size_t>(column) + 1);
        }
        cells[static_cast<std::size_t>(column)] = text;
    }
    void Add_Item(Control combo, const std::string& text) override {
        items[Name(combo)].push_back(text);
        // Only an item added to an empty combo box sets current. Later additions leave the current
        // index alone.
        if (items[Name(combo)].size() == 1) {
            current[Name(combo)] = 0;  // as a real combo box, the first item becomes current
        }
    }
    void Set_Visible(Control control, bool visible) override {
        this->visible[Name(control)] = visible;
    }
    // Returns false and stores nothing when accept_pictures is off, so a test can make the window
    // refuse an image.
    bool Set_Picture(Control control, const std::vector<std::uint8_t>& image) override {
        if (!accept_pictures) {
            return false;
        }
        pictures[Name(control)] = image;
        return true;
    }
    void Apply_Icon_Buttons() override {}

    int Window_Height() const override { return height; }
    void Set_Window_Enabled(bool enabled) override { window_enabled = enabled; }
    bool Is_Window_Enabled() const override { return window_enabled; }
    void Set_Enabled(Control control, bool enabled) override {
        this->enabled[Name(control)] = enabled;
    }
    // A control whose text was never set reads as the empty string.
    std::string Text(Control control) const override {
        auto found = texts.find(Name(control));
        return found == texts.end() ? std::string() : found->second;
    }
    void Set_Text_Color(Control control, std::optional<std::uint32_t> rgb) override {
        colors[Name(control)] = rgb;
    }

    // Clearing a list also drops its selection, so no stale index points into the empty list.
    void Clear_Rows(Control list) override {
        rows[Name(list)].clear();
        selected[Name(list)].clear();
    }
    int Row_Count(Control list) const override {
        auto found = rows.find(Name(list));
        return found == rows.end() ? 0 : static_cast<int>(found->second.size());
    }
    std::string Cell(Control list, int row, int column) const override {
        auto found = rows.find(Name(list));
        if (found == rows.end() || row < 0 || row >= static_cast<int>(found->second.size())) {
            return {};
        }
        const auto& cells = found->second[static_cast<std::size_t>(row)];
        return column >= 0 && column < static_cast<int>(cells.size())
                   ? cells[static_cast<std::size_t>(column)]
                   : std::string();
    }
    // Keeps the selection on the same rows. The removed row leaves the selection, and every
    // selected index above it moves down by one: with rows 1, 3 and 5 selected, removing row 3
    // leaves 1 and 4.
    void Remove_Row(Control list, int row) override {
        auto& list_rows = rows[Name(list)];
        if (row < 0 || row >= static_cast<int>(list_rows.size())) {
            return;
        }
        list_rows.erase(list_rows.begin() + row);
        std::set<int> moved;
        for (int at : selected[Name(list)]) {
            if (at != row) {
                moved.insert(at > row ? at - 1 : at);
            }
        }
        selected[Name(list)] = moved;
    }
    // Returns the lowest selected index, since std::set keeps its indices sorted, or -1 when
    // nothing is selected.
    int Selected_Row(Control list) const override {
        auto found = selected.find(Name(list));
        return found == selected.end() || found->second.empty() ? -1 : *found->second.begin();
    }
    bool Is_Row_Selected(Control list, int row) const override {
        auto found = selected.find(Name(list));
        return found != selected.end() && found->second.count(row) > 0;
    }
    // Rows outside the list are ignored, so the selection only holds indices of rows that exist.
    void Set_Row_Selected(Control list, int row, bool select) override {
        if (row < 0 || row >= Row_Count(list)) {
            return;
        }
        if (select) {
            selected[Name(list)].insert(row);
        } else {
            selected[Name(list)].erase(row);
        }
    }
    // Pairs each row with whether it was selected before sorting, so the selection follows its
    // rows to their new places. stable_sort keeps rows whose keys compare equal in their old
    // order, and a row shorter than the column sorts by the empty string.
    void Sort_Rows(
        Control list, int column,
        const std::function<bool(const std::string&, const std::string&)>& less) override {
        auto& list_rows = rows[Name(list)];
        std::vector<std::pair<std::vector<std::string>, bool>> keyed;
        for (std::size_t i = 0; i < list_rows.size(); ++i) {
            keyed.push_back({list_rows[i], Is_Row_Selected(list, static_cast<int>(i))});
        }
        auto key = [column](const std::vector<std::string>& cells) {
            return column < static_cast<int>(cells.size()) ? cells[static_cast<std::size_t>(column)]
                                                           : std::string();
        };
        std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
            return less(key(a.first), key(b.first));
        });
        // Rebuilds the selection from the saved flags while the rows are written back in sorted
        // order.
        selected[Name(list)].clear();
        for (std::size_t i = 0; i < keyed.size(); ++i) {
            list_rows[i] = keyed[i].first;
            if (keyed[i].second) {
                selected[Name(list)].insert(static_cast<int>(i));
            }
        }
    }

    // After clearing, no item is current (-1), and the next Add_Item makes its first item current
    // again.
    void Clear_Items(Control combo) override {
        items[Name(combo)].clear();
        current[Name(combo)] = -1;
    }
    int Item_Count(Control combo) const override {
        auto found = items.find(Name(combo));
        return found == items.end() ? 0 : static_cast<int>(found->second.size());
    }
    std::string Item_Text(Control combo, int index) const override {
        auto found = items.find(Name(combo));
        if (found == items.end() || index < 0 || index >= static_cast<int>(found->second.size())) {
            return {};
        }
        return found->second[static_cast<std::size_t>(index)];
    }
    int Current_Index(Control combo) const override {
        auto found = current.find(Name(combo));
        return found == current.end() ? -1 : found->second;
    }
    // An index outside the items, such as 5 with three items, sets -1 rather than keeping the old
    // index.
    void Set_Current_Index(Control combo, int index) override {
        current[Name(combo)] = index >= 0 && index < Item_Count(combo) ? index : -1;
    }
    void Set_Progress(int value, int maximum) override {
        progress_value = value;
        progress_maximum = maximum;
    }
    void Bring_To_Front() override {}

    std::string Window_Caption_Text() const override { return caption; }

    // Every map is keyed by this text, so a test looks up a control's state by its name.
    static std::string Name(Control control) { return std::string(Control_Name(control)); }

    bool accept_pictures = true;  // false: the bytes are no image
    std::string caption;
    int height = 0;
    std::map<std::string, std::string> texts;
    std::map<std::pair<std::string, int>, std::string> column_titles;
    // Holds the rows for each list name, and each row is a vector of cells indexed by column.
    std::map<std::string, std::vector<std::vector<std::string>>> rows;
    std::map<std::string, std::vector<std::string>> items;
    std::map<std::string, bool> visible;
    std::map<std::string, std::vector<std::uint8_t>> pictures;
    bool window_enabled = true;
    std::map<std::string, bool> enabled;
    std::map<std::string, std::optional<std::uint32_t>> colors;  // none: the palette's
    std::map<std::string, std::set<int>> selected;
    // Holds the current index for each combo box; a combo box with no entry here reads as -1
    // through Current_Index.
    std::map<std::string, int> current;
    int progress_value = 0;
    // Stays at 100 until Set_Progress is called.
    int progress_maximum = 100;
};

}  // namespace velkor::testing
