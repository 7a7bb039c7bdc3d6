// The Qt services: single instance over a lock file and a local socket, modal message boxes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "qt_application.h"
#include "ui/qt_message_box.h"
#include "ui/qt_single_instance.h"

namespace velkor {
namespace {

TEST(QtSingleInstance, SecondCopyIsRefusedAndAsksTheFirstToRestore) {
    testing::Qt_Application();
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const std::string name = "Brenwald770_Velkor_Consoles_DNS";

    int restores = 0;
    // Every copy uses the same temporary folder, so they compete for the same name there.
    auto first = std::make_unique<Qt_Single_Instance>(directory.path());
    first->Set_Restore_Handler([&] { ++restores; });
    ASSERT_TRUE(first->Claim(name));

    Qt_Single_Instance second(directory.path());
    EXPECT_FALSE(second.Claim(name));
    // The request travels to the first copy's restore handler; qWaitFor keeps processing events
    // for up to 5000 ms until one restore has been counted.
    second.Ask_Running_Copy_To_Restore();
    EXPECT_TRUE(QTest::qWaitFor([&] { return restores == 1; }, 5000));

    // Another name is another tool.
    Qt_Single_Instance other(directory.path());
    EXPECT_TRUE(other.Claim("Brenwald770_Other"));

    // Once the first copy is gone, even with its socket file left behind, a new copy runs.
    first.reset();
    Qt_Single_Instance third(directory.path());
    EXPECT_TRUE(third.Claim(name));
}

TEST(QtMessageBox, ShowsTitleIconAndLinesAndReturnsTheChosenButton) {
    testing::Qt_Application();
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    // The zero-delay timer fires once Show's modal box is running its event loop. It reads the
    // box's fields and clicks No; if no modal box is active yet, it returns and the fields keep
    // their starting values.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        text = box->text();
        title = box->windowTitle();
        icon = box->icon();
        buttons = static_cast<int>(box->buttons().size());
        box->button(QMessageBox::No)->click();
    });
    Qt_Message_Box boxes;
    // Show turns each "\r\n" into "\n", and Yes_No gives the box exactly two buttons.
    Message_Answer answer = boxes.Show("first\r\n\r\nsecond", "Mode Switch", Message_Icon::Question,
                                       Message_Buttons::Yes_No);
    EXPECT_EQ(answer, Message_Answer::No);
    EXPECT_EQ(text, "first\n\nsecond");
    EXPECT_EQ(title, "Mode Switch");
    EXPECT_EQ(icon, QMessageBox::Question);
    EXPECT_EQ(buttons, 2);
}

}  // namespace
}  // namespace velkor
