// Icon buttons: a subclass on each converted button keeps its draw state; a subclass on its
// parent paints it on WM_DRAWITEM.
#include "ui_win32/icon_button.h"

#include <commctrl.h>
#include <uxtheme.h>
#include <vssym32.h>

#include <string>

#include "ui_win32/dpi.h"

namespace velkor::ui_win32 {
namespace {

// Window properties used as flags and storage: a non-null k_converted marks a converted button,
// and a non-null k_parent_converted marks a parent that already carries the drawing subclass, so
// each is set up only once.
constexpr wchar_t k_converted[] = L"ButtonIcon_Proc";
constexpr wchar_t k_text_color_enabled[] = L"ButtonIcon_TextColor1";
constexpr wchar_t k_text_color_disabled[] = L"ButtonIcon_TextColor2";
constexpr wchar_t k_draw_state[] = L"Comet_DrawState";
constexpr wchar_t k_parent_converted[] = L"ButtonIcon_ParentProc";
// -1 in a colour property: the system's colour (or the embossed disabled look).
constexpr INT_PTR k_system_colour = -1;
// Each id is paired with its procedure in SetWindowSubclass and again in RemoveWindowSubclass;
// removal only works with the same pair.
constexpr UINT_PTR k_button_subclass = 0x7669;  // subclass ids of this module
constexpr UINT_PTR k_parent_subclass = 0x7670;

// The button the pointer was last tracked over.
thread_local HWND hover_button = nullptr;

// The state's integer value is stored inside the property handle. The repaint does not erase
// because Draw_Icon_Button fills the whole client area itself.
void Set_State(HWND button, Draw_State state) {
    SetPropW(button, k_draw_state,
             reinterpret_cast<HANDLE>(static_cast<INT_PTR>(static_cast<int>(state))));
    InvalidateRect(button, nullptr, FALSE);
}

// Reads back an integer stored as a property handle; a property that is not set reads as 0.
INT_PTR Property(HWND window, const wchar_t* name) {
    return reinterpret_cast<INT_PTR>(GetPropW(window, name));
}

// Subclass procedure of each converted button. It paints on WM_PAINT and cleans up on
// WM_NCDESTROY; for the other messages it first lets the default handling run and then moves the
// draw state on from mouse, enable and focus messages.
LRESULT CALLBACK Button_Procedure(HWND button, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                  DWORD_PTR) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(button, &paint);
            // All painting happens here, and the message returns before DefSubclassProc, so the
            // button's own painting never runs.
            Draw_Icon_Button(button, dc);
            EndPaint(button, &paint);
            return 1;
        }
        case WM_NCDESTROY:
            // WM_NCDESTROY is the last message a window gets: the subclass and all four properties
            // are removed, and hover_button is cleared so that a later window given the same
            // handle is not taken for the hovered one.
            RemoveWindowSubclass(button, &Button_Procedure, k_button_subclass);
            for (const wchar_t* name :
                 {k_converted, k_text_color_enabled, k_text_color_disabled, k_draw_state}) {
                RemovePropW(button, name);
            }
            if (hover_button == button) {
                hover_button = nullptr;
            }
            break;
        default:
            break;
    }
    // The default handling runs first, so the button's own pushed, focus and enabled state is
    // already current when the draw state below is set and repainted.
    const LRESULT result = DefSubclassProc(button, message, wparam, lparam);
    switch (message) {
        case WM_MOUSEMOVE:
            // Tracking is requested once per entry: while the pointer stays on the same button
            // hover_button equals it, so no new request is made; WM_MOUSELEAVE clears it and the
            // next move starts tracking again.
            if (hover_button != button) {
                hover_button = button;
                TRACKMOUSEEVENT track{};
                track.cbSize = sizeof(track);
                track.dwFlags = TME_HOVER | TME_LEAVE;
                track.hwndTrack = button;
                track.dwHoverTime = k_hover_time_ms;
                TrackMouseEvent(&track);
            }
            break;
        case WM_MOUSEHOVER:
            // A hover that arrives while the button is held down keeps the pressed look.
            if (IsWindowEnabled(button) && Icon_Button_State(button) != Draw_State::Pressed) {
                Set_State(button, Draw_State::Hot);
            }
            break;
        case WM_MOUSELEAVE:
            hover_button = nullptr;
            if (IsWindowEnabled(button)) {
                Set_State(button, Draw_State::Normal);
            }
            break;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            if (IsWindowEnabled(button)) {
                Set_State(button, Draw_State::Pressed);
            }
            break;
        case WM_LBUTTONUP:
            if (IsWindowEnabled(button)) {
                // A release after a press on this button leaves the pointer over it, so the look
                // becomes hot; any other release returns it to normal.
                Set_State(button, Icon_Button_State(button) == Draw_State::Pressed
                                      ? Draw_State::Hot
                                      : Draw_State::Normal);
            }
            break;
        case WM_ENABLE:
            // WM_ENABLE's wparam is nonzero when the button becomes enabled.
            Set_State(button, wparam ? Draw_State::Normal : Draw_State::Disabled);
            break;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
        case WM_UPDATEUISTATE:
        case BM_SETSTATE:
        case WM_SETTEXT:
        case BM_SETIMAGE:
            // Focus, pushed state, keyboard cues, caption and icon all feed into the drawing, so
            // any change to them repaints the button.
            InvalidateRect(button, nullptr, FALSE);
            break;
        default:
            break;
    }
    return result;
}

