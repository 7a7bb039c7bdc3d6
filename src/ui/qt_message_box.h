// Modal message boxes drawn by QMessageBox.
#pragma once

#include <QPointer>
#include <QWidget>

#include "platform/message_box.h"

namespace velkor {

class Qt_Message_Box final : public Message_Box_Service {
  public:
    // Boxes are centred on `parent` while it is visible.
    explicit Qt_Message_Box(QWidget* parent = nullptr) : parent_(parent) {}
    Message_Answer Show(const std::string& text, const std::string& title, Message_Icon icon,
                        Message_Buttons buttons) override;

  private:
    QPointer<QWidget> parent_;
};

}  // namespace velkor
