// The main window as the modules that drive it see it (the start-up sequence, the measurement,
// the active rules, the DNS service), so that they run headless in tests.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

// The main window's controls that the modules touch.
enum class Control {
    Listbox_1,
    Listbox_2,
    Listbox_3,
    hosts_list,
    IMG_1,
    Speedtest_Tips_Label,  // the form's label 标签1
    LISTEN_IP,
    UPSTREAM_DNS,
    Remark,
    Tips_box,
    Check,
    Apply,
    Clean,
    Start_Service,
    Blog,
    Progress_Bar,    // the form's progress bar 进度条1
    Control_button,  // the menu canvas
};

// The control's object name in the window ("Listbox_1", "标签1", ...).
std::string_view Control_Name(Control control);

class Main_Window_View {
  public:
    virtual ~Main_Window_View() = default;
    virtual void Set_Window_Caption(const std::string& text) = 0;
    virtual void Set_Window_Height(int height) = 0;
    // Caption of a button, text of a label or group box.
    virtual void Set_Text(Control control, const std::string& text) = 0;
    virtual void Set_Column_Title(Control list, int column, const std::string& text) = 0;
    // Adds a row with `text` in column 0 and returns its index.
    virtual int Add_Row(Control list, const std::string& text) = 0;
    virtual void Set_Cell(Control list, int row, int column, const std::string& text) = 0;
    virtual void Add_Item(Control combo, const std::string& text) = 0;
    virtual void Set_Visible(Control control, bool visible) = 0;
    // Sets the picture from image bytes; false (picture unchanged) when they are no image.
    virtual bool Set_Picture(Control control, const std::vector<std::uint8_t>& image) = 0;
    // Converts every push button of the window that carries an icon into a drawn icon button.
    virtual void Apply_Icon_Buttons() = 0;

    // The outer window height as last set (420 short, 632 tall).
    virtual int Window_Height() const = 0;
    // Enables or disables the whole window (a long operation runs with it disabled).
    virtual void Set_Window_Enabled(bool enabled) = 0;
    virtual bool Is_Window_Enabled() const = 0;
    virtual void Set_Enabled(Control control, bool enabled) = 0;
    // Caption of a button, text of a label or group box, as shown now.
    virtual std::string Text(Control control) const = 0;
    // Text colour of a label: 0xRRGGBB, or none for the text colour of the desktop's palette.
    // A colour is drawn as it is where it stands out from the palette's background; where it
    // does not (a dark theme), the nearest colour that does is drawn instead.
    virtual void Set_Text_Color(Control control, std::optional<std::uint32_t> rgb) = 0;

    // Report lists. Rows are numbered from 0; an index outside the list is ignored (reads
    // give "" or -1).
    virtual void Clear_Rows(Control list) = 0;
    virtual int Row_Count(Control list) const = 0;
    virtual std::string Cell(Control list, int row, int column) const = 0;
    virtual void Remove_Row(Control list, int row) = 0;
    // The first selected row, -1 when none.
    virtual int Selected_Row(Control list) const = 0;
    virtual bool Is_Row_Selected(Control list, int row) const = 0;
    virtual void Set_Row_Selected(Control list, int row, bool selected) = 0;
    // Reorders the rows (every column moves with its row, selection kept) by the texts of
    // `column` under `less`; rows that compare equal keep their order.
    virtual void Sort_Rows(
        Control list, int column,
        const std::function<bool(const std::string&, const std::string&)>& less) = 0;

    // Drop-down combo boxes. The current index is -1 when nothing is chosen.
    virtual void Clear_Items(Control combo) = 0;
    virtual int Item_Count(Control combo) const = 0;
    virtual std::string Item_Text(Control combo, int index) const = 0;
    virtual int Current_Index(Control combo) const = 0;
    // An index outside the list leaves nothing chosen.
    virtual void Set_Current_Index(Control combo, int index) = 0;

    // The progress bar's range is 0 to `maximum`.
    virtual void Set_Progress(int value, int maximum) = 0;

    // The window caption as shown now.
    virtual std::string Window_Caption_Text() const = 0;

    // Raises the window above the others and gives it the focus (the form makes it top-most
    // and at once not top-most again).
    virtual void Bring_To_Front() = 0;
};

}  // namespace velkor
