// The system clipboard through Qt: plain text, read back to learn whether it took.
#include "ui/qt_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace velkor {

bool Qt_Clipboard::Set_Text(const std::string& text) {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return false;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) {
        return false;
    }
    // The export's CR LF line ends go on the clipboard as they are.
    const QString wanted = QString::fromStdString(text);
    clipboard->setText(wanted, QClipboard::Clipboard);
    return clipboard->text(QClipboard::Clipboard) == wanted;
}

}  // namespace velkor
