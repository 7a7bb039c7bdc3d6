// The main window on the offscreen platform: controls, names, places, view operations and the
// events wired so far.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "app/rule_fixtures.h"
#include "app/web_endpoint.h"
#include "qt_application.h"
#include "ui/icon_button.h"
#include "ui/main_window.h"
#include "ui/qt_wait.h"
#include "ui/readable_color.h"

namespace velkor {
namespace {

// Recording_Opener keeps each address it is asked to open, so clicks can be checked without a
// browser.
class MainWindowTest : public testing::With_Qt_Application, public ::testing::Test {
  protected:
    template <typename Widget = QWidget>
    Widget* Find(const char* name) {
        // Names are read as UTF-8 because several control names are Chinese. A missing control
        // counts as a non-fatal failure carrying its name, and null is returned.
        auto* widget = window.findChild<Widget*>(QString::fromUtf8(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    App_State state;
    Qt_Wait wait;
    System_Clock clock;
    testing::Recording_Opener opener;
    Main_Window window{state, wait, clock, opener};
};

TEST_F(MainWindowTest, ControlsStandAtTheirPlacesWithTheirNames) {
    struct Place {
        const char* name;
        QRect geometry;  // inside the window, or inside Tips_box for Remark
    };
    // Each rectangle is x, y, width and height in the parent's coordinates.
    const Place places[] = {
        {"Listbox_1", {5, 6, 355, 274}},   {"Listbox_2", {366, 6, 272, 202}},
        {"IMG_1", {366, 213, 272, 92}},    {"标签1", {7, 254, 351, 24}},
        {"LISTEN_IP", {5, 285, 155, 20}},  {"UPSTREAM_DNS", {176, 285, 184, 20}},
        {"进度条1", {5, 304, 632, 8}},     {"Tips_box", {6, 308, 633, 36}},
        {"Remark", {9, 12, 617, 22}},      {"Control_button", {8, 346, 38, 40}},
        {"Check", {56, 350, 104, 32}},     {"Apply", {173, 350, 104, 32}},
        {"Clean", {290, 350, 104, 32}},    {"Start_Service", {407, 350, 104, 32}},
        {"Blog", {524, 350, 104, 32}},     {"hosts_list", {5, 396, 635, 200}},
        {"Listbox_3", {709, 7, 232, 328}},
    };
    for (const Place& place : places) {
        // A missing control was already reported by Find, so only the ones found are compared.
        if (QWidget* widget = Find(place.name)) {
            EXPECT_EQ(widget->geometry(), place.geometry) << place.name;
        }
    }
    EXPECT_EQ(window.objectName(), "Main_Window");
    // 649 x 420 with title bar and borders.
    EXPECT_EQ(window.size(), QSize(641, 388));
    EXPECT_EQ(window.pos(), QPoint(50, 50));
    EXPECT_EQ(window.windowTitle(), "Velkor Vururure DNS");
    EXPECT_EQ(Find<QLabel>("Remark")->parentWidget()->objectName(), "Tips_box");

    // The timer is found by its object name; it has a 5000 ms interval and does not run until it
    // is started.
    auto* timer = Find<QTimer>("process_check_timer");
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 5000);
    EXPECT_FALSE(timer->isActive());
}

TEST_F(MainWindowTest, FormTextsAndTheInterfaceFont) {
    const std::pair<const char*, const char*> captions[] = {
        {"Check", "检测延迟"},  {"Apply", "应用选中IP"},
        {"Clean", "清除hosts"}, {"Start_Service", "启动DNS服务"},
        {"Blog", "关于/更新"},
    };
    // Every button must carry an icon as well as its caption.
    for (const auto& [name, caption] : captions) {
        auto* button = Find<QPushButton>(name);
        EXPECT_EQ(button->text(), QString::fromUtf8(caption));
        EXPECT_FALSE(button->icon().isNull()) << name;
    }
    auto* list = Find<QTreeWidget>("Listbox_1");
    EXPECT_EQ(list->headerItem()->text(0), "IP地址");
    EXPECT_EQ(list->headerItem()->text(1), "地理位置");
    EXPECT_EQ(list->headerItem()->text(2), "延迟(ms)");
    EXPECT_EQ(Find<QTreeWidget>("Listbox_2")->headerItem()->text(0), "当前规则涉及域名");
    EXPECT_EQ(Find<QTreeWidget>("hosts_list")->headerItem()->text(0), "当前已生效规则");
    EXPECT_EQ(Find<QLabel>("Remark")->text(), "Velkor Vururure DNS | Ver: 1.5");
    EXPECT_EQ(Find<QGroupBox>("Tips_box")->title(), "Tips");
    EXPECT_EQ(Find<QLabel>("标签1")->text(), "The rule can double-click the IP for speedtest");
    EXPECT_EQ(Find<QLabel>("IMG_1")->pixmap().size(), QSize(272, 92));
    EXPECT_EQ(Find<QLabel>("Control_button")->pixmap().size(), QSize(163, 125));

    // QFontInfo reports the font actually resolved, not the one requested, so this checks that the
    // family and size really took effect.
    QFontInfo font(Find<QPushButton>("Check")->font());
    EXPECT_EQ(font.family(), "WenQuanYi Micro Hei");
    EXPECT_EQ(font.pixelSize(), 12);
}

TEST_F(MainWindowTest, HiddenControlsAndTheCountryListStayOutOfView) {
    window.show();
    EXPECT_FALSE(Find("IMG_1")->isVisible());
    EXPECT_FALSE(Find("标签1")->isVisible());
    EXPECT_FALSE(Find("进度条1")->isVisible());
    EXPECT_TRUE(Find("Listbox_1")->isVisible());
    // The candidate columns fit the list: no sideways scrolling.
    QApplication::processEvents();
    auto* candidates = Find<QTreeWidget>("Listbox_1");
    EXPECT_EQ(candidates->horizontalScrollBar()->maximum(), 0)
        << candidates->header()->length() << " in " << candidates->viewport()->width();

    // Short, the active rules are out of view; tall, they show whole.
    const QRect hosts_list = Find("hosts_list")->geometry();
    // window.rect() and the child geometry are both in window coordinates, so they can be compared
    // directly.
    EXPECT_FALSE(window.rect().intersects(hosts_list));
    window.Set_Visible(Control::Listbox_3, true);
    // The height passed includes the title bar and borders: 632 gives an inner height of 600, as
    // 420 gives 388.
    window.Set_Window_Height(632);
    EXPECT_EQ(window.height(), 600);
    EXPECT_TRUE(window.rect().contains(hosts_list));
    window.Set_Window_Height(420);
    EXPECT_FALSE(window.rect().intersects(hosts_list));
    window.Set_Window_Height(632);
    // The country list stays hidden even after being made visible, and its x of 709 lies past the
    // window's width of 641.
    EXPECT_FALSE(Find("Listbox_3")->isVisible());
    EXPECT_FALSE(window.rect().intersects(Find("Listbox_3")->geometry()));
    window.Set_Visible(Control::IMG_1, true);
    EXPECT_TRUE(Find("IMG_1")->isVisible());
}

TEST_F(MainWindowTest, ViewOperationsReachTheNamedControls) {
    window.Set_Text(Control::Check, "Check");
    // CRLF line breaks are shown as plain '\n'.
    window.Set_Text(Control::Speedtest_Tips_Label, "one\r\ntwo");
    window.Set_Column_Title(Control::Listbox_1, 2, "Delay");
    // Listbox_1 has only columns 0 to 2, so the title for column 3 is ignored; likewise row 99
    // does not exist, so its cell text is dropped and the list keeps one row.
    window.Set_Column_Title(Control::Listbox_1, 3, "no such column");
    int row = window.Add_Row(Control::Listbox_3, "China");
    window.Set_Cell(Control::Listbox_3, row, 1, "中国");
    window.Set_Cell(Control::Listbox_3, 99, 1, "no such row");
    window.Add_Item(Control::LISTEN_IP, "Listen on");
    window.Set_Window_Caption("Velkor Vururure DNS - Checking Mode: TCP - Ver.1.5");

    EXPECT_EQ(Find<QPushButton>("Check")->text(), "Check");
    EXPECT_EQ(Find<QLabel>("标签1")->text(), "one\ntwo");
    EXPECT_EQ(Find<QTreeWidget>("Listbox_1")->headerItem()->text(2), "Delay");
    auto* countries = Find<QTreeWidget>("Listbox_3");
    ASSERT_EQ(countries->topLevelItemCount(), 1);
    EXPECT_EQ(countries->topLevelItem(0)->text(0), "China");
    EXPECT_EQ(countries->topLevelItem(0)->text(1), "中国");
    EXPECT_EQ(Find<QComboBox>("LISTEN_IP")->itemText(0), "Listen on");
    EXPECT_EQ(window.windowTitle(), "Velkor Vururure DNS - Checking Mode: TCP - Ver.1.5");

    std::vector<std::uint8_t> not_a_picture = {'n', 'o', 'p', 'e'};
    // Bytes that do not decode as a picture return false and leave the old 272 by 92 banner in
    // place.
    EXPECT_FALSE(window.Set_Picture(Control::IMG_1, not_a_picture));
    EXPECT_EQ(Find<QLabel>("IMG_1")->pixmap().size(), QSize(272, 92));
    // A picture from the application's resources decodes, and the label then takes the picture's
    // own 16 by 16 size.
    QFile file(QStringLiteral(":/ui/icon_blog.png"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray png = file.readAll();
    EXPECT_TRUE(
        window.Set_Picture(Control::IMG_1, std::vector<std::uint8_t>(png.begin(), png.end())));
    EXPECT_EQ(Find<QLabel>("IMG_1")->pixmap().size(), QSize(16, 16));

    window.Apply_Icon_Buttons();
    EXPECT_TRUE(Is_Icon_Button(Find<QPushButton>("Start_Service")));
}

// The colour the remark is drawn in, against the palette's background: the most contrasting
// pixel of the line as it shows in the window.
double Drawn_Contrast(Main_Window& window, QLabel* remark, const QColor& background) {
    // Grabs only the remark's rectangle, mapped into window coordinates, as it is actually
    // painted.
    const QImage image =
        window.grab(QRect(remark->mapTo(&window, QPoint(0, 0)), remark->size())).toImage();
    // Starts at 1, so an image with no contrasting pixel reports 1.
    double strongest = 1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            strongest = std::max(strongest, Contrast_Ratio(image.pixelColor(x, y), background));
        }
    }
    return strongest;
}

// The remark reads on light and dark desktops: plain text in the palette's own text colour,
// the warning red wherever red stands out from the background, else the nearest colour that
// does; a change of the palette while the tool runs is followed. (The desktop's palette
// reaches the window as its own: the application hands palette changes on only while its event
// loop runs, which a test does not.)
TEST_F(MainWindowTest, RemarkColourReadsOnLightAndDarkPalettes) {
    // A missing rgb means no colour is set and the palette's text colour applies; red_kept says
    // whether pure red should survive against this background.
    struct Case {
        const char* name;
        QColor background;
        QColor text;
        std::optional<std::uint32_t> rgb;
        bool red_kept;
    };
    const QColor red(0xff, 0x00, 0x00);
    // On the 0x44 grey, red is not kept: a replacement colour must reach k_least_text_contrast and
    // still read as red, its red channel at least 40 above its green.
    const Case cases[] = {
        {"light, plain", Qt::white, Qt::black, std::nullopt, false},
        {"light, warning", Qt::white, Qt::black, 0xFF0000, true},
        {"dark, plain", QColor(0x20, 0x20, 0x20), QColor(0xe8, 0xe8, 0xe8), std::nullopt, false},
        {"dark, warning", QColor(0x20, 0x20, 0x20), QColor(0xe8, 0xe8, 0xe8), 0xFF0000, true},
        {"grey, warning", QColor(0x44, 0x44, 0x44), QColor(0xf0, 0xf0, 0xf0), 0xFF0000, false},
    };
    const QPalette original = window.palette();
    auto* remark = Find<QLabel>("Remark");
    window.Set_Text(Control::Remark, "Remark: Everything works !! Read me");
    window.show();
    for (const Case& each : cases) {
        // Each case starts from the original palette, so no colour carries over from the case
        // before.
        QPalette palette = original;
        palette.setColor(QPalette::Window, each.background);
        palette.setColor(QPalette::WindowText, each.text);
        window.setPalette(palette);
        // The colour is set after the palette, so it is chosen against the background now in
        // force.
        window.Set_Text_Color(Control::Remark, each.rgb);
        const QColor color = remark->palette().color(QPalette::WindowText);
        if (!each.rgb) {
            EXPECT_EQ(color, each.text) << each.name;
        } else if (each.red_kept) {
            EXPECT_EQ(color, red) << each.name;
        } else {
            EXPECT_GE(Contrast_Ratio(color, each.background), k_least_text_contrast) << each.name;
            EXPECT_GT(color.red(), color.green() + 40) << each.name << ": still a red";
        }
        // Black on the dark grounds would be about 1.3.
        EXPECT_GE(Drawn_Contrast(window, remark, each.background), 2.5) << each.name;
    }

    // Set on a light desktop, then the desktop turns grey.
    QPalette light = original;
    light.setColor(QPalette::Window, Qt::white);
    light.setColor(QPalette::WindowText, Qt::black);
    window.setPalette(light);
    window.Set_Text_Color(Control::Remark, 0xFF0000);
    EXPECT_EQ(remark->palette().color(QPalette::WindowText), red);
    QPalette grey = light;
    grey.setColor(QPalette::Window, QColor(0x44, 0x44, 0x44));
    grey.setColor(QPalette::WindowText, QColor(0xf0, 0xf0, 0xf0));
    window.setPalette(grey);
    EXPECT_GE(
        Contrast_Ratio(remark->palette().color(QPalette::WindowText), QColor(0x44, 0x44, 0x44)),
        k_least_text_contrast);
}

TEST_F(MainWindowTest, BlogAndBannerOpenTheirPages) {
    window.show();
    QTest::mouseClick(Find<QPushButton>("Blog"), Qt::LeftButton);
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0], About_Page_Address());
    // Besides matching the recorded address, the about page must end in this path.
    EXPECT_TRUE(QString::fromStdString(About_Page_Address()).endsWith("/Velkor/Patch_console.php"));

