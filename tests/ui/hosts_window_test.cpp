// The active rules in the real window on the offscreen platform: the buttons and the
// double-click wired to them, and the export read back from the real clipboard.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "app/active_rules_actions.h"
#include "hosts/hosts_file.h"
#include "qt_application.h"
#include "support/fake_message_box.h"
#include "support/temp_dir.h"
#include "ui/main_window.h"
#include "ui/qt_clipboard.h"
#include "ui/qt_wait.h"

namespace velkor {
namespace {

// Accepts any address without opening it, so no browser starts during the tests.
class No_Opener final : public Address_Opener {
  public:
    bool Open(const std::string&) override { return true; }
};

class HostsWindow : public testing::With_Qt_Application, public ::testing::Test {
  protected:
    // Language and the SSL switch are set before the actions are wired, and the message texts
    // checked later are English. The actions member is already built here, since members are built
    // before the constructor body runs.
    HostsWindow() {
        state.language_code = "EN";
        state.ssl_check_switch = false;
        window.Connect_Active_Rules(actions);
    }

    // Listbox_2 holds the rule's domains and Listbox_1 its candidate addresses; the rule name
    // becomes the trailing "#Game" comment on each written line.
    void Show_Rule() {
        state.current_rule.name = "Game";
        window.Add_Row(Control::Listbox_2, "a.example");
        window.Add_Row(Control::Listbox_2, "b.example");
        window.Add_Row(Control::Listbox_1, "192.0.2.1");
        window.Add_Row(Control::Listbox_1, "192.0.2.2");
    }
    // Reads the hosts file that the actions write inside the temporary directory.
    std::string File_Text() const { return testing::Temp_Dir::read(actions.Hosts_File()); }
    QTreeWidget* Hosts_List() {
        return window.findChild<QTreeWidget*>(QStringLiteral("hosts_list"));
    }

    // Declared first, so the directory exists before actions takes its path and outlives every
    // member that uses it.
    testing::Temp_Dir dir;
    App_State state;
    Qt_Wait wait;
    System_Clock clock;
    No_Opener opener;
    testing::Fake_Message_Box boxes;
    Qt_Clipboard clipboard;
    Main_Window window{state, wait, clock, opener};
    // Passing dir.path() keeps every hosts file these tests write inside the temporary directory.
    Active_Rules_Actions actions{state, window, boxes, wait, clipboard, dir.path()};
};

TEST_F(HostsWindow, ApplyCleanAndDoubleClickChangeTheFileAndTheList) {
    Show_Rule();
    window.Set_Row_Selected(Control::Listbox_1, 1, true);
    window.findChild<QPushButton*>(QStringLiteral("Apply"))->click();
    // The one selected address is paired with every domain, one line each: address, space and tab,
    // domain, space and tab, "#" and the rule name, ended by CRLF.
    EXPECT_EQ(File_Text(), "192.0.2.2 \ta.example \t#Game\r\n192.0.2.2 \tb.example \t#Game\r\n");
    ASSERT_EQ(Hosts_List()->topLevelItemCount(), 2);
    EXPECT_EQ(Hosts_List()->topLevelItem(0)->text(0),
              QStringLiteral("192.0.2.2 \ta.example \t#Game"));
    // After an apply the window grows tall, so the list of active rules comes into view.
    EXPECT_EQ(window.Window_Height(), k_tall_window_height);

    // A double-click on the second row selects it and deletes it.
    QTreeWidgetItem* second = Hosts_List()->topLevelItem(1);
    // Item rectangles are in viewport coordinates, so both mouse events go to the viewport at the
    // row's centre; the single click selects the row first.
    const QPoint at = Hosts_List()->visualItemRect(second).center();
    QTest::mouseClick(Hosts_List()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(Hosts_List()->viewport(), Qt::LeftButton, {}, at);
    // Deleting the second row removes its line from both the file and the list.
    EXPECT_EQ(File_Text(), "192.0.2.2 \ta.example \t#Game\r\n");
    EXPECT_EQ(Hosts_List()->topLevelItemCount(), 1);

    // Clean empties the file and the list and shrinks the window back; no message box was shown
    // anywhere in the sequence.
    window.findChild<QPushButton*>(QStringLiteral("Clean"))->click();
    EXPECT_EQ(File_Text(), "");
    EXPECT_EQ(Hosts_List()->topLevelItemCount(), 0);
    EXPECT_EQ(window.Window_Height(), k_short_window_height);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(HostsWindow, ExportsReachTheSystemClipboard) {
    // A row that is not tab-separated address, domain and comment is skipped by both export
    // formats.
    window.Add_Row(Control::hosts_list, "1.2.3.4 \ta.example \t#A");
    window.Add_Row(Control::hosts_list, "written by hand");
    window.Add_Row(Control::hosts_list, "5.6.7.8 \ta.example \t#B");
    QClipboard* system_clipboard = QGuiApplication::clipboard();

    actions.Export(Export_Format::Hosts);
    // The Hosts export keeps address and domain, separated by one space, drops the comment and
    // ends each line with CRLF; the duplicate domain is kept once per address.
    EXPECT_EQ(system_clipboard->text().toStdString(), "1.2.3.4 a.example\r\n5.6.7.8 a.example\r\n");
    // Dnsmasq writes each row as address=/domain/address with the same CRLF endings.
    actions.Export(Export_Format::Dnsmasq);
    EXPECT_EQ(system_clipboard->text().toStdString(),
              "address=/a.example/1.2.3.4\r\naddress=/a.example/5.6.7.8\r\n");
    // Each export shows one message box, so two exports give two.
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1].text, "Rules have been copied to the clipboard");

    // Nothing but hand-written rows: an empty text is still a successful export.
    window.Clear_Rows(Control::hosts_list);
    window.Add_Row(Control::hosts_list, "written by hand");
    actions.Export(Export_Format::Hosts);
    EXPECT_EQ(system_clipboard->text().toStdString(), "");
    EXPECT_EQ(boxes.shown.back().text, "Rules have been copied to the clipboard");
}

}  // namespace
}  // namespace velkor
