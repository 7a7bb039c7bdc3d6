// A drop-down list that tells its owner just before the list opens, so it can be refilled.
#pragma once

#include <QComboBox>
#include <functional>

namespace velkor {

class Popup_Combo_Box final : public QComboBox {
    Q_OBJECT
  public:
    using QComboBox::QComboBox;
    std::function<void()> about_to_open;

    void showPopup() override {
        if (about_to_open) {
            about_to_open();
        }
        QComboBox::showPopup();
    }
};

}  // namespace velkor