    auto* banner = Find<QLabel>("IMG_1");
    banner->show();
    QTest::mouseClick(banner, Qt::LeftButton);  // no address yet: nothing opens
    EXPECT_EQ(opener.opened.size(), 1u);
    state.banner_ad.click_url = "https://ad.click.test/";
    // A right click opens nothing, so only the left click adds the second address.
    QTest::mouseClick(banner, Qt::RightButton);
    QTest::mouseClick(banner, Qt::LeftButton);
    ASSERT_EQ(opener.opened.size(), 2u);
    EXPECT_EQ(opener.opened[1], "https://ad.click.test/");
}

TEST_F(MainWindowTest, MenuButtonShowsTheHoverPictureWhileThePointerMoves) {
    window.show();
    auto* canvas = Find<QLabel>("Control_button");
    const QImage rest = canvas->pixmap().toImage();
    const QImage hover =
        QImage(QStringLiteral(":/ui/control_button_hover.png")).convertToFormat(rest.format());
    ASSERT_NE(rest, hover);

    bool hover_seen = false;
    // Fires 100 ms in, while sendEvent is still inside the hover wait, and records whether the
    // hover picture is showing at that moment.
    QTimer::singleShot(100, canvas, [&] {
        hover_seen = canvas->pixmap().toImage().convertToFormat(rest.format()) == hover;
    });
    // Returns once the pointer has been still for the hold time.
    QMouseEvent move(QEvent::MouseMove, QPointF(12, 12), canvas->mapToGlobal(QPointF(12, 12)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &move);
    EXPECT_TRUE(hover_seen);
    // Once sendEvent returns, the resting picture is back.
    EXPECT_EQ(canvas->pixmap().toImage().convertToFormat(rest.format()), rest);
}

TEST_F(MainWindowTest, FirstActivationRunsOnce) {
    int runs = 0;
    window.Set_First_Activation([&] { ++runs; });
    QEvent activate(QEvent::WindowActivate);
    // Sending the activation twice checks that the handler runs only on the first.
    QApplication::sendEvent(&window, &activate);
    QApplication::sendEvent(&window, &activate);
    EXPECT_EQ(runs, 1);
}

// Closing the window (title-bar button, the menu's Exit) tells the tool first, which stops a
// run of Find the fastest so that nothing is applied after the window is gone.
TEST_F(MainWindowTest, CloseRunsTheCloseHandler) {
    int closes = 0;
    window.Set_Close_Handler([&] { ++closes; });
    window.show();
    // close returns true, so the close is not refused, and the handler runs exactly once.
    EXPECT_TRUE(window.close());
    EXPECT_EQ(closes, 1);
}

}  // namespace
}  // namespace velkor
