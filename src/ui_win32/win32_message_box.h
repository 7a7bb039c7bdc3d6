// MessageBoxW with the tool's icons, titles and button sets.
#pragma once

#include <windows.h>

#include "platform/message_box.h"

namespace velkor {

class Win32_Message_Box final : public Message_Box_Service {
  public:
    // Boxes belong to `owner` while it shows (it is disabled while one is up); otherwise they
    // hold every window of the interface thread.
    explicit Win32_Message_Box(HWND owner = nullptr) : owner_(owner) {}
    void Set_Owner(HWND owner) { owner_ = owner; }

    Message_Answer Show(const std::string& text, const std::string& title, Message_Icon icon,
                        Message_Buttons buttons) override;

  private:
    HWND owner_;
};

// The flags of a box with `icon` and `buttons`, and the answer of a button id it returns.
UINT Message_Box_Flags(Message_Icon icon, Message_Buttons buttons);
Message_Answer Message_Box_Answer(int result, Message_Buttons buttons);

}  // namespace velkor
