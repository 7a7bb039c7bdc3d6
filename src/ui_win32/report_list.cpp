// List view messages in UTF-8 terms.
#include "ui_win32/report_list.h"

#include <commctrl.h>

#include <algorithm>
#include <numeric>

#include "platform/win32/wide_text.h"
#include "ui_win32/window_base.h"

namespace velkor::ui_win32 {

HWND Create_Report_List(HWND parent, int id, const std::vector<std::string>& titles,
                        bool single_selection) {
    // LVS_SHOWSELALWAYS keeps selected rows drawn while another control has the focus. WS_VISIBLE
    // is left out, so the caller shows the list when it is ready.
    DWORD style = WS_CHILD | WS_TABSTOP | WS_CLIPSIBLINGS | LVS_REPORT | LVS_SHOWSELALWAYS;
    if (single_selection) {
        style |= LVS_SINGLESEL;
    }
    HWND list = Create_Control(parent, WC_LISTVIEWW, L"", style, WS_EX_CLIENTEDGE, id);
    // Full rows, no flicker while rows come in, and the whole text of a cut-off cell on hover.
    ListView_SetExtendedListViewStyle(list,
                                      LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER | LVS_EX_LABELTIP);
    // Column i gets iSubItem i, so the column numbers that Set_Cell and Cell take follow the order
    // of `titles`. pszText points into `title`, which lives until the send returns.
    for (std::size_t column = 0; column < titles.size(); ++column) {
        std::wstring title = win32::Widen(titles[column]);
        LVCOLUMNW info{};
        info.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        info.pszText = title.data();
        info.cx = 60;
        info.iSubItem = static_cast<int>(column);
        SendMessageW(list, LVM_INSERTCOLUMNW, column, reinterpret_cast<LPARAM>(&info));
    }
    return list;
}

// The list view has no message that counts columns, so the count comes from its header control. A
// list without a header reports 0, and then every column-checked call below does nothing.
int Column_Count(HWND list) {
    HWND header = ListView_GetHeader(list);
    return header != nullptr ? Header_GetItemCount(header) : 0;
}

void Set_Column_Title(HWND list, int column, const std::string& text) {
    if (column < 0 || column >= Column_Count(list)) {
        return;
    }
    std::wstring title = win32::Widen(text);
    LVCOLUMNW info{};
    info.mask = LVCF_TEXT;
    info.pszText = title.data();
    SendMessageW(list, LVM_SETCOLUMNW, static_cast<WPARAM>(column),
                 reinterpret_cast<LPARAM>(&info));
}

// The title is read into a fixed buffer of 1024 characters, so a longer title comes back cut to
// what fits. A column out of range gives an empty string.
std::string Column_Title(HWND list, int column) {
    if (column < 0 || column >= Column_Count(list)) {
        return {};
    }
    std::wstring title(1024, L'\0');
    LVCOLUMNW info{};
    info.mask = LVCF_TEXT;
    info.pszText = title.data();
    info.cchTextMax = static_cast<int>(title.size());
    SendMessageW(list, LVM_GETCOLUMNW, static_cast<WPARAM>(column),
                 reinterpret_cast<LPARAM>(&info));
    return win32::Narrow(title.c_str());
}

int Row_Count(HWND list) {
    return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
}

// Inserting at index Row_Count appends the row. The result is the index the control gave the row,
// or -1 if the insert failed. Only column 0 is set here.
int Add_Row(HWND list, const std::string& text) {
    std::wstring wide = win32::Widen(text);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = Row_Count(list);
    item.pszText = wide.data();
    return static_cast<int>(
        SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

void Set_Cell(HWND list, int row, int column, const std::string& text) {
    if (row < 0 || row >= Row_Count(list) || column < 0 || column >= Column_Count(list)) {
        return;
    }
    std::wstring wide = win32::Widen(text);
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = wide.data();
    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

std::string Cell(HWND list, int row, int column) {
    if (row < 0 || row >= Row_Count(list) || column < 0 || column >= Column_Count(list)) {
        return {};
    }
    // The control copies at most the buffer and says how much it copied: grow until it fits.
    for (std::size_t size = 256;; size *= 4) {
        std::wstring text(size, L'\0');
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = text.data();
        item.cchTextMax = static_cast<int>(size);
        const auto copied = static_cast<std::size_t>(SendMessageW(
            list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item)));
        // The text was not cut only if it and its terminator left room to spare, which is what
        // copied + 1 < size shows. Example: a 300-character cell copies 255 into 256; 256 is not
        // below 256, so the buffer grows to 1024, takes all 300 and returns. At 16,777,216
        // characters the loop stops and returns whatever was copied.
        if (copied + 1 < size || size >= (1u << 24)) {
            text.resize(copied);
            return win32::Narrow(text);
        }
    }
}

void Remove_Row(HWND list, int row) {
    if (row >= 0 && row < Row_Count(list)) {
        SendMessageW(list, LVM_DELETEITEM, static_cast<WPARAM>(row), 0);
    }
}

void Clear_Rows(HWND list) {
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
}

// A start index of -1 begins the search before row 0, so the lowest-numbered selected row comes
// back.
int Selected_Row(HWND list) {
    return static_cast<int>(
        SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

bool Is_Row_Selected(HWND list, int row) {
    if (row < 0 || row >= Row_Count(list)) {
        return false;
    }
    return (SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED) &
            LVIS_SELECTED) != 0;
}

void Set_Row_Selected(HWND list, int row, bool selected) {
    if (row < 0 || row >= Row_Count(list)) {
        return;
    }
    LVITEMW item{};
    // Selecting a row also moves the focus to it. Deselecting names only LVIS_SELECTED in the
    // mask, so the focus stays where it was.
    item.stateMask = LVIS_SELECTED | (selected ? LVIS_FOCUSED : 0);
    item.state = selected ? LVIS_SELECTED | LVIS_FOCUSED : 0;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

void Clear_Selection(HWND list) {
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED;
    item.state = 0;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
}

LRESULT Draw_Rows_With_Tabs(const NMLVCUSTOMDRAW& draw, int tab_stop) {
    // Asking for item notifications at the start of each paint makes the control send
    // CDDS_ITEMPREPAINT for every row.
    if (draw.nmcd.dwDrawStage == CDDS_PREPAINT) {
        return CDRF_NOTIFYITEMDRAW;
    }
    if (draw.nmcd.dwDrawStage != CDDS_ITEMPREPAINT) {
        return CDRF_DODEFAULT;
    }
    HWND list = draw.nmcd.hdr.hwndFrom;
    const int row = static_cast<int>(draw.nmcd.dwItemSpec);
    HDC dc = draw.nmcd.hdc;
    RECT bounds{};
    // LVM_GETITEMRECT reads which part of the row to return from the rectangle's left field.
    // LVIR_BOUNDS asks for the whole row.
    bounds.left = LVIR_BOUNDS;
    SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&bounds));
    const bool focused_list = GetFocus() == list;
    const UINT state = static_cast<UINT>(SendMessageW(
        list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED | LVIS_FOCUSED));
    const bool selected = (state & LVIS_SELECTED) != 0;
    int background = COLOR_WINDOW;
    int text = COLOR_WINDOWTEXT;
    if (selected) {
        background = focused_list ? COLOR_HIGHLIGHT : COLOR_BTNFACE;
        text = focused_list ? COLOR_HIGHLIGHTTEXT : COLOR_BTNTEXT;
    }
    FillRect(dc, &bounds, GetSysColorBrush(background));
    // Only the text of column 0 is drawn.
    const std::wstring line = win32::Widen(Cell(list, row, 0));
    // SaveDC records the clip region, font, colour and background mode, so RestoreDC hands the DC
    // back to the control unchanged.
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, bounds.left, bounds.top, bounds.right, bounds.bottom);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(text));
    SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    // The text where the control puts a label: one average character in from the edge.
    const int x = bounds.left + metrics.tmAveCharWidth;
    // The text is centred vertically: a 20-pixel row with a 16-pixel font gives y = top + 2.
    const int y = bounds.top + (bounds.bottom - bounds.top - metrics.tmHeight) / 2;
    int stop = tab_stop;
    // A single tab-stop value makes the tabs repeat every tab_stop pixels, counted from x as the
    // tab origin.
    TabbedTextOutW(dc, x, y, line.c_str(), static_cast<int>(line.size()), 1, &stop, x);
    RestoreDC(dc, saved);
    // The focus rectangle is drawn only when this row has the focus, the list has the keyboard
    // focus, and keyboard cues are not hidden.
    if ((state & LVIS_FOCUSED) != 0 && focused_list &&
        (SendMessageW(list, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS) == 0) {
        DrawFocusRect(dc, &bounds);
    }
    // CDRF_SKIPDEFAULT stops the control from painting the row over this drawing.
    return CDRF_SKIPDEFAULT;
}

namespace {

// Each lParam holds a row's new place, so sorting these numbers in ascending order gives the
// wanted order.
int CALLBACK Compare_Places(LPARAM first, LPARAM second, LPARAM) {
    return first < second ? -1 : (first > second ? 1 : 0);
}

}  // namespace

void Reorder_Rows(HWND list, const std::vector<int>& order) {
    // Each row carries its new place as its item data; the control's own sort then moves whole
    // rows, with their selection and focus.
    for (std::size_t place = 0; place < order.size(); ++place) {
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        // Example: order {2, 0, 1} gives old row 2 place 0, old row 0 place 1 and old row 1 place
        // 2, so after the sort the rows read 2, 0, 1.
        item.iItem = order[place];
        item.lParam = static_cast<LPARAM>(place);
        SendMessageW(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    SendMessageW(list, LVM_SORTITEMS, 0, reinterpret_cast<LPARAM>(&Compare_Places));
}

void Sort_Rows(HWND list, int column,
               const std::function<bool(const std::string&, const std::string&)>& less) {
    // Each key is read once before sorting, so the comparisons send no messages to the control.
    const int count = Row_Count(list);
    std::vector<std::string> keys;
    keys.reserve(static_cast<std::size_t>(count));
    for (int row = 0; row < count; ++row) {
        keys.push_back(Cell(list, row, column));
    }
    std::vector<int> order(static_cast<std::size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    // Sorting the indices with stable_sort keeps equal keys in their current order. For example,
    // keys {"b", "a", "b"} give the order {1, 0, 2}.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return less(keys[static_cast<std::size_t>(a)], keys[static_cast<std::size_t>(b)]);
    });
    Reorder_Rows(list, order);
}

}  // namespace velkor::ui_win32
