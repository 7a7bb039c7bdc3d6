// Search_box: the rule search window. Lists every rule, finds rules by keyword and hands the
// double-clicked rule's id to the menu commands; the main window is hidden while it is open.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>

#include "app/app_state.h"
#include "platform/wait.h"

class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace velkor {

class Search_Box final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int k_width = 589;
    static constexpr int k_height = 403;

    struct Hooks {
        std::function<void(std::int32_t id)> choose;  // Menu_Command
        std::function<void()> show_main_window;       // shows and raises the main window
    };

    // Deletes itself when closed. Call Fill() once before showing it.
    Search_Box(App_State& state, Wait_Service& wait, Hooks hooks);
    ~Search_Box() override;

    // Lists the rules.
    void Fill();

    // Selects the rows whose texts hold the keyword and moves them to the top.
    void Search();
    // Returns to the main window without a choice.
    void Return();
    // Chooses the selected rule; nothing happens without one.
    void Choose_Selected();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void Show_Main_Window();

    App_State& state_;
    Wait_Service& wait_;
    Hooks hooks_;
    QLineEdit* search_text_;
    QPushButton* search_;
    QPushButton* return_;
    QTreeWidget* listbox_1_;
};

}  // namespace velkor
