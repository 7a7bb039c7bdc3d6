// What the active rules need of the main window: three lists, the remark line, the window's
// height and enabled state.
#pragma once

#include <string>

namespace velkor {

enum class Rules_List {
    Candidates,    // Listbox_1: column 0 the candidate IP, its selected row the chosen one
    Domains,       // Listbox_2: column 0 the rule's domains
    Active_Rules,  // hosts_list: one Hosts_File line per row
};

// Interface thread only. Rows are numbered from 0; an index outside a list is ignored.
class Active_Rules_View {
  public:
    virtual ~Active_Rules_View() = default;
    virtual int Row_Count(Rules_List list) const = 0;
    // Column 0 of a row; "" outside the list.
    virtual std::string Row_Text(Rules_List list, int row) const = 0;
    // The first selected row, -1 when none.
    virtual int Selected_Row(Rules_List list) const = 0;
    virtual void Add_Row(Rules_List list, const std::string& text) = 0;
    virtual void Remove_Row(Rules_List list, int row) = 0;
    virtual void Clear_Rows(Rules_List list) = 0;

    // Caption of the label Remark.
    virtual std::string Remark() const = 0;
    virtual void Set_Remark(const std::string& text) = 0;

    virtual void Set_Window_Height(int height) = 0;
    virtual void Set_Window_Enabled(bool enabled) = 0;
    virtual void Bring_To_Front() = 0;
};

}  // namespace velkor
