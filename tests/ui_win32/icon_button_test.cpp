// Icon buttons on real Win32 buttons: which windows are converted, the draw states the mouse
// and enabling give, and where the icon and caption are painted.
#include "ui_win32/icon_button.h"

#include <gtest/gtest.h>

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <algorithm>

#include "ui_win32/handles.h"
#include "ui_win32/pictures.h"
#include "window_fixtures.h"

namespace velkor {
namespace {

using ui_win32::Draw_State;

// A red 16 x 16 icon.
ui_win32::Unique_Icon Red_Icon() {
    ui_win32::Picture red;
    red.width = 16;
    red.height = 16;
    // The same value Paint looks for once the top byte is masked off, so a painted icon shows as
    // pure red in the canvas.
    red.pixels.assign(16 * 16, 0xFFFF0000u);
    return ui_win32::Create_Icon(red);
}

class IconButtonTest : public ::testing::Test {
  protected:
    // The host is a STATIC window created without WS_VISIBLE; it only parents the buttons and the
    // edit box.
    IconButtonTest() {
        parent_.reset(CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 400, 200,
                                      nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
        // Three buttons side by side at x 10, 130 and 250, each 104 x 32 at y 10: the first two
        // get the icon, the third keeps only its caption, and the edit box is a child that is not
        // a button at all.
        with_caption = Button(L"Go", 10, true);
        icon_only = Button(L"", 130, true);
        plain = Button(L"Plain", 250, false);
        edit = CreateWindowExW(0, WC_EDITW, L"", WS_CHILD | WS_VISIBLE, 10, 60, 80, 20,
                               parent_.get(), nullptr, GetModuleHandleW(nullptr), nullptr);
    }

    HWND Button(const wchar_t* caption, int x, bool with_icon) {
        HWND button =
            CreateWindowExW(0, WC_BUTTONW, caption, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, x, 10,
                            104, 32, parent_.get(), nullptr, GetModuleHandleW(nullptr), nullptr);
        // The stock font is set so the painting test can measure the caption with the very font
        // the button reports through WM_GETFONT.
        SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)),
                     FALSE);
        if (with_icon) {
            // Both icon buttons share the one handle owned by icon_.
            SendMessageW(button, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon_.get()));
        }
        return button;
    }

    // The button painted into a 32-bit picture of its size: the columns that hold red pixels,
    // from the first to the last, and the row of the first one; -1 without red.
    struct Red_Area {
        int left = -1;
        int right = -1;
        int top = -1;
    };
    // Draws the button through Draw_Icon_Button into an off-screen 104 x 32 DIB rather than on
    // screen, so the result does not depend on the host ever being shown.
    Red_Area Paint(HWND button) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = 104;
        // A negative height makes the DIB top-down, so row 0 in memory is the button's top and y
        // counts down as window coordinates do.
        info.bmiHeader.biHeight = -32;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        ui_win32::Unique_Bitmap canvas(
            CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, canvas.get());
        ui_win32::Draw_Icon_Button(button, dc);
        // GdiFlush makes sure GDI has finished drawing before the pixels are read straight from
        // memory.
        GdiFlush();
        Red_Area area;
        const auto* pixels = static_cast<const std::uint32_t*>(bits);
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 104; ++x) {
                // In a 32-bit DIB the low three bytes read as 0xRRGGBB, so only pure red matches;
                // anti-aliased or greyed pixels do not.
                const std::uint32_t pixel = pixels[y * 104 + x] & 0xFFFFFF;
                if (pixel == 0xFF0000) {
                    // left and top take the first hit and then the minimum, right only grows; a
                    // 16-pixel icon at columns 44 to 59 gives left 44 and right 59.
                    area.left = area.left < 0 ? x : std::min(area.left, x);
                    area.right = std::max(area.right, x);
                    area.top = area.top < 0 ? y : std::min(area.top, y);
                }
            }
        }
        // The original bitmap is put back before DeleteDC so the canvas is no longer selected when
        // Unique_Bitmap frees it.
        SelectObject(dc, old);
        DeleteDC(dc);
        return area;
    }

    // Declared before parent_, so the icon is created first and destroyed after the windows that
    // show it.
    ui_win32::Unique_Icon icon_ = Red_Icon();
    ui_win32::Unique_Window parent_;
    HWND with_caption = nullptr;
    HWND icon_only = nullptr;
    HWND plain = nullptr;
    HWND edit = nullptr;
};

bool Owner_Drawn(HWND button) {
    // BS_OWNERDRAW is a value within the type field, not a single flag, so the type bits are
    // masked and compared whole.
    return (GetWindowLongPtrW(button, GWL_STYLE) & BS_TYPEMASK) == BS_OWNERDRAW;
}

