// The DEBUG log window, refreshed from the output log on a timer while it shows.
#include "ui/server_log_window.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "dns/server_config.h"

namespace velkor {

// Qt::Window makes it a separate top-level window even when it has a parent. The refresh timer is
// created here but only started by showEvent.
Server_Log_Window::Server_Log_Window(const Server_Output_Log& log, QWidget* parent)
    : QWidget(parent, Qt::Window), log_(log) {
    setObjectName(QStringLiteral("Server_Log_Window"));
    setWindowTitle(QString::fromUtf8(k_dns_server_program));
    resize(760, 420);
    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("Server_Log"));
    text_->setReadOnly(true);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Each appended line is one block, so the oldest lines drop once k_kept_lines is reached.
    text_->setMaximumBlockCount(static_cast<int>(Server_Output_Log::k_kept_lines));
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    QPalette palette = text_->palette();
    palette.setColor(QPalette::Base, Qt::black);
    palette.setColor(QPalette::Text, QColor(0xC0, 0xC0, 0xC0));
    text_->setPalette(palette);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(text_);
    refresh_ = new QTimer(this);
    refresh_->setInterval(k_refresh_ms);
    connect(refresh_, &QTimer::timeout, this, &Server_Log_Window::Refresh);
}

// The timer runs only while the window shows: a hidden log costs the program nothing.
void Server_Log_Window::showEvent(QShowEvent* event) {
    Refresh();
    refresh_->start();
    QWidget::showEvent(event);
}

void Server_Log_Window::hideEvent(QHideEvent* event) {
    refresh_->stop();
    QWidget::hideEvent(event);
}

void Server_Log_Window::Refresh() {
    // An empty result leaves the text and the scroll position untouched.
    std::vector<std::string> lines = log_.Lines_Since(seen_);
    if (lines.empty()) {
        return;
    }
    QScrollBar* bar = text_->verticalScrollBar();
    // Measured before appending: the view follows the tail only when it was already at the bottom,
    // so a reader who scrolled up stays where they are.
    bool at_end = bar->value() == bar->maximum();
    QString joined;
    // The new lines are joined by '\n' and added with a single append per refresh; appendPlainText
    // begins a new paragraph, so no newline is needed before the first line.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            joined += QLatin1Char('\n');
        }
        joined += QString::fromUtf8(lines[i].data(), static_cast<qsizetype>(lines[i].size()));
    }
    text_->appendPlainText(joined);
    if (at_end) {
        bar->setValue(bar->maximum());
    }
}

QString Server_Log_Window::Shown_Text() const {
    return text_->toPlainText();
}

}  // namespace velkor
