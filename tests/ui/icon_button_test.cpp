// Icon buttons: which buttons are converted, their draw states, and where icon and caption go.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <optional>

#include "qt_application.h"
#include "ui/icon_button.h"
#include "ui/interface_font.h"

namespace velkor {
namespace {

// Pure red marks the icon's pixels: Red_Corner looks for exactly this colour, and antialiased or
// greyed pixels do not match it.
const QColor k_icon_red(255, 0, 0);

// A solid 16 by 16 square, so its first red pixel is the top-left corner of where the icon was
// drawn.
QIcon Red_Icon() {
    QPixmap pixmap(16, 16);
    pixmap.fill(k_icon_red);
    return QIcon(pixmap);
}

// The top-left corner of the pure red pixels, if any.
std::optional<QPoint> Red_Corner(const QImage& image) {
    // Scans row by row, top to bottom and then left to right, so the first match is the topmost,
    // leftmost red pixel.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == k_icon_red) {
                return QPoint(x, y);
            }
        }
    }
    return std::nullopt;
}

QImage Picture_Of(QPushButton& button) {
    // Draws into a white RGB32 image through the same drawing function and the button's current
    // state, so the result does not depend on the screen or on a repaint.
    QImage image(button.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    Draw_Icon_Button(&button, painter, Icon_Button_State(&button));
    return image;
}

void Send(QWidget* widget, QEvent::Type type, Qt::MouseButton button = Qt::LeftButton) {
    // Enter and Leave carry no position, so they are sent as plain events.
    if (type == QEvent::Enter || type == QEvent::Leave) {
        QEvent event(type);
        QApplication::sendEvent(widget, &event);
        return;
    }
    // A release reports no buttons still held, while a press reports the pressed one.
    QMouseEvent event(type, QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)), button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

class IconButtonTest : public testing::With_Qt_Application, public ::testing::Test {
  protected:
    // The icon button sits inside a frame, so conversion has to reach grandchildren; the plain
    // button has no icon, and the label is not a button at all.
    IconButtonTest() {
        window.setFont(Interface_Font());
        auto* layout = new QVBoxLayout(&window);
        auto* frame = new QFrame(&window);
        layout->addWidget(frame);
        nested = new QPushButton(Red_Icon(), QStringLiteral("Go"), frame);
        // The 104 by 32 size is what the centring arithmetic in the tests below uses.
        nested->setGeometry(0, 0, 104, 32);
        plain = new QPushButton(QStringLiteral("Plain"), &window);
        label = new QLabel(QStringLiteral("Label"), &window);
        window.resize(200, 120);
    }

    QWidget window;
    QPushButton* nested;
    QPushButton* plain;
    QLabel* label;
};

TEST_F(IconButtonTest, ConvertsOnlyPushButtonsWithAnIconAndOnlyOnce) {
    Apply_Icon_Buttons(&window);
    EXPECT_TRUE(Is_Icon_Button(nested));
    EXPECT_FALSE(Is_Icon_Button(plain));
    // No children on the label or the plain button means no filter object was attached to them.
    EXPECT_EQ(label->children().size(), 0);
    EXPECT_EQ(plain->children().size(), 0);

    // A second conversion must add no second filter and leave the drawing unchanged.
    const auto filters_before = nested->children().size();
    const QImage before = nested->grab().toImage();
    Apply_Icon_Buttons(&window);
    EXPECT_EQ(nested->children().size(), filters_before);
    EXPECT_EQ(nested->grab().toImage(), before);

    // One conversion means one state change per event: a press is not undone by a second filter.
    Send(nested, QEvent::MouseButtonPress);
    EXPECT_EQ(Icon_Button_State(nested), Draw_State::Pressed);
    Send(nested, QEvent::MouseButtonRelease);
    EXPECT_EQ(Icon_Button_State(nested), Draw_State::Hot);
}

TEST_F(IconButtonTest, StatesFollowPointerButtonAndEnabling) {
    Apply_Icon_Buttons(&window);
    EXPECT_EQ(Icon_Button_State(nested), Draw_State::Normal);

    Send(nested, QEvent::Enter);
    // Polls for the Hot state for up to 2000 ms while events are processed.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return Icon_Button_State(nested) == Draw_State::Hot; }, 2000));
    // Only the left button presses; a right press leaves the state as it was.
    Send(nested, QEvent::MouseButtonPress, Qt::RightButton);
    EXPECT_EQ(Icon_Button_State(nested), Draw_State::Hot);
    Send(nested, QEvent::MouseButtonPress);
    EXPECT_EQ(Icon_Button_State(nested), Draw_State::Pressed);
    Send(nested, QEvent::MouseButtonRelease);
    EXPECT_EQ(Icon_Button_State(nested), Draw_State::Hot);
    Send(nested, QEvent::Leave);
    EXPECT_EQ(Icon_Button_State(nested), Draw_State::Normal);
    // A release that follows no press on the button ends in the normal look.
    Send(nested, QEvent::MouseButtonRelease);
    EXPECT_EQ(Icon_Button_State(nested), Draw_State::Normal);

    // Disabling overrides every other look; enabling again gives Normal, since the pointer has
    // already left.
    nested->setEnabled(false);
    EXPECT_EQ(Icon_Button_State(nested), Draw_State::Disabled);
    nested->setEnabled(true);
    EXPECT_EQ(Icon_Button_State(nested), Draw_State::Normal);
}

TEST_F(IconButtonTest, ButtonDisabledAtConversionStartsGreyed) {
    // Disabled before conversion, so conversion must read the enabled flag instead of assuming
    // Normal.
    nested->setEnabled(false);
    Apply_Icon_Buttons(&window);
    EXPECT_EQ(Icon_Button_State(nested), Draw_State::Disabled);
    // The greyed icon has no pure red left.
    EXPECT_FALSE(Red_Corner(Picture_Of(*nested)));
    nested->setEnabled(true);
    EXPECT_TRUE(Red_Corner(Picture_Of(*nested)));
}

TEST_F(IconButtonTest, IconAndCaptionAreCentredAndPressedShiftsThem) {
    Apply_Icon_Buttons(&window);
    const int caption_width = QFontMetrics(nested->font()).horizontalAdvance(nested->text());
    // Icon, gap and caption are centred as one block: x = (104 - (caption + 16 + gap)) / 2 and y =
    // (32 - 16) / 2 = 8. With a caption of 20 and a gap of 4, for example, x = (104 - 40) / 2 =
    // 32.
    const QPoint expected((104 - (caption_width + 16 + k_icon_caption_gap)) / 2, (32 - 16) / 2);
    EXPECT_EQ(Red_Corner(Picture_Of(*nested)), expected);

    Send(nested, QEvent::MouseButtonPress);
    // While pressed, the icon is drawn one pixel right and one pixel down.
    EXPECT_EQ(Red_Corner(Picture_Of(*nested)), expected + QPoint(1, 1));
    Send(nested, QEvent::MouseButtonRelease);

    // Without a caption the icon alone sits in the middle.
    nested->setText(QString());
    // With no caption, x = (104 - 16) / 2 = 44 and y = 8.
    EXPECT_EQ(Red_Corner(Picture_Of(*nested)), QPoint((104 - 16) / 2, (32 - 16) / 2));
}

TEST_F(IconButtonTest, LooksDifferByState) {
    Apply_Icon_Buttons(&window);
    QImage normal = Picture_Of(*nested);
    Send(nested, QEvent::MouseButtonPress);
    QImage pressed = Picture_Of(*nested);
    Send(nested, QEvent::MouseButtonRelease);
    nested->setEnabled(false);
    QImage disabled = Picture_Of(*nested);
    // Each pair is compared, so all three of these looks must differ; the hot look is not checked
    // here.
    EXPECT_NE(normal, pressed);
    EXPECT_NE(normal, disabled);
    EXPECT_NE(pressed, disabled);
}

}  // namespace
}  // namespace velkor