TEST_F(IconButtonTest, ConvertsButtonsWithAnIconOnlyAndOnlyOnce) {
    // Disabling before the conversion checks that a disabled button is still converted and starts
    // in the Disabled state.
    EnableWindow(icon_only, FALSE);
    ui_win32::Apply_Icon_Buttons(parent_.get());
    ui_win32::Apply_Icon_Buttons(parent_.get());  // a second time changes nothing
    struct Case {
        const char* name;
        HWND window;
        bool converted;
        Draw_State state;
    };
    const Case cases[] = {
        {"icon and caption", with_caption, true, Draw_State::Normal},
        {"icon, disabled", icon_only, true, Draw_State::Disabled},
        {"no icon", plain, false, Draw_State::Normal},
        {"edit box", edit, false, Draw_State::Normal},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(ui_win32::Is_Icon_Button(each.window), each.converted) << each.name;
        EXPECT_EQ(Owner_Drawn(each.window), each.converted) << each.name;
        EXPECT_EQ(ui_win32::Icon_Button_State(each.window), each.state) << each.name;
    }
    EXPECT_EQ(GetWindowLongPtrW(edit, GWL_STYLE) & ES_MULTILINE, 0);
    EnableWindow(icon_only, TRUE);
    // Re-enabling after the conversion brings the drawn state back to Normal, so the state follows
    // the enabled flag.
    EXPECT_EQ(ui_win32::Icon_Button_State(icon_only), Draw_State::Normal);
}

TEST_F(IconButtonTest, MouseAndEnablingGiveTheDrawStates) {
    ui_win32::Apply_Icon_Buttons(parent_.get());
    struct Step {
        UINT message;
        WPARAM wparam;
        Draw_State after;
    };
    const Step steps[] = {
        {WM_MOUSEHOVER, 0, Draw_State::Hot},
        {WM_LBUTTONDOWN, MK_LBUTTON, Draw_State::Pressed},
        {WM_LBUTTONUP, 0, Draw_State::Hot},  // released on it: hot again
        {WM_MOUSELEAVE, 0, Draw_State::Normal},
        {WM_LBUTTONUP, 0, Draw_State::Normal},  // not pressed before
        {WM_ENABLE, FALSE, Draw_State::Disabled},
        {WM_ENABLE, TRUE, Draw_State::Normal},
    };
    for (const Step& step : steps) {
        // Each message carries the point (5, 5), inside the 104 x 32 button.
        SendMessageW(with_caption, step.message, step.wparam, MAKELPARAM(5, 5));
        EXPECT_EQ(ui_win32::Icon_Button_State(with_caption), step.after)
            << "after message " << step.message;
    }
}

TEST_F(IconButtonTest, PaintsTheIconCentredBesideItsCaption) {
    ui_win32::Apply_Icon_Buttons(parent_.get());
    // Icon alone: in the middle of the 104 x 32 button.
    Red_Area alone = Paint(icon_only);
    // 104 - 16 = 88 and 88 / 2 = 44, so the icon spans columns 44 to 59; vertically (32 - 16) / 2
    // = 8.
    EXPECT_EQ(alone.left, 44);
    EXPECT_EQ(alone.right, 59);
    EXPECT_EQ(alone.top, 8);

    // With a caption: icon, a gap of 5, caption, the whole centred.
    HDC dc = GetDC(with_caption);
    HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(with_caption, WM_GETFONT, 0, 0)));
    SIZE caption{};
    GetTextExtentPoint32W(dc, L"Go", 2, &caption);
    SelectObject(dc, old);
    ReleaseDC(with_caption, dc);
    Red_Area beside = Paint(with_caption);
    // The icon, the 5-pixel gap and the caption are centred as one block: if "Go" measured 14
    // pixels, the block is 35 wide and starts at (104 - 35) / 2 = 34 with integer division.
    EXPECT_EQ(beside.left, (104 - (caption.cx + 16 + 5)) / 2);
    EXPECT_EQ(beside.top, 8);

    // Pressed: one pixel right and down.
    SendMessageW(with_caption, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    Red_Area pressed = Paint(with_caption);
    EXPECT_EQ(pressed.left, beside.left + 1);
    EXPECT_EQ(pressed.top, beside.top + 1);
    SendMessageW(with_caption, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));

    // Disabled: the icon greyed, no red left.
    EnableWindow(with_caption, FALSE);
    // -1 means no pure red pixel was found anywhere in the canvas.
    EXPECT_EQ(Paint(with_caption).left, -1);
    EnableWindow(with_caption, TRUE);
    // Enabled again, the icon is drawn red once more, at its unpressed place.
    EXPECT_EQ(Paint(with_caption).left, beside.left);
}

}  // namespace
}  // namespace velkor
