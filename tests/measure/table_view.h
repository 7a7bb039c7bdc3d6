// The IP list of the measurement window as a plain table, for the latency check's tests and
// benchmark.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "measure/measure_view.h"

namespace velkor {

// The IP list as a table; records whether every write came from the interface thread and
// what the window's state was at each write.
class Table_View final : public Measure_View {
  public:
    explicit Table_View(const std::vector<std::string>& addresses) {
        for (const std::string& address : addresses) {
            rows.push_back({address, "", ""});
        }
    }
    int Row_Count() const override { return static_cast<int>(rows.size()); }
    std::string Cell(int row, int column) const override {
        return rows.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(column));
    }
    void Set_Cell(int row, int column, const std::string& text) override {
        if (std::this_thread::get_id() != interface_thread) {
            written_elsewhere = true;
        }
        if (window_enabled) {
            written_while_enabled = true;
        }
        rows.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(column)) = text;
    }
    int Selected_Row() const override { return -1; }
    void Sort_Rows(
        int column,
        const std::function<bool(const std::string&, const std::string&)>& less) override {
        std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
            return less(a[static_cast<std::size_t>(column)], b[static_cast<std::size_t>(column)]);
        });
        sorted_while_enabled = window_enabled;
    }
    void Set_Window_Enabled(bool enabled) override { window_enabled = enabled; }
    void Set_Progress_Visible(bool) override {}
    void Set_Progress(int) override {}

    std::vector<std::vector<std::string>> rows;
    std::thread::id interface_thread = std::this_thread::get_id();
    bool window_enabled = true;
    bool written_elsewhere = false;
    bool written_while_enabled = false;
    bool sorted_while_enabled = false;
};

}  // namespace velkor
