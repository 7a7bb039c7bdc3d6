// Push buttons drawn with icon and caption side by side, centred, on the style's button
// bevel, with normal, default, hot, pressed and disabled looks.
#pragma once

#include <QPushButton>

class QPainter;

namespace velkor {

enum class Draw_State { Normal = 0, Default = 1, Hot = 2, Pressed = 3, Disabled = 4 };

// Gap between icon and caption, in pixels.
inline constexpr int k_icon_caption_gap = 5;
// How long the pointer rests on a button before it looks hot.
inline constexpr int k_hover_time_ms = 50;

// Converts `window` and every widget below it, depth first: each push button that carries an
// icon becomes an icon button. Buttons converted before, buttons without an icon and other
// widgets are left as they are.
void Apply_Icon_Buttons(QWidget* window);

bool Is_Icon_Button(const QPushButton* button);

// The button's draw state; Normal for a button that is not an icon button.
Draw_State Icon_Button_State(const QPushButton* button);

// Paints the button in `state` with `painter`, which paints on the button.
void Draw_Icon_Button(QPushButton* button, QPainter& painter, Draw_State state);

}  // namespace velkor
