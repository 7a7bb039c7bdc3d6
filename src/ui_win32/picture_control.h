// A child window that shows a picture scaled to its own size: the banner IMG_1 and the menu
// canvas Control_button. It tells its owner of presses, releases and movements over it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "ui_win32/handles.h"
#include "ui_win32/pictures.h"
#include "ui_win32/window_base.h"

namespace velkor::ui_win32 {

class Picture_Control final : public Window_Base {
  public:
    struct Events {
        std::function<void()> left_pressed{};
        std::function<void()> left_released{};
        std::function<void()> mouse_moved{};
        // Space or Enter while it has the focus (a tab stop only when this is set).
        std::function<void()> activated{};
    };

    Picture_Control(HWND parent, int id, Events events);

    // Shows the image bytes; false (the picture unchanged) when they are no image.
    bool Set_Picture(std::span<const std::uint8_t> image);
    // The size of the picture shown as it was given, before scaling; 0 x 0 without one.
    SIZE Picture_Size() const;
    // The bytes of the picture shown now.
    const std::vector<std::uint8_t>& Picture_Bytes() const { return bytes_; }

  protected:
    LRESULT Handle_Message(UINT message, WPARAM wparam, LPARAM lparam) override;

  private:
    void Paint(HDC dc);
    // The picture at the control's size now, decoded again when that size changes.
    const Picture* Scaled();

    Events events_;
    std::vector<std::uint8_t> bytes_;
    SIZE own_size_{0, 0};
    std::optional<Picture> scaled_;
    Unique_Bitmap scaled_bitmap_;
};

}  // namespace velkor::ui_win32
