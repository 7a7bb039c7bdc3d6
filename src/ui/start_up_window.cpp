// The start-up window: one line of text and a Quit button.
#include "ui/start_up_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "ui/qt_text.h"

namespace velkor {

// The Starting text is set before setFixedSize(sizeHint()), so the window is sized once, to that
// text and the label's 320-pixel minimum; later stage texts do not resize it.
Start_Up_Window::Start_Up_Window(std::string language_code, QWidget* parent)
    : QWidget(parent), language_code_(std::move(language_code)) {
    setObjectName(QStringLiteral("Start_Up_Window"));
    setWindowTitle(QStringLiteral("Velkor Vururure DNS"));
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("Start_Up_Text"));
    text_->setMinimumWidth(320);
    quit_ = new QPushButton(To_Qt_Text(Start_Up_Quit_Text(language_code_)), this);
    quit_->setObjectName(QStringLiteral("Start_Up_Quit"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(quit_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    layout->addLayout(buttons);
    // The button only raises the flag and shows the Quitting text; the window stays open until the
    // start-up code reads Quit_Requested and acts on it.
    connect(quit_, &QPushButton::clicked, this, [this] { Quit(); });
    Show_Stage(Start_Up_Stage::Starting);
    setFixedSize(sizeHint());
    // In the middle of the screen, where the main window will come.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Moves the window so that its centre lands on the centre of the primary screen's
        // available area; without a screen it stays where Qt puts it.
        move(screen->availableGeometry().center() - rect().center());
    }
}

void Start_Up_Window::Trying(Catalogue_Source source) {
    Show_Stage(Stage_Of(source));
}

void Start_Up_Window::Preparing_Window() {
    Show_Stage(Start_Up_Stage::Preparing_Window);
}

void Start_Up_Window::Fetching_Banner() {
    Show_Stage(Start_Up_Stage::Banner);
}

// finished_ is set before close() so that closeEvent does not count this close as a quit.
void Start_Up_Window::Finish() {
    finished_ = true;
    close();
}

// From_Qt_Text turns the label's line breaks back into CR LF.
std::string Start_Up_Window::Text() const {
    return From_Qt_Text(text_->text());
}

// Any close that did not come through Finish sets the quit flag.
void Start_Up_Window::closeEvent(QCloseEvent* event) {
    if (!finished_) {
        quit_requested_ = true;
    }
    QWidget::closeEvent(event);
}

void Start_Up_Window::Show_Stage(Start_Up_Stage stage) {
    text_->setText(To_Qt_Text(Start_Up_Stage_Text(language_code_, stage)));
    // Drawn now: the wait that follows may block this thread.
    QCoreApplication::processEvents();
}

// The button is disabled because the request is already recorded and a second click would change
// nothing.
void Start_Up_Window::Quit() {
    quit_requested_ = true;
    quit_->setEnabled(false);
    text_->setText(To_Qt_Text(Start_Up_Stage_Text(language_code_, Start_Up_Stage::Quitting)));
}

}  // namespace velkor
