// The IP list of the measurement window as a plain table, for the latency check's tests and
// benchmark.
#pragma once

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/table_window.h"

namespace velkor {

// The window with the IP list Listbox_1 filled; records whether every write came from the
// interface thread and what the window's state was at each write.
class Table_View final : public testing::Table_Window {
  public:
    explicit Table_View(const std::vector<std::string>& addresses) {
        for (const std::string& address : addresses) {
            Add_Row(Control::Listbox_1, address);
            list.back().resize(3);  // address, location, delay
        }
    }
    void Set_Cell(Control control, int row, int column, const std::string& text) override {
        if (std::this_thread::get_id() != interface_thread) {
            written_elsewhere = true;
        }
        if (window_enabled) {
            written_while_enabled = true;
        }
        Table_Window::Set_Cell(control, row, column, text);
    }
    void Sort_Rows(
        Control control, int column,
        const std::function<bool(const std::string&, const std::string&)>& less) override {
        Table_Window::Sort_Rows(control, column, less);
        sorted_while_enabled = window_enabled;
    }

    // The rows of Listbox_1.
    std::vector<std::vector<std::string>>& list = rows["Listbox_1"];
    std::thread::id interface_thread = std::this_thread::get_id();
    bool written_elsewhere = false;
    bool written_while_enabled = false;
    bool sorted_while_enabled = false;
};

}  // namespace velkor
