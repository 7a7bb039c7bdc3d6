// Modal message boxes, behind one service so that behaviour code can be tested headless.
#pragma once

#include <string>

namespace velkor {

enum class Message_Icon { None, Information, Warning, Error, Question };

enum class Message_Buttons { Ok, Ok_Cancel, Yes_No, Yes_No_Cancel, Retry_Cancel };

enum class Message_Answer { Ok, Cancel, Yes, No, Retry };

// Shows one modal box and returns the button the user chose. Texts are UTF-8; a CR LF pair
// in the text is a line break.
class Message_Box_Service {
  public:
    virtual ~Message_Box_Service() = default;
    virtual Message_Answer Show(const std::string& text, const std::string& title,
                                Message_Icon icon, Message_Buttons buttons) = 0;
};

}  // namespace velkor
