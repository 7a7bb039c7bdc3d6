// Owning holders of GDI objects, icons, menus and windows, released once when they go.
#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>

namespace velkor::ui_win32 {

// Deletes a font, bitmap or brush through one void* call, so the three GDI holders share this
// deleter; a null handle is skipped.
struct Gdi_Deleter {
    void operator()(void* object) const {
        if (object != nullptr) {
            DeleteObject(static_cast<HGDIOBJ>(object));
        }
    }
};
// Icons need DestroyIcon rather than DeleteObject, so they get their own deleter; a null icon is
// skipped.
struct Icon_Deleter {
    void operator()(HICON icon) const {
        if (icon != nullptr) {
            DestroyIcon(icon);
        }
    }
};
// Menus are released with DestroyMenu; a null menu is skipped.
struct Menu_Deleter {
    void operator()(HMENU menu) const {
        if (menu != nullptr) {
            DestroyMenu(menu);
        }
    }
};
struct Window_Deleter {
    void operator()(HWND window) const {
        // IsWindow skips a window that is already gone, for example one destroyed along with its
        // parent, so the holder does not destroy it a second time.
        if (window != nullptr && IsWindow(window)) {
            DestroyWindow(window);
        }
    }
};

using Unique_Font = std::unique_ptr<std::remove_pointer_t<HFONT>, Gdi_Deleter>;
using Unique_Bitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, Gdi_Deleter>;
using Unique_Brush = std::unique_ptr<std::remove_pointer_t<HBRUSH>, Gdi_Deleter>;
using Unique_Icon = std::unique_ptr<std::remove_pointer_t<HICON>, Icon_Deleter>;
using Unique_Menu = std::unique_ptr<std::remove_pointer_t<HMENU>, Menu_Deleter>;
using Unique_Window = std::unique_ptr<std::remove_pointer_t<HWND>, Window_Deleter>;

}  // namespace velkor::ui_win32
