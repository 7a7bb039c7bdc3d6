// The popup menu and the search window on the offscreen platform: where the menu opens, its
// icons, entries answering either button, and the search window's form, search and choice.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "app/popup_menu.h"
#include "app/rule_fixtures.h"
#include "app/start_up_sequence.h"
#include "qt_application.h"
#include "support/fake_message_box.h"
#include "ui/main_window.h"
#include "ui/menu_wiring.h"
#include "ui/qt_wait.h"

namespace velkor {
namespace {

// Catalogue text as INI-like lines. Each rule line holds, split by "|", an English name, a Chinese
// name, comma-separated addresses, a domain, English and Chinese remarks and a port. The tests
// rely on these positions: Nebula store's first address is looked up, update.example lands in
// Listbox_2, and the remark "Updates" is found by the search.
const std::vector<std::string> k_catalogue = {
    "[velkor]",
    "Group=Consoles,|,Stores",
    "[Consoles]",
    "ZH=主机",
    "ID=1,2",
    "1=System update|系统更新|192.0.2.1,192.0.2.2|update.example|Updates|更新|80",
    "2=Game downloads|游戏下载|192.0.2.3|dl.example|Downloads|下载|80",
    "[Stores]",
    "ZH=商店",
    "ICO=00",
    "ID=3,4",
    "3=Nebula store|Nebula 商店|192.0.2.4|store.example|PC store downloads|PC商店下载|80",
    "4=Cascade launcher|Cascade 启动器|192.0.2.5|cascade.example|Launcher|启动器|80",
    "[GUIDE]",
    "ID=9",
    "9=Guide|教程|http://guide.example/",
};

class PopupMenuWidget : public testing::With_Qt_Application, public ::testing::Test {
  protected:
    // The state is filled in the constructor, before the window is shown. The Consoles icon is set
    // after the lines are loaded, so it replaces any value from k_catalogue, while Stores keeps
    // its ICO=00.
    PopupMenuWidget() {
        state.language_code = "EN";
        state.checking_mode = "TCP";
        state.held_texts.searh = "Search rules";
        state.held_texts.exit = "Exit";
        testing::Load_Catalogue_Lines(state.catalogue, k_catalogue);
        state.catalogue.Set_Value("Consoles", "ICO", Icon_Hex());
        Fill_Country_Table(window);
        window.show();
    }

    // A 16 x 16 Windows icon file as hexadecimal text, as the catalogue carries group icons.
    static std::string Icon_Hex() {
        // Qt's ICO writer encodes the image into an in-memory buffer, and the bytes become
        // uppercase hex; a failed save only records a test failure and still returns whatever was
        // written.
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(QColor(0x2b, 0x7d, 0xe9));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(image.save(&buffer, "ICO"));
        return bytes.toHex().toUpper().toStdString();
    }

