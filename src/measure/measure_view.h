// What the latency check and the speed test need of the window: the IP list, the progress bar
// and the window's enabled state.
#pragma once

#include <functional>
#include <string>

namespace velkor {

// The candidate list (address, location, delay) and the controls around it. Interface thread
// only; rows are numbered from 0 and an index outside the list is ignored.
class Measure_View {
  public:
    virtual ~Measure_View() = default;
    virtual int Row_Count() const = 0;
    virtual std::string Cell(int row, int column) const = 0;
    virtual void Set_Cell(int row, int column, const std::string& text) = 0;
    // The first selected row, -1 when none.
    virtual int Selected_Row() const = 0;
    // Reorders the rows by the texts of `column` under `less`; equal rows keep their order.
    virtual void Sort_Rows(
        int column, const std::function<bool(const std::string&, const std::string&)>& less) = 0;
    virtual void Set_Window_Enabled(bool enabled) = 0;
    virtual void Set_Progress_Visible(bool visible) = 0;
    // Position from 0 to 100.
    virtual void Set_Progress(int percent) = 0;
};

// Columns of the IP list.
inline constexpr int k_address_column = 0;
inline constexpr int k_delay_column = 2;

}  // namespace velkor
