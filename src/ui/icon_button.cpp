// Icon buttons: an event filter on each converted button keeps its draw state and paints it.
#include "ui/icon_button.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>

namespace velkor {
namespace {

// Dynamic properties on the button hold its draw state and both caption colours, so
// Icon_Button_State can read any button, converted or not.
constexpr char k_draw_state[] = "Comet_DrawState";
constexpr char k_text_color_enabled[] = "ButtonIcon_TextColor1";
constexpr char k_text_color_disabled[] = "ButtonIcon_TextColor2";
constexpr char k_painter_name[] = "ButtonIcon_Painter";
// Convert stores this in both colour properties, and Text_Colour maps it to the colour it is
// given. A converted button therefore starts with palette text and the embossed disabled caption.
constexpr int k_system_colour = -1;

// Every state change goes through here so the button repaints with the new look; the stored value
// is the enum's number, 0 to 4.
void Set_State(QPushButton* button, Draw_State state) {
    button->setProperty(k_draw_state, static_cast<int>(state));
    button->update();
}

// Keeps the draw state of one button from its events and paints it.
class Icon_Button_Painter final : public QObject {
  public:
    // Parented to the button, so it is deleted with it. Its object name is what Is_Icon_Button
    // looks for among the button's direct children.
    explicit Icon_Button_Painter(QPushButton* button) : QObject(button), button_(button) {
        setObjectName(k_painter_name);
        hover_timer_.setSingleShot(true);
        hover_timer_.setInterval(k_hover_time_ms);
        // The hot look waits k_hover_time_ms (50 ms) of hovering. When the timer fires, a pointer
        // that has left, a pressed button or a disabled one keeps its look.
        connect(&hover_timer_, &QTimer::timeout, this, [this] {
            if (hovering_ && Icon_Button_State(button_) != Draw_State::Pressed &&
                button_->isEnabled()) {
                Set_State(button_, Draw_State::Hot);
            }
        });
        button->installEventFilter(this);
    }

  protected:
    // Watches only its own button. Every event but Paint is passed on (false), so the button still
    // clicks, takes focus and emits its signals while the state is tracked alongside.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != button_) {
            return false;
        }
        switch (event->type()) {
            case QEvent::Paint: {
                QPainter painter(button_);
                Draw_Icon_Button(button_, painter, Icon_Button_State(button_));
                // Returning true keeps the button's own painting from running, so only
                // Draw_Icon_Button's picture shows.
                return true;
            }
            case QEvent::Enter:
            case QEvent::MouseMove:
                // Only the first Enter or move of a hover starts the timer; restarting it on each
                // move would keep pushing the hot look back.
                if (!hovering_) {
                    hovering_ = true;
                    hover_timer_.start();
                }
                break;
            // Leaving cancels a pending hot look and returns an enabled button to Normal, even one
            // still shown pressed.
            case QEvent::Leave:
                hovering_ = false;
                hover_timer_.stop();
                if (button_->isEnabled()) {
                    Set_State(button_, Draw_State::Normal);
                }
                break;
            // Only the left button presses; a double click counts as a press, so a quick second
            // click also looks pressed.
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
                if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
                    button_->isEnabled()) {
                    Set_State(button_, Draw_State::Pressed);
                }
                break;
            // A release after a press leaves the pointer on the button, so it turns Hot; a release
            // without a tracked press gives Normal.
            case QEvent::MouseButtonRelease:
                if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
                    button_->isEnabled()) {
                    Set_State(button_, Icon_Button_State(button_) == Draw_State::Pressed
                                           ? Draw_State::Hot
                                           : Draw_State::Normal);
                }
                break;
            // The only event that sets Disabled, and the one that brings a re-enabled button back
            // to Normal; the other cases skip disabled buttons so they keep this look.
            case QEvent::EnabledChange:
                Set_State(button_,
                          button_->isEnabled() ? Draw_State::Normal : Draw_State::Disabled);
                break;
            default:
                break;
        }
        return false;
    }

  private:
    QPushButton* button_;
    QTimer hover_timer_;
    bool hovering_ = false;
};

// Converting twice would install a second painter and filter; this check makes repeated
// Apply_Icon_Buttons calls harmless.
void Convert(QPushButton* button) {
    if (Is_Icon_Button(button)) {
        return;
    }
    new Icon_Button_Painter(button);
    button->setProperty(k_text_color_enabled, k_system_colour);
    button->setProperty(k_text_color_disabled, k_system_colour);
    Set_State(button, button->isEnabled() ? Draw_State::Normal : Draw_State::Disabled);
}

// Visits the widget itself, then each child that is a widget, so non-widget children such as the
// painters are skipped.
void Apply_Depth_First(QWidget* widget) {
    if (auto* button = qobject_cast<QPushButton*>(widget); button && !button->icon().isNull()) {
        Convert(button);
    }
    for (QObject* child : widget->children()) {
        if (child->isWidgetType()) {
            Apply_Depth_First(static_cast<QWidget*>(child));
        }
    }
}

// Example: a property holding -1, or nothing readable as a number, gives `system`; any other
// number is read as an RGB value.
QColor Text_Colour(const QPushButton* button, const char* property, const QColor& system) {
    bool ok = false;
    int value = button->property(property).toInt(&ok);
    return (!ok || value == k_system_colour) ? system : QColor::fromRgb(static_cast<QRgb>(value));
}

}  // namespace

