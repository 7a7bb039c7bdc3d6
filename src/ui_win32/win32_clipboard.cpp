// CF_UNICODETEXT through OpenClipboard, which another program may hold for a moment.
#include "ui_win32/win32_clipboard.h"

#include <cstring>

#include "platform/win32/wide_text.h"

namespace velkor {

Win32_Clipboard::Win32_Clipboard() {
    Create_Window({L"Velkor_Clipboard"}, L"", 0, 0, 0, 0, 0, 0, HWND_MESSAGE);
}

bool Win32_Clipboard::Set_Text(const std::string& text) {
    const std::wstring wide = win32::Widen(text);
    const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (memory == nullptr) {
        return false;
    }
    if (void* target = GlobalLock(memory)) {
        std::memcpy(target, wide.c_str(), bytes);
        GlobalUnlock(memory);
    }
    // Another program holding the clipboard lets it go within moments.
    bool opened = false;
    for (int attempt = 0; attempt < 10 && !opened; ++attempt) {
        opened = OpenClipboard(Handle()) != 0;
        if (!opened) {
            Sleep(20);
        }
    }
    if (!opened) {
        GlobalFree(memory);
        return false;
    }
    bool placed = EmptyClipboard() && SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    CloseClipboard();
    if (!placed) {
        GlobalFree(memory);
    }
    return placed;
}

}  // namespace velkor
