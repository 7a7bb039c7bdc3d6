// Report-style list views (the candidate, domain, active rules, country and search lists): rows
// of UTF-8 cells, selection and a stable reordering.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

namespace velkor::ui_win32 {

// A list view in report style with full-row selection and `titles` as its columns, each 60
// pixels wide until the window sets their widths.
HWND Create_Report_List(HWND parent, int id, const std::vector<std::string>& titles,
                        bool single_selection);

int Column_Count(HWND list);
void Set_Column_Title(HWND list, int column, const std::string& text);
std::string Column_Title(HWND list, int column);

int Row_Count(HWND list);
// Adds a row at the end with `text` in column 0; its index.
int Add_Row(HWND list, const std::string& text);
// Ignored outside the rows and columns.
void Set_Cell(HWND list, int row, int column, const std::string& text);
// "" outside the rows and columns.
std::string Cell(HWND list, int row, int column);
void Remove_Row(HWND list, int row);
void Clear_Rows(HWND list);

// The first selected row, -1 when none.
int Selected_Row(HWND list);
bool Is_Row_Selected(HWND list, int row);
void Set_Row_Selected(HWND list, int row, bool selected);
void Clear_Selection(HWND list);

// Moves the rows into `order` (old indices, each once); cells, selection and focus move with
// their rows.
void Reorder_Rows(HWND list, const std::vector<int>& order);

// Custom drawing of a one-column list whose rows hold tabs (the hosts lines): each row is drawn
// with the tabs as stops every `tab_stop` pixels. The NM_CUSTOMDRAW answer.
LRESULT Draw_Rows_With_Tabs(const NMLVCUSTOMDRAW& draw, int tab_stop);

// Reorders the rows by the texts of `column` under `less`; equal rows keep their order.
void Sort_Rows(HWND list, int column,
               const std::function<bool(const std::string&, const std::string&)>& less);

}  // namespace velkor::ui_win32