LRESULT CALLBACK Parent_Procedure(HWND parent, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                  DWORD_PTR) {
    // Only WM_DRAWITEM for converted buttons is taken here; other owner-drawn items go on to the
    // parent's own procedure.
    if (message == WM_DRAWITEM) {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
        if (item->CtlType == ODT_BUTTON && Is_Icon_Button(item->hwndItem)) {
            Draw_Icon_Button(item->hwndItem, item->hDC);
            return TRUE;
        }
    } else if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(parent, &Parent_Procedure, k_parent_subclass);
        RemovePropW(parent, k_parent_converted);
    }
    return DefSubclassProc(parent, message, wparam, lparam);
}

bool Is_Button_Class(HWND window) {
    wchar_t name[16] = {};
    // The 16-character buffer holds "Button" with room to spare; a longer class name comes back
    // cut to 15 characters and so can never match.
    GetClassNameW(window, name, 16);
    return lstrcmpiW(name, L"Button") == 0;
}

// Converting a button twice does nothing the second time. Otherwise it gets the subclass and the
// converted flag, becomes owner-drawn, starts with system colours for both caption states, has its
// parent subclassed if not done yet, and takes Normal or Disabled as its first state from its
// enabled flag.
void Convert(HWND button) {
    if (Is_Icon_Button(button)) {
        return;
    }
    SetWindowSubclass(button, &Button_Procedure, k_button_subclass, 0);
    SetPropW(button, k_converted, reinterpret_cast<HANDLE>(1));
    const LONG_PTR style = GetWindowLongPtrW(button, GWL_STYLE);
    // The button-type bits are cleared first so that BS_PUSHBUTTON or another type cannot combine
    // with BS_OWNERDRAW.
    SetWindowLongPtrW(button, GWL_STYLE,
                      (style & ~static_cast<LONG_PTR>(BS_TYPEMASK)) | BS_OWNERDRAW);
    SetPropW(button, k_text_color_enabled, reinterpret_cast<HANDLE>(k_system_colour));
    SetPropW(button, k_text_color_disabled, reinterpret_cast<HANDLE>(k_system_colour));
    HWND parent = GetParent(button);
    // The parent's flag keeps it to one parent subclass however many of its buttons are converted.
    if (parent != nullptr && GetPropW(parent, k_parent_converted) == nullptr) {
        SetWindowSubclass(parent, &Parent_Procedure, k_parent_subclass, 0);
        SetPropW(parent, k_parent_converted, reinterpret_cast<HANDLE>(1));
    }
    Set_State(button, IsWindowEnabled(button) ? Draw_State::Normal : Draw_State::Disabled);
}

// Recursing through GW_CHILD and then GW_HWNDNEXT visits every descendant, not only direct
// children; only Button-class windows that return a nonzero BM_GETIMAGE for IMAGE_ICON are
// converted.
void Apply_Depth_First(HWND window) {
    if (Is_Button_Class(window) && SendMessageW(window, BM_GETIMAGE, IMAGE_ICON, 0) != 0) {
        Convert(window);
    }
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        Apply_Depth_First(child);
    }
}

// Reads the size from the icon's bitmaps. A monochrome icon has only a mask that stacks its AND
// and XOR halves, so its height is halved: a 32×64 mask gives 32×32. GetIconInfo hands back
// bitmaps that the caller must delete, hence both DeleteObject calls. The size is 0×0 if
// GetIconInfo fails.
SIZE Icon_Size(HICON icon) {
    ICONINFO info{};
    SIZE size{0, 0};
    if (GetIconInfo(icon, &info)) {
        BITMAP bitmap{};
        if (GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof(bitmap),
                       &bitmap)) {
            size = {bitmap.bmWidth,
                    info.hbmColor != nullptr ? bitmap.bmHeight : bitmap.bmHeight / 2};
        }
        if (info.hbmColor != nullptr) {
            DeleteObject(info.hbmColor);
        }
        if (info.hbmMask != nullptr) {
            DeleteObject(info.hbmMask);
        }
    }
    return size;
}

}  // namespace

