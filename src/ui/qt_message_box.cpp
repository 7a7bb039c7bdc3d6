// QMessageBox with the tool's icons, titles and button sets.
#include "ui/qt_message_box.h"

#include <QMessageBox>

#include "ui/qt_text.h"

namespace velkor {
namespace {

// Maps the tool's icon kinds onto QMessageBox's own; Error is drawn with Qt's Critical icon.
QMessageBox::Icon To_Qt(Message_Icon icon) {
    switch (icon) {
        case Message_Icon::None:
            return QMessageBox::NoIcon;
        case Message_Icon::Information:
            return QMessageBox::Information;
        case Message_Icon::Warning:
            return QMessageBox::Warning;
        case Message_Icon::Error:
            return QMessageBox::Critical;
        case Message_Icon::Question:
            return QMessageBox::Question;
    }
    // Reached only for a value outside the listed kinds, which then shows no icon.
    return QMessageBox::NoIcon;
}

// Turns each button set into a combination of Qt's standard button flags; for example,
// Yes_No_Cancel gives three buttons.
QMessageBox::StandardButtons To_Qt(Message_Buttons buttons) {
    switch (buttons) {
        case Message_Buttons::Ok:
            return QMessageBox::Ok;
        case Message_Buttons::Ok_Cancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case Message_Buttons::Yes_No:
            return QMessageBox::Yes | QMessageBox::No;
        case Message_Buttons::Yes_No_Cancel:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        case Message_Buttons::Retry_Cancel:
            return QMessageBox::Retry | QMessageBox::Cancel;
    }
    // A value outside the listed sets falls back to a single Ok button.
    return QMessageBox::Ok;
}

// Closing a box by its title bar or Escape gives the answer its platform counterpart gives.
Message_Answer Closed_Answer(Message_Buttons buttons) {
    // A box with only Ok answers Ok and a Yes/No box answers No; Ok_Cancel, Yes_No_Cancel and
    // Retry_Cancel all answer Cancel.
    switch (buttons) {
        case Message_Buttons::Ok:
            return Message_Answer::Ok;
        case Message_Buttons::Yes_No:
            return Message_Answer::No;
        default:
            return Message_Answer::Cancel;
    }
}

}  // namespace

Message_Answer Qt_Message_Box::Show(const std::string& text, const std::string& title,
                                    Message_Icon icon, Message_Buttons buttons) {
    // The box is owned by the window only while that window is showing; a hidden window, or one
    // already destroyed (the QPointer is then null), gives a box with no parent.
    QWidget* parent = (parent_ && parent_->isVisible()) ? parent_.data() : nullptr;
    QMessageBox box(To_Qt(icon), To_Qt_Text(title), To_Qt_Text(text), To_Qt(buttons), parent);
    // Plain text, so angle brackets or entities in a message are shown as typed.
    box.setTextFormat(Qt::PlainText);
    // exec blocks in a modal loop until the box closes; a result that is none of the five handled
    // buttons goes to Closed_Answer.
    switch (box.exec()) {
        case QMessageBox::Ok:
            return Message_Answer::Ok;
        case QMessageBox::Cancel:
            return Message_Answer::Cancel;
        case QMessageBox::Yes:
            return Message_Answer::Yes;
        case QMessageBox::No:
            return Message_Answer::No;
        case QMessageBox::Retry:
            return Message_Answer::Retry;
        default:
            return Closed_Answer(buttons);
    }
}

}  // namespace velkor