    template <typename Widget = QWidget>
    Widget* Find(const char* name) {
        // A missing widget is recorded as a non-fatal failure naming the object, and null is
        // returned.
        auto* widget = window.findChild<Widget*>(QString::fromUtf8(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // Every test that calls this builds the popup menu with Build_Popup_Menu first.
    QMenu* Menu() { return wiring.Popup_Menu()->Menu(); }

    // Presses `button` at `local` (the middle by default) of `target` and tells whether the
    // menu was opened, once, at the pointer.
    bool Opens_From(QWidget* target, Qt::MouseButton button, QPoint local = {}) {
        // A default QPoint is (0, 0) and counts as null, so asking for (0, 0) explicitly also ends
        // up at the middle.
        if (local.isNull()) {
            local = target->rect().center();
        }
        std::vector<QPoint> opened_at;
        // The recording opener replaces the real menu, so nothing is shown; each opening appends
        // its global point.
        window.Set_Menu_Opener([&opened_at](const QPoint& global) { opened_at.push_back(global); });
        QTest::mousePress(target, button, {}, local);
        QTest::mouseRelease(target, button, {}, local);
        if (opened_at.empty()) {
            return false;
        }
        // Comparing with a one-element vector checks that press and release together opened the
        // menu exactly once, at the global position of the press.
        EXPECT_EQ(opened_at, std::vector<QPoint>{target->mapToGlobal(local)})
            << target->objectName().toStdString();
        return true;
    }

    App_State state;
    Qt_Wait wait;
    System_Clock clock;
    testing::Recording_Opener opener;
    testing::Fake_Message_Box boxes;
    Main_Window window{state, wait, clock, opener};
    std::vector<std::string> looked_up;
    Menu_Wiring wiring{
        state, window, boxes, wait, clock, opener, [this](const std::string& address) {
            looked_up.push_back(address);
            return Location_Answer{"美国", false};
        }};
};

TEST_F(PopupMenuWidget, OpensAtThePointerFromItsPlacesOnly) {
    wiring.Build_Popup_Menu();
    auto* listbox_1 = Find<QTreeWidget>("Listbox_1");
    auto* listbox_2 = Find<QTreeWidget>("Listbox_2");
    EXPECT_TRUE(Opens_From(&window, Qt::RightButton, {168, 292}));  // between the combos
    EXPECT_TRUE(Opens_From(listbox_1->viewport(), Qt::RightButton));
    EXPECT_TRUE(Opens_From(listbox_2->viewport(), Qt::RightButton));
    EXPECT_TRUE(Opens_From(listbox_2->header()->viewport(), Qt::RightButton));
    EXPECT_TRUE(Opens_From(Find<QLabel>("Remark"), Qt::RightButton));
    // (620, 6) is near the top edge of the group box, away from its middle.
    EXPECT_TRUE(Opens_From(Find<QGroupBox>("Tips_box"), Qt::RightButton, {620, 6}));
    EXPECT_TRUE(Opens_From(Find<QLabel>("Control_button"), Qt::RightButton));
    EXPECT_TRUE(Opens_From(Find<QLabel>("Control_button"), Qt::LeftButton));

    EXPECT_FALSE(Opens_From(listbox_1->viewport(), Qt::LeftButton));
    EXPECT_FALSE(Opens_From(&window, Qt::LeftButton, {168, 292}));
    for (const char* name : {"Check", "Apply", "Clean", "Start_Service", "Blog", "LISTEN_IP",
                             "UPSTREAM_DNS", "IMG_1"}) {
        QWidget* widget = Find(name);
        // Each widget is shown explicitly before it is pressed, so a widget that starts hidden
        // still gets the press.
        widget->show();
        EXPECT_FALSE(Opens_From(widget, Qt::RightButton)) << name;
    }
    // The window is resized before hosts_list is pressed.
    window.Set_Window_Height(632);
    EXPECT_FALSE(Opens_From(Find<QTreeWidget>("hosts_list")->viewport(), Qt::RightButton));
}

TEST_F(PopupMenuWidget, FindTheFastestSitsBelowSearchAndWantsCandidates) {
    wiring.Build_Popup_Menu();
    QAction* find = wiring.Popup_Menu()->Action_Of(k_id_find_fastest);
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(find->text(), QStringLiteral("Find the fastest"));
    const QList<QAction*> top = Menu()->actions();
    const auto search = top.indexOf(wiring.Popup_Menu()->Action_Of(k_id_search));
    ASSERT_GE(search, 0);
    EXPECT_EQ(top.indexOf(find), search + 1);
    EXPECT_TRUE(top[search + 2]->isSeparator());

    auto* listbox_2 = Find<QTreeWidget>("Listbox_2");
    const QPoint middle = listbox_2->viewport()->rect().center();
    QTest::mousePress(listbox_2->viewport(), Qt::RightButton, {}, middle);
    // The press here opens the real menu, since no recording opener was set, and its entries are
    // updated on opening; with Listbox_1 empty, Find the fastest is disabled, so the menu is
    // hidden again before the next press.
    EXPECT_FALSE(find->isEnabled()) << "no rule with candidates shown";
    Menu()->hide();
    window.Add_Row(Control::Listbox_1, "192.0.2.1");
    QTest::mousePress(listbox_2->viewport(), Qt::RightButton, {}, middle);
    // After one candidate row is added to Listbox_1, the next opening enables the entry.
    EXPECT_TRUE(find->isEnabled());
    Menu()->hide();
}

TEST_F(PopupMenuWidget, OpensWithTopLeftCornerAtThePointer) {
    wiring.Build_Popup_Menu();
    wiring.Popup_Menu()->Open_At({60, 70});
    EXPECT_TRUE(Menu()->isVisible());
    // The menu's top-left corner sits exactly at the given point.
    EXPECT_EQ(Menu()->pos(), QPoint(60, 70));
    Menu()->hide();
}

// The keyboard's context-menu keys, wherever the focus is in the window, open the menu at the
// menu button; F10 alone does not.
TEST_F(PopupMenuWidget, MenuKeyAndShiftF10OpenItAtTheMenuButton) {
    wiring.Build_Popup_Menu();
    window.activateWindow();
    // The window must be active before the key presses below reach it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* button = Find<QLabel>("Control_button");
    const QPoint at = button->mapToGlobal(button->rect().center());
    // The real menu comes up there (moved up only as far as the screen needs).
    QTest::keyClick(Find("Listbox_1"), Qt::Key_Menu);
    EXPECT_TRUE(Menu()->isVisible());
    // Only x is compared, because the screen may move the menu up.
    EXPECT_EQ(Menu()->pos().x(), at.x());
    Menu()->hide();

    for (const char* name : {"Listbox_1", "LISTEN_IP", "Check"}) {
        QWidget* focus = Find(name);
        focus->setFocus();
        std::vector<QPoint> opened_at;
        window.Set_Menu_Opener([&opened_at](const QPoint& global) { opened_at.push_back(global); });
        QTest::keyClick(focus, Qt::Key_Menu);
        QTest::keyClick(focus, Qt::Key_F10, Qt::ShiftModifier);
        QTest::keyClick(focus, Qt::Key_F10);
        // Each focus gets two openings, from the Menu key and from Shift+F10; plain F10 adds
        // nothing.
        EXPECT_EQ(opened_at, (std::vector<QPoint>{at, at})) << name;
    }
}

TEST_F(PopupMenuWidget, EntriesCarryTheirIconsAndAnswerEitherButton) {
    wiring.Build_Popup_Menu();
    QList<QAction*> top = Menu()->actions();
    // Stores (its icon bytes are no picture), separator, Consoles (a real icon), separator ...
    ASSERT_GE(top.size(), 6);
    EXPECT_EQ(top[0]->text(), QStringLiteral("Stores"));
    EXPECT_TRUE(top[0]->icon().isNull());
    EXPECT_TRUE(top[1]->isSeparator());
    EXPECT_EQ(top[2]->text(), QStringLiteral("Consoles"));
    EXPECT_FALSE(top[2]->icon().isNull());
    EXPECT_FALSE(top[2]->menu()->actions()[0]->icon().isNull());
    // Id 9 is the GUIDE entry; each action listed must have an icon that renders at 16 x 16.
    for (std::int32_t id :
         {k_id_exit, k_id_clear_all, k_id_ssl_switch, k_id_mode_switch, k_id_search,
          k_id_find_fastest, k_id_background_service, k_id_export_hosts, 9}) {
        QAction* action = wiring.Popup_Menu()->Action_Of(id);
        ASSERT_NE(action, nullptr) << id;
        QPixmap picture = action->icon().pixmap(16, 16);
        EXPECT_EQ(picture.size(), QSize(16, 16)) << id;
    }

    // A right click on the mode switch entry runs it.
    Menu()->popup({20, 20});
    QAction* mode = wiring.Popup_Menu()->Action_Of(k_id_mode_switch);
    QPoint at = Menu()->actionGeometry(mode).center();
    // A right click over the entry's rectangle runs it; TCP flips to ICMP, and the entry text and
    // icon follow the new mode.
    QTest::mouseClick(Menu(), Qt::RightButton, {}, at);
    EXPECT_EQ(state.checking_mode, "ICMP");
    EXPECT_EQ(mode->text(), QStringLiteral(" - ICMP"));
    EXPECT_FALSE(mode->icon().isNull());

    // A left click on a rule of a submenu selects it.
    QMenu* stores = top[0]->menu();
    stores->popup({20, 20});
    QTest::mouseClick(stores, Qt::LeftButton, {},
                      stores->actionGeometry(stores->actions()[1]).center());
    EXPECT_EQ(window.windowTitle(),
              QStringLiteral("Velkor Vururure DNS - Stores - Nebula store - Checking Mode: ICMP"));
    EXPECT_EQ(looked_up, (std::vector<std::string>{"192.0.2.4"}));
    EXPECT_EQ(window.Cell(Control::Listbox_1, 0, 1), "United States");
    EXPECT_TRUE(window.isEnabled());
}

TEST_F(PopupMenuWidget, ExitAndMinimiseReachTheWindow) {
    wiring.Build_Popup_Menu();
    // Commands are sent by id here, without opening the menu.
    wiring.Commands().Menu_Command(k_id_minimise);
    EXPECT_TRUE(window.isMinimized());
    window.showNormal();
    wiring.Commands().Menu_Command(k_id_exit);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(PopupMenuWidget, MalformedRuleIsToldAndLeavesTheWindowAsItWas) {
    // Rule 2 is replaced by a line with only two fields.
    state.catalogue.Set_Value("Consoles", "2", "Short|短");
    wiring.Build_Popup_Menu();
    // Rule 1 is chosen first, so there is something to keep: its two addresses give two rows, and
    // its domain fills Listbox_2.
    wiring.Commands().Menu_Command(1);
    const QString caption = window.windowTitle();
    ASSERT_EQ(window.Row_Count(Control::Listbox_1), 2);

    // Chosen from the menu, where the entry shows under its name.
    QAction* short_entry = wiring.Popup_Menu()->Action_Of(2);
    ASSERT_NE(short_entry, nullptr);
    EXPECT_EQ(short_entry->text(), QStringLiteral("Short"));
    // Choosing the short rule shows "Data exception" under "Error2"; the title, rows and domain
    // stay as rule 1 left them.
    short_entry->trigger();
    EXPECT_EQ(boxes.shown.back().text, "Data exception");
    EXPECT_EQ(boxes.shown.back().title, "Error2");
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isEnabled());
    EXPECT_EQ(window.windowTitle(), caption);
    EXPECT_EQ(window.Row_Count(Control::Listbox_1), 2);
    EXPECT_EQ(window.Cell(Control::Listbox_2, 0, 0), "update.example");
}

class SearchBox : public PopupMenuWidget {
  protected:
    QTreeWidget* Search_List() {
        // The search window reuses the object name Listbox_1, so its list is found within the
        // search window, not the main window.
        return wiring.Open_Search_Window()->findChild<QTreeWidget*>(QStringLiteral("Listbox_1"));
    }
    // Column 0 of every row, with "*" before each selected row.
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        QTreeWidget* list = Search_List();
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            QTreeWidgetItem* item = list->topLevelItem(row);
            rows.push_back((item->isSelected() ? "*" : "") + item->text(0).toStdString());
        }
        return rows;
    }
    // A real double click: press and release, then the double-click press and its release.
    static void Double_Click(QWidget* target, QPoint at) {
        QTest::mouseClick(target, Qt::LeftButton, {}, at);
        QTest::mouseDClick(target, Qt::LeftButton, {}, at);
    }
    void Search_For(const QString& keyword) {
        auto* text =
            wiring.Open_Search_Window()->findChild<QLineEdit*>(QStringLiteral("Search_text"));
        text->setText(keyword);
        QTest::mouseClick(
            wiring.Open_Search_Window()->findChild<QPushButton*>(QStringLiteral("Search")),
            Qt::LeftButton);
    }
};

TEST_F(SearchBox, FormAndTextsInBothLanguages) {
    struct Case {
        std::string language;
        QString title, search, back, name_column, group_column;
        std::vector<std::string> names;
        std::string group;
    };
    const std::vector<Case> cases = {
        {"EN",
         "Velkor Hosts Editor - Search - Please enter the keywords and click the search button",
         "Search",
         "Return",
         "Rules name - Double-click to select a rule",
         "Rules Group",
         {"System update", "Game downloads", "Nebula store", "Cascade launcher"},
         "Consoles"},
        {"SC",
         "Velkor Hosts Editor - 搜索 - 请输入关键词并点击搜索按钮",
         "搜索",
         "返回",
         "规则名称 - 双击选择规则!",
         "所属类别",
         {"系统更新", "游戏下载", "Nebula 商店", "Cascade 启动器"},
         "主机"},
    };
    // Opening the search hides the main window. Hidden column 2 holds the rule id: row 2 is Nebula
    // store, id 3.
    for (const Case& each : cases) {
        state.language_code = each.language;
        wiring.Commands().Menu_Command(k_id_search);
        Search_Box* box = wiring.Open_Search_Window();
        ASSERT_NE(box, nullptr);
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(box->windowTitle(), each.title);
        // The expected size is written as the numbers 589 and 403 less 8 and 32.
        EXPECT_EQ(box->size(), QSize(589 - 8, 403 - 32));
        auto* search = box->findChild<QPushButton*>(QStringLiteral("Search"));
        auto* back = box->findChild<QPushButton*>(QStringLiteral("Return"));
        auto* text = box->findChild<QLineEdit*>(QStringLiteral("Search_text"));
        EXPECT_EQ(text->geometry(), QRect(9, 8, 320, 31));
        EXPECT_EQ(search->geometry(), QRect(344, 8, 104, 32));
        EXPECT_EQ(back->geometry(), QRect(464, 8, 104, 32));
        EXPECT_EQ(Search_List()->geometry(), QRect(8, 48, 568, 320));
        EXPECT_EQ(search->text(), each.search);
        EXPECT_EQ(back->text(), each.back);
        EXPECT_EQ(Search_List()->headerItem()->text(0), each.name_column);
        EXPECT_EQ(Search_List()->headerItem()->text(1), each.group_column);
        EXPECT_EQ(Search_List()->columnWidth(0), 300);
        EXPECT_EQ(Search_List()->columnWidth(1), 240);
        for (int column : {2, 3, 4}) {
            EXPECT_TRUE(Search_List()->isColumnHidden(column)) << column;
        }
        EXPECT_EQ(Rows(), each.names);
        EXPECT_EQ(Search_List()->topLevelItem(0)->text(1).toStdString(), each.group);
        EXPECT_EQ(Search_List()->topLevelItem(2)->text(2), QStringLiteral("3"));
        QTest::mouseClick(back, Qt::LeftButton);
        EXPECT_TRUE(window.isVisible());
        // The search window is deleted through a deferred-delete event, so pending events are
        // handled and those deletions flushed before checking that it is gone.
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(wiring.Open_Search_Window(), nullptr);
    }
}

TEST_F(SearchBox, KeywordSelectsMatchesAndMovesThemToTheTop) {
    wiring.Commands().Menu_Command(k_id_search);
    // Matching ignores letter case and also matches the group name. Both Stores rules are selected
    // and moved above the others, keeping their catalogue order.
    Search_For(QStringLiteral("STORES"));  // the group name, any letter case
    EXPECT_EQ(Rows(), (std::vector<std::string>{"*Nebula store", "*Cascade launcher",
                                                "System update", "Game downloads"}));
    // Hidden column 3 reads "1" on a matched row and "999" on an unmatched one.
    EXPECT_EQ(Search_List()->topLevelItem(0)->text(3), QStringLiteral("1"));
    EXPECT_EQ(Search_List()->topLevelItem(3)->text(3), QStringLiteral("999"));

    // Enter runs the search too; the remark is searched ("Updates").
    auto* text = wiring.Open_Search_Window()->findChild<QLineEdit*>(QStringLiteral("Search_text"));
    text->setText(QStringLiteral("updates"));
    QTest::keyClick(text, Qt::Key_Return);
    EXPECT_EQ(Rows()[0], "*System update");
    std::vector<std::string> rows = Rows();
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                            [](const std::string& row) { return row[0] == '*'; }),
              1);

