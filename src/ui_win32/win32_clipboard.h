// The system clipboard: plain text as Unicode text.
#pragma once

#include <windows.h>

#include "platform/clipboard.h"

namespace velkor {

class Win32_Clipboard final : public Clipboard {
  public:
    // The clipboard is opened for `owner` (may be null: the interface thread).
    explicit Win32_Clipboard(HWND owner = nullptr) : owner_(owner) {}
    bool Set_Text(const std::string& text) override;

  private:
    HWND owner_;
};

}  // namespace velkor