void Apply_Icon_Buttons(HWND window) {
    if (window != nullptr) {
        // A null window converts nothing.
        Apply_Depth_First(window);
    }
}

bool Is_Icon_Button(HWND button) {
    return button != nullptr && GetPropW(button, k_converted) != nullptr;
}

Draw_State Icon_Button_State(HWND button) {
    if (!Is_Icon_Button(button)) {
        return Draw_State::Normal;
    }
    const INT_PTR value = Property(button, k_draw_state);
    // A stored value outside 0 to 4 reads as Normal, so the result is always one of the five
    // states and stays within the theme table of Draw_Icon_Button.
    return value >= 0 && value <= 4 ? static_cast<Draw_State>(value) : Draw_State::Normal;
}

// Draws off screen: face, icon, caption and focus rectangle go into a memory bitmap the size of
// the client area, which one BitBlt then copies to the target. With a null target the window's own
// DC is fetched here and released at the end.
void Draw_Icon_Button(HWND button, HDC target) {
    const bool own_dc = target == nullptr;
    if (own_dc) {
        target = GetDC(button);
    }
    RECT client{};
    GetClientRect(button, &client);
    const int width = client.right;
    const int height = client.bottom;
    const UINT dpi = Window_Dpi(button);

    HDC dc = CreateCompatibleDC(target);
    // A zero-sized client area would give an empty bitmap, so each side is at least 1.
    HBITMAP canvas = CreateCompatibleBitmap(target, width > 0 ? width : 1, height > 0 ? height : 1);
    HGDIOBJ old_bitmap = SelectObject(dc, canvas);
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(button, WM_GETFONT, 0, 0));
    // The previous bitmap and font are kept so they can be selected back before the memory DC is
    // deleted.
    HGDIOBJ old_font = SelectObject(dc, font != nullptr ? font : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));

    // Overrides apply in this order: a button held by the keyboard shows Pressed, and a focused
    // button in Normal then shows Default. Hot and Pressed therefore win over focus.
    Draw_State state = Icon_Button_State(button);
    const bool enabled = state != Draw_State::Disabled;
    // Held down by the keyboard (Space) looks pressed as well.
    if (enabled && (SendMessageW(button, BM_GETSTATE, 0, 0) & BST_PUSHED) != 0) {
        state = Draw_State::Pressed;
    }
    const bool focused = GetFocus() == button;
    // A focused button at rest is the one Enter presses: it shows the default look.
    if (state == Draw_State::Normal && focused) {
        state = Draw_State::Default;
    }
    const bool pressed = state == Draw_State::Pressed;

    RECT content = client;
    if (HTHEME theme = OpenThemeData(button, L"BUTTON")) {
        // The table's order follows the Draw_State values 0 to 4, so the state indexes it
        // directly.
        static constexpr int k_theme_states[] = {PBS_NORMAL, PBS_DEFAULTED, PBS_HOT, PBS_PRESSED,
                                                 PBS_DISABLED};
        const int theme_state = k_theme_states[static_cast<int>(state)];
        DrawThemeBackground(theme, dc, BP_PUSHBUTTON, theme_state, &client, nullptr);
        // The content rectangle is the area inside the themed border; the focus rectangle is drawn
        // inside it.
        GetThemeBackgroundContentRect(theme, dc, BP_PUSHBUTTON, theme_state, &client, &content);
        CloseThemeData(theme);
    } else {
        UINT flags = DFCS_BUTTONPUSH;
        switch (state) {
            case Draw_State::Default:
            case Draw_State::Hot:
                flags |= DFCS_HOT;
                break;
            case Draw_State::Pressed:
                flags |= DFCS_PUSHED;
                break;
            case Draw_State::Disabled:
                flags |= DFCS_INACTIVE;
                break;
            case Draw_State::Normal:
                break;
        }
        RECT frame = client;
        DrawFrameControl(dc, &frame, DFC_BUTTON, flags);
        // Without a theme, the content area is the client area shrunk by the edge metrics at the
        // window's DPI.
        InflateRect(&content, -GetSystemMetricsForDpi(SM_CXEDGE, dpi),
                    -GetSystemMetricsForDpi(SM_CYEDGE, dpi));
    }

    const int length = GetWindowTextLengthW(button);
    std::wstring caption(static_cast<std::size_t>(length) + 1, L'\0');
    // The buffer holds the text plus its terminator; resizing to the count GetWindowTextW returns
    // drops the terminator and any unused space.
    caption.resize(static_cast<std::size_t>(GetWindowTextW(button, caption.data(), length + 1)));
    // Mnemonic underlines only once the keyboard has been used, as elsewhere in the system.
    const LRESULT cues = SendMessageW(button, WM_QUERYUISTATE, 0, 0);
    const UINT prefix = (cues & UISF_HIDEACCEL) != 0 ? DT_HIDEPREFIX : 0;
    RECT measured{0, 0, 0, 0};
    if (!caption.empty()) {
        // DT_CALCRECT only measures. With an empty caption, measured stays 0×0, so the layout
        // below centres the icon alone.
        DrawTextW(dc, caption.c_str(), -1, &measured, DT_SINGLELINE | DT_CALCRECT | prefix);
    }
    const int caption_width = measured.right;
    const int caption_height = measured.bottom;
    // The centred caption position, used as is when there is no icon: a width of 104 and a caption
    // of 60 give 22.
    int caption_x = (width - caption_width) / 2;
    // A pressed button's icon and caption move one pixel right and down.
    const int shift = (enabled && pressed) ? 1 : 0;

    if (auto icon = reinterpret_cast<HICON>(SendMessageW(button, BM_GETIMAGE, IMAGE_ICON, 0))) {
        const SIZE size = Icon_Size(icon);
        // Without a caption the icon alone is centred, with no gap beside it.
        const int gap = caption.empty() ? 0 : Scale(k_icon_caption_gap, dpi);
        // The icon, gap and caption are centred as one group: a width of 104, a caption of 50, an
        // icon of 16 and a gap of 5 give icon_x = (104 - 71) / 2 = 16, and the caption then starts
        // at 16 + 16 + 5 = 37.
        const int icon_x = (width - (caption_width + size.cx + gap)) / 2;
        const int icon_y = (height - size.cy) / 2;
        if (enabled) {
            DrawIconEx(dc, icon_x + shift, icon_y + shift, icon, size.cx, size.cy, 0, nullptr,
                       DI_NORMAL);
        } else {
            // A disabled icon is drawn greyed by DrawStateW, without the pressed shift.
            DrawStateW(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(icon), 0, icon_x, icon_y,
                       size.cx, size.cy, DST_ICON | DSS_DISABLED);
        }
        caption_x = icon_x + size.cx + gap;
    }

    if (!caption.empty()) {
        const int caption_y = (height - caption_height) / 2;
        RECT box{caption_x + shift, caption_y + shift, caption_x + shift + caption_width,
                 caption_y + shift + caption_height};
        // In both colour properties, k_system_colour means the system's colour and any other value
        // is a COLORREF.
        const INT_PTR enabled_colour = Property(button, k_text_color_enabled);
        const INT_PTR disabled_colour = Property(button, k_text_color_disabled);
        if (enabled) {
            SetTextColor(dc, enabled_colour == k_system_colour
                                 ? GetSysColor(COLOR_BTNTEXT)
                                 : static_cast<COLORREF>(enabled_colour));
            DrawTextW(dc, caption.c_str(), -1, &box, DT_SINGLELINE | DT_LEFT | DT_TOP | prefix);
        } else if (disabled_colour != k_system_colour) {
            SetTextColor(dc, static_cast<COLORREF>(disabled_colour));
            DrawTextW(dc, caption.c_str(), -1, &box, DT_SINGLELINE | DT_LEFT | DT_TOP | prefix);
        } else {
            DrawStateW(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(caption.c_str()),
                       static_cast<WPARAM>(caption.size()), box.left, box.top, caption_width,
                       caption_height, DST_PREFIXTEXT | DSS_DISABLED);
        }
    }

    // The focus rectangle is drawn only when the UI state does not hide focus cues, one pixel
    // inside the content area.
    if (focused && (cues & UISF_HIDEFOCUS) == 0) {
        RECT focus = content;
        InflateRect(&focus, -1, -1);
        DrawFocusRect(dc, &focus);
    }

    // The finished picture is copied in one step, then the old font and bitmap are selected back
    // before the canvas and the memory DC are deleted.
    BitBlt(target, 0, 0, width, height, dc, 0, 0, SRCCOPY);
    SelectObject(dc, old_font);
    SelectObject(dc, old_bitmap);
    DeleteObject(canvas);
    DeleteDC(dc);
    if (own_dc) {
        ReleaseDC(button, target);
    }
}

}  // namespace velkor::ui_win32