    // A keyword that matches nothing selects no row.
    Search_For(QStringLiteral("nothing like it"));
    rows = Rows();
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                            [](const std::string& row) { return row[0] == '*'; }),
              0);
    Search_List()->topLevelItem(1)->setSelected(true);
    // An empty keyword clears even a selection made by hand, and all four rows stay listed.
    Search_For(QString());
    EXPECT_TRUE(Search_List()->selectedItems().isEmpty());
    EXPECT_EQ(Rows().size(), 4u);
}

TEST_F(SearchBox, DoubleClickChoosesTheRuleAndBringsBackTheMainWindow) {
    wiring.Commands().Menu_Command(k_id_search);
    QTreeWidget* list = Search_List();
    // Below the last row nothing is selected: the window stays, the main window stays hidden.
    Double_Click(list->viewport(), {100, 300});
    EXPECT_NE(wiring.Open_Search_Window(), nullptr);
    EXPECT_FALSE(window.isVisible());

    Search_For(QStringLiteral("cascade"));
    QRect row = list->visualItemRect(list->topLevelItem(0));
    // After the search for "cascade", Cascade launcher is the top row, and a double click on it
    // chooses that rule.
    Double_Click(list->viewport(), row.center());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(
        window.windowTitle(),
        QStringLiteral("Velkor Vururure DNS - Stores - Cascade launcher - Checking Mode: TCP"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(wiring.Open_Search_Window(), nullptr);
}

TEST_F(SearchBox, ClosingTheWindowBringsBackTheMainWindowWithoutAChoice) {
    wiring.Commands().Menu_Command(k_id_search);
    EXPECT_FALSE(window.isVisible());
    // Closing without a choice brings the main window back with its bare title.
    wiring.Open_Search_Window()->close();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Velkor Vururure DNS"));
}

TEST_F(SearchBox, AMalformedRuleIsListedAndChoosingItChangesNothing) {
    // Rule 1 is chosen first, so its caption and its two rows can be checked after the failed
    // choice.
    wiring.Commands().Menu_Command(1);
    const QString caption = window.windowTitle();
    state.catalogue.Set_Value("Stores", "4", "Short|短|192.0.2.5");
    wiring.Commands().Menu_Command(k_id_search);
    ASSERT_NE(wiring.Open_Search_Window(), nullptr);
    // Listing the malformed rule shows no message; it appears under its first field, "Short".
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(Rows(), (std::vector<std::string>{"System update", "Game downloads", "Nebula store",
                                                "Short"}));

    Search_For(QStringLiteral("short"));
    QTreeWidget* list = Search_List();
    // Only choosing the malformed rule shows "Data exception", and the caption and rows stay as
    // rule 1 left them.
    Double_Click(list->viewport(), list->visualItemRect(list->topLevelItem(0)).center());
    EXPECT_TRUE(window.isVisible());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Data exception");
    EXPECT_EQ(window.windowTitle(), caption);
    EXPECT_EQ(window.Row_Count(Control::Listbox_1), 2);
}

}  // namespace
}  // namespace velkor
