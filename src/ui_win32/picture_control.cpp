// The picture window class: scaled pictures with alpha on the window's background.
#include "ui_win32/picture_control.h"

namespace velkor::ui_win32 {

// The window starts with no size until the parent places it. It is a tab stop only when activation
// is handled. CS_HREDRAW and CS_VREDRAW repaint the whole client area on every resize, which the
// picture needs because it is rescaled to that area.
Picture_Control::Picture_Control(HWND parent, int id, Events events) : events_(std::move(events)) {
    const DWORD style = WS_CHILD | WS_CLIPSIBLINGS | (events_.activated ? WS_TABSTOP : 0);
    Create_Window({L"Velkor_Picture", IDC_HAND, CS_HREDRAW | CS_VREDRAW}, L"", style, 0, 0, 0, 0, 0,
                  parent, id);
}

// Decoding at the picture's own size checks that the bytes are an image and gives its size. The
// bytes are kept because Scaled decodes them again at each new client size. On failure no member
// changes.
bool Picture_Control::Set_Picture(std::span<const std::uint8_t> image) {
    std::optional<Picture> decoded = Decode_Picture(image);
    if (!decoded) {
        return false;
    }
    bytes_.assign(image.begin(), image.end());
    own_size_ = {decoded->width, decoded->height};
    // Both caches are dropped, so the next paint decodes again at the current size.
    scaled_.reset();
    scaled_bitmap_.reset();
    InvalidateRect(Handle(), nullptr, TRUE);
    return true;
}

SIZE Picture_Control::Picture_Size() const {
    return own_size_;
}

// Returns null without bytes, or while the client area is empty, as it is from the constructor
// until the parent sizes it. The picture fills the client rectangle exactly, so a 200 x 100 image
// in a 50 x 50 control decodes to 50 x 50.
const Picture* Picture_Control::Scaled() {
    RECT client{};
    GetClientRect(Handle(), &client);
    if (bytes_.empty() || client.right <= 0 || client.bottom <= 0) {
        return nullptr;
    }
    if (!scaled_ || scaled_->width != client.right || scaled_->height != client.bottom) {
        scaled_ = Decode_Picture(bytes_, client.right, client.bottom, Scaling::Smooth);
        scaled_bitmap_ = scaled_ ? Create_Bitmap(*scaled_) : nullptr;
    }
    return scaled_ ? &*scaled_ : nullptr;
}

void Picture_Control::Paint(HDC dc) {
    RECT client{};
    GetClientRect(Handle(), &client);
    // The button-face fill shows through wherever the picture is transparent.
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    const Picture* picture = Scaled();
    if (picture == nullptr || !scaled_bitmap_) {
        return;
    }
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, scaled_bitmap_.get());
    // A constant alpha of 255 leaves only each pixel's own alpha. AlphaBlend takes that alpha
    // premultiplied, as Create_Bitmap makes it.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(dc, 0, 0, picture->width, picture->height, source, 0, 0, picture->width,
               picture->height, blend);
    SelectObject(source, old);
    DeleteDC(source);
    // The focus rectangle appears only while the control has the focus and keyboard cues are not
    // hidden.
    if (GetFocus() == Handle() &&
        !(SendMessageW(Handle(), WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS)) {
        DrawFocusRect(dc, &client);
    }
}

LRESULT Picture_Control::Handle_Message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(Handle(), &paint);
            Paint(dc);
            EndPaint(Handle(), &paint);
            return 0;
        }
        // Lets a parent draw the control into a device context of its own.
        case WM_PRINTCLIENT:
            Paint(reinterpret_cast<HDC>(wparam));
            return 0;
        // There is no erasing here, because Paint fills the whole background itself.
        case WM_ERASEBKGND:
            return 1;
        case WM_LBUTTONDOWN:
            if (events_.activated) {
                SetFocus(Handle());
            }
            if (events_.left_pressed) {
                events_.left_pressed();
            }
            return 0;
        case WM_LBUTTONUP:
            if (events_.left_released) {
                events_.left_released();
            }
            return 0;
        case WM_MOUSEMOVE:
            if (events_.mouse_moved) {
                events_.mouse_moved();
            }
            return 0;
        // Repaints so that the focus rectangle is drawn or removed.
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
        case WM_UPDATEUISTATE:
            InvalidateRect(Handle(), nullptr, FALSE);
            break;
        case WM_GETDLGCODE:
            // Enter reaches it, where the dialog keyboard would press a default button.
            if (events_.activated && lparam != 0) {
                const auto* key = reinterpret_cast<const MSG*>(lparam);
                if (key->message == WM_KEYDOWN && key->wParam == VK_RETURN) {
                    return DLGC_WANTMESSAGE;
                }
            }
            return 0;
        case WM_KEYDOWN:
            if ((wparam == VK_RETURN || wparam == VK_SPACE) && events_.activated) {
                events_.activated();
                return 0;
            }
            break;
        default:
            break;
    }
    return Window_Base::Handle_Message(message, wparam, lparam);
}

}  // namespace velkor::ui_win32
