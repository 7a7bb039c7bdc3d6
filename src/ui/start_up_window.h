// The small window shown from the first moment of a start: what the tool waits for (which
// catalogue source it tries), and a way to quit before the main window is ready.
#pragma once

#include <QWidget>
#include <atomic>
#include <string>

#include "app/start_up_sequence.h"

class QLabel;
class QPushButton;

namespace velkor {

class Start_Up_Window final : public QWidget, public Start_Up_Watch {
  public:
    explicit Start_Up_Window(std::string language_code, QWidget* parent = nullptr);

    void Trying(Catalogue_Source source) override;
    void Preparing_Window() override;
    void Fetching_Banner() override;
    // Safe to ask from any thread.
    bool Quit_Requested() const override { return quit_requested_.load(); }

    // The start-up is over: the window goes without counting as a quit.
    void Finish();

    // The text it shows now.
    std::string Text() const;

  protected:
    // Closing it by its title bar quits, as its button does.
    void closeEvent(QCloseEvent* event) override;

  private:
    void Show_Stage(Start_Up_Stage stage);
    void Quit();

    std::string language_code_;
    QLabel* text_ = nullptr;
    QPushButton* quit_ = nullptr;
    std::atomic<bool> quit_requested_{false};
    bool finished_ = false;
};

}  // namespace velkor
