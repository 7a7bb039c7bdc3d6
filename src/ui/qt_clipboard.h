// The system clipboard through Qt.
#pragma once

#include "platform/clipboard.h"

namespace velkor {

class Qt_Clipboard final : public Clipboard {
  public:
    // False when there is no GUI application or the clipboard does not hold the text after
    // setting it (another program kept it, or the platform has no clipboard).
    bool Set_Text(const std::string& text) override;
};

}  // namespace velkor
