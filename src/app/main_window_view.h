// What the start-up sequence does to the main window, so that it runs headless in tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

// The main window's controls that the start-up sequence touches.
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
};

}  // namespace velkor
