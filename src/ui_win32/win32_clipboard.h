// The system clipboard: plain text as Unicode text.
#pragma once

#include <windows.h>

#include "platform/clipboard.h"
#include "ui_win32/window_base.h"

namespace velkor {

class Win32_Clipboard final : public Clipboard, private ui_win32::Window_Base {
  public:
    // The clipboard is opened for a message-only window of its own: emptied for no window,
    // the clipboard would refuse the new text.
    Win32_Clipboard();
    bool Set_Text(const std::string& text) override;
};

}  // namespace velkor
