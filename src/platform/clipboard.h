// The system clipboard, behind one small service so that behaviour code can run headless.
#pragma once

#include <string>

namespace velkor {

class Clipboard {
  public:
    virtual ~Clipboard() = default;
    // Replaces the clipboard's content with plain text (UTF-8); an empty text is a valid
    // content. False when the clipboard could not be opened or written.
    virtual bool Set_Text(const std::string& text) = 0;
};

}  // namespace velkor
