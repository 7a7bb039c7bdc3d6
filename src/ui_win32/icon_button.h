// Push buttons drawn with icon and caption side by side, centred, on the themed button face
// (or the classic frame without a theme), with normal, default, hot, pressed and disabled looks.
// Each converted button keeps its state in window properties.
#pragma once

#include <windows.h>

namespace velkor::ui_win32 {

enum class Draw_State { Normal = 0, Default = 1, Hot = 2, Pressed = 3, Disabled = 4 };

// Gap between icon and caption, in layout pixels.
inline constexpr int k_icon_caption_gap = 5;
// How long the pointer rests on a button before it looks hot.
inline constexpr DWORD k_hover_time_ms = 50;

// Converts `window` and every window below it, depth first: each button that carries an icon
// (BM_GETIMAGE) becomes an owner-drawn icon button. Buttons converted before, buttons without
// an icon and other windows are left as they are.
void Apply_Icon_Buttons(HWND window);

bool Is_Icon_Button(HWND button);

// The button's draw state; Normal for a window that is no icon button.
Draw_State Icon_Button_State(HWND button);

// Paints the button into `dc`, or into its own window context when `dc` is null.
void Draw_Icon_Button(HWND button, HDC dc);

// Whether a button's notification is a click. A drawn (owner-draw) push button reports the
// second of two quick clicks as BN_DOUBLECLICKED, which is a click all the same.
inline bool Is_Click(WORD notification) {
    return notification == BN_CLICKED || notification == BN_DOUBLECLICKED;
}

}  // namespace velkor::ui_win32