void Apply_Icon_Buttons(QWidget* window) {
    if (window != nullptr) {
        Apply_Depth_First(window);
    }
}

bool Is_Icon_Button(const QPushButton* button) {
    return button != nullptr &&
           button->findChild<QObject*>(k_painter_name, Qt::FindDirectChildrenOnly) != nullptr;
}

Draw_State Icon_Button_State(const QPushButton* button) {
    bool ok = false;
    int value = button->property(k_draw_state).toInt(&ok);
    // A missing property or a number outside 0 to 4 reads as Normal, which is how unconverted
    // buttons get Normal.
    if (!ok || value < 0 || value > 4) {
        return Draw_State::Normal;
    }
    return static_cast<Draw_State>(value);
}

// Paints in four layers: background, the style's bevel for the state, the icon, then the caption.
// Enabled and pressed come from the requested state, before Normal may become Default.
void Draw_Icon_Button(QPushButton* button, QPainter& painter, Draw_State state) {
    const int width = button->width();
    const int height = button->height();
    const bool enabled = state != Draw_State::Disabled;
    const bool pressed = state == Draw_State::Pressed;
    // A default button at rest shows the default look.
    if (state == Draw_State::Normal && button->isDefault()) {
        state = Draw_State::Default;
    }

    painter.setFont(button->font());
    // Filled first so any part the style leaves transparent shows the button colour rather than
    // what was painted before.
    painter.fillRect(button->rect(), button->palette().button());

    QStyleOptionButton option;
    option.initFrom(button);
    option.rect = button->rect();
    // The flags the button's real state would set are cleared, so the bevel shows only the tracked
    // state; a focused button, for instance, gets no focus look here.
    option.state &= ~(QStyle::State_MouseOver | QStyle::State_Sunken | QStyle::State_On |
                      QStyle::State_Enabled | QStyle::State_HasFocus);
    option.state |= QStyle::State_Raised;
    switch (state) {
        case Draw_State::Normal:
            option.state |= QStyle::State_Enabled;
            break;
        case Draw_State::Default:
            option.state |= QStyle::State_Enabled;
            option.features |= QStyleOptionButton::DefaultButton;
            break;
        case Draw_State::Hot:
            option.state |= QStyle::State_Enabled | QStyle::State_MouseOver;
            break;
        case Draw_State::Pressed:
            option.state &= ~QStyle::State_Raised;
            option.state |= QStyle::State_Enabled | QStyle::State_Sunken | QStyle::State_MouseOver;
            break;
        case Draw_State::Disabled:
            option.palette.setCurrentColorGroup(QPalette::Disabled);
            break;
    }
    button->style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, button);

    const QString caption = button->text();
    const QFontMetrics metrics(button->font());
    const int caption_width = caption.isEmpty() ? 0 : metrics.horizontalAdvance(caption);
    const int caption_height = caption.isEmpty() ? 0 : metrics.height();
    // Worked layout for a 104×32 button, a 16×16 icon and a 60 px caption: icon_x = (104 − (60 +
    // 16 + 5)) / 2 = 11, icon_y = 8, caption_x = 11 + 16 + 5 = 32.
    int caption_x = (width - caption_width) / 2;
    // A pressed button draws icon and caption one pixel down and right; a disabled one never
    // shifts.
    const int shift = (enabled && pressed) ? 1 : 0;

    const QIcon icon = button->icon();
    if (!icon.isNull()) {
        const QSize size = icon.actualSize(button->iconSize());
        // Without a caption the icon alone is centred, with no gap beside it.
        const int gap = caption.isEmpty() ? 0 : k_icon_caption_gap;
        const int icon_x = (width - (caption_width + size.width() + gap)) / 2;
        const int icon_y = (height - size.height()) / 2;
        const QPixmap pixmap = icon.pixmap(size, enabled ? QIcon::Normal : QIcon::Disabled);
        painter.drawPixmap(icon_x + shift, icon_y + shift, pixmap);
        caption_x = icon_x + size.width() + gap;
    }

    if (caption.isEmpty()) {
        return;
    }
    const int caption_y = (height - caption_height) / 2;
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    QRect box(caption_x, caption_y, caption_width, caption_height);
    const QPalette& palette = button->palette();
    if (enabled) {
        painter.setPen(Text_Colour(button, k_text_color_enabled,
                                   palette.color(QPalette::Active, QPalette::ButtonText)));
        painter.drawText(box.translated(shift, shift), flags, caption);
    } else if (Text_Colour(button, k_text_color_disabled, QColor()).isValid()) {
        painter.setPen(Text_Colour(button, k_text_color_disabled, QColor()));
        painter.drawText(box, flags, caption);
    } else {
        // Embossed: a light copy one pixel down and right under the greyed caption.
        painter.setPen(palette.color(QPalette::Active, QPalette::Light));
        painter.drawText(box.translated(1, 1), flags, caption);
        painter.setPen(palette.color(QPalette::Active, QPalette::Dark));
        painter.drawText(box, flags, caption);
    }
}

}  // namespace velkor
