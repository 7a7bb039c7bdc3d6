// The DEBUG log window: the DNS server's output live, as its console window would show it.
#pragma once

#include <QWidget>
#include <cstdint>

#include "dns/server_output_log.h"

class QPlainTextEdit;
class QTimer;

namespace velkor {

class Server_Log_Window final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int k_refresh_ms = 100;

    // `log` is filled by the launcher's reading thread; the window copies new lines from it
    // every k_refresh_ms while it shows, so a slow window never holds the server up.
    Server_Log_Window(const Server_Output_Log& log, QWidget* parent = nullptr);

    // Copies the lines that came since the last refresh.
    void Refresh();
    QString Shown_Text() const;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    const Server_Output_Log& log_;
    std::uint64_t seen_ = 0;
    QPlainTextEdit* text_;
    QTimer* refresh_;
};

}  // namespace velkor
