// The main window's form, its view operations for the start-up sequence, and its events.
#include "ui/main_window.h"

#include <QColor>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>

#include "app/web_endpoint.h"
#include "ui/icon_button.h"
#include "ui/interface_font.h"
#include "ui/popup_combo_box.h"
#include "ui/qt_text.h"
#include "ui/readable_color.h"

// Resources of a static library are registered by hand.
static void Register_Ui_Pictures() {
    // Used at file scope, outside the namespace; the constructor calls this before any ":/ui/"
    // picture is loaded.
    Q_INIT_RESOURCE(ui_pictures);
}

namespace velkor {
namespace {

// One process check tick every 5 s, forwarded to service_handlers_.process_check_tick.
constexpr int k_process_check_ms = 5000;

// The object name of a control, as Control_Name gives it.
QString Object_Name(Control control) {
    // Converted with its explicit length, so the name needs no terminating null.
    const std::string_view name = Control_Name(control);
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

// Every report list is flat with no expand decorations, has rows of equal height and selects one
// whole row at a time. Geometry is in window pixels.
QTreeWidget* Report_List(QWidget* parent, Control control, QRect geometry,
                         const QStringList& columns) {
    auto* list = new QTreeWidget(parent);
    list->setObjectName(Object_Name(control));
    list->setGeometry(geometry);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Narrow defaults: the last column stretches over whatever the others leave.
    list->header()->setDefaultSectionSize(60);
    list->setColumnCount(static_cast<int>(columns.size()));
    list->setHeaderLabels(columns);
    list->header()->setStretchLastSection(true);
    return list;
}

// All five buttons sit at y = 350 and are 104×32. Their x values 56, 173, 290, 407 and 524 step by
// 117, leaving 13 px between neighbours.
QPushButton* Icon_Push_Button(QWidget* parent, Control control, int x, const char* caption,
                              const char* icon) {
    auto* button =
        new QPushButton(QIcon(QString::fromUtf8(icon)), QString::fromUtf8(caption), parent);
    button->setObjectName(Object_Name(control));
    button->setGeometry(x, 350, 104, 32);
    button->setIconSize(QSize(16, 16));
    return button;
}

}  // namespace

// Builds every control at fixed geometry. The width never changes; the height changes only through
// Set_Window_Height. Handlers are checked only when an event fires, so they can be set after
// construction.
Main_Window::Main_Window(App_State& state, Wait_Service& wait, const Clock& clock,
                         Address_Opener& opener, QWidget* parent)
    : QWidget(parent), state_(state), opener_(opener) {
    Register_Ui_Pictures();
    setObjectName(QStringLiteral("Main_Window"));
    setWindowTitle(QStringLiteral("Velkor Vururure DNS"));
    setFont(Interface_Font());
    move(50, 50);
    setFixedSize(k_width - k_frame_width, k_short_height - k_frame_height);

    // Three columns: column 0 is 115 px and column 1 125 px, and the third stretches over the rest
    // of the 355 px width.
    listbox_1_ = Report_List(
        this, Control::Listbox_1, {5, 6, 355, 274},
        {QStringLiteral("IP地址"), QStringLiteral("地理位置"), QStringLiteral("延迟(ms)")});
    listbox_1_->setColumnWidth(0, 115);
    // The delay column also carries a sampled check's spread, losses and speed.
    listbox_1_->setColumnWidth(1, 125);
    listbox_2_ = Report_List(this, Control::Listbox_2, {366, 6, 272, 202},
                             {QStringLiteral("当前规则涉及域名")});

    // Hidden until shown. The event filter turns a left-button release on it into opening the
    // banner's click address.
    img_1_ = new QLabel(this);
    img_1_->setObjectName(Object_Name(Control::IMG_1));
    img_1_->setGeometry(366, 213, 272, 92);
    img_1_->setScaledContents(true);
    img_1_->setPixmap(QPixmap(QStringLiteral(":/ui/banner_default.png")));
    img_1_->setCursor(Qt::PointingHandCursor);
    img_1_->installEventFilter(this);
    img_1_->hide();

    speedtest_tips_ =
        new QLabel(QStringLiteral("The rule can double-click the IP for speedtest"), this);
    speedtest_tips_->setObjectName(Object_Name(Control::Speedtest_Tips_Label));
    speedtest_tips_->setGeometry(7, 254, 351, 24);
    speedtest_tips_->hide();

    // Just before the list opens, about_to_open runs the listen_ip_about_to_open handler when one
    // is set.
    auto* listen_ip = new Popup_Combo_Box(this);
    listen_ip->about_to_open = [this] {
        if (service_handlers_.listen_ip_about_to_open) {
            service_handlers_.listen_ip_about_to_open();
        }
    };
    listen_ip_ = listen_ip;
    listen_ip_->setObjectName(Object_Name(Control::LISTEN_IP));
    listen_ip_->setGeometry(5, 285, 155, 20);
    // Shown greyed while nothing is chosen. "0.0.0.0" there would read as the address chosen
    // (every address); the list's prompt takes its place once the list is filled.
    listen_ip_->setPlaceholderText(QString());
    upstream_dns_ = new QComboBox(this);
    upstream_dns_->setObjectName(Object_Name(Control::UPSTREAM_DNS));
    upstream_dns_->setGeometry(176, 285, 184, 20);

    // Range 0 to 100 here; each Set_Progress call replaces the range. Hidden until made visible.
    progress_ = new QProgressBar(this);
    progress_->setObjectName(Object_Name(Control::Progress_Bar));
    progress_->setGeometry(5, 304, 632, 8);
    progress_->setTextVisible(false);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->hide();

    tips_box_ = new QGroupBox(QStringLiteral("Tips"), this);
    tips_box_->setObjectName(Object_Name(Control::Tips_box));
    tips_box_->setGeometry(6, 308, 633, 36);
    remark_ = new QLabel(QStringLiteral("Velkor Vururure DNS | Ver: 1.5"), tips_box_);
    remark_->setObjectName(Object_Name(Control::Remark));
    remark_->setGeometry(9, 12, 617, 22);
    // The progress bar overlays the top of the tips frame while a speed test runs.
    progress_->raise();

    // A picture label acting as the menu button. Mouse tracking delivers moves with no button
    // held, and those moves drive the hover picture.
    control_button_ = new QLabel(this);
    control_button_->setObjectName(Object_Name(Control::Control_button));
    control_button_->setGeometry(8, 346, 38, 40);
    control_button_->setScaledContents(true);
    control_button_->setMouseTracking(true);
    control_button_->setCursor(Qt::PointingHandCursor);
    control_button_->installEventFilter(this);
    Show_Control_Button_Picture(false);

    check_ = Icon_Push_Button(this, Control::Check, 56, "检测延迟", ":/ui/icon_check.png");
    apply_ = Icon_Push_Button(this, Control::Apply, 173, "应用选中IP", ":/ui/icon_apply.png");
    clean_ = Icon_Push_Button(this, Control::Clean, 290, "清除hosts", ":/ui/icon_clean.png");
    start_service_ = Icon_Push_Button(this, Control::Start_Service, 407, "启动DNS服务",
                                      ":/ui/icon_start_service.png");
    blog_ = Icon_Push_Button(this, Control::Blog, 524, "关于/更新", ":/ui/icon_blog.png");
    connect(blog_, &QPushButton::clicked, this, [this] { opener_.Open(About_Page_Address()); });

    hosts_list_ = Report_List(this, Control::hosts_list, {5, 396, 635, 200},
                              {QStringLiteral("当前已生效规则")});

    // The country names behind the location column: a list that is never shown.
    listbox_3_ = Report_List(this, Control::Listbox_3, {709, 7, 232, 328}, {QString(), QString()});
    listbox_3_->hide();

    // A new QTimer is inactive. process_check_timer_service_ wraps it, and each timeout calls the
    // process_check_tick handler when one is set.
    process_check_timer_ = new QTimer(this);
    process_check_timer_->setObjectName(QStringLiteral("process_check_timer"));
    process_check_timer_->setInterval(k_process_check_ms);
    process_check_timer_service_ = std::make_unique<Qt_Timer>(*process_check_timer_);
    connect(process_check_timer_, &QTimer::timeout, this, [this] {
        if (service_handlers_.process_check_tick) {
            service_handlers_.process_check_tick();
        }
    });
    connect(start_service_, &QPushButton::clicked, this, [this] {
        if (service_handlers_.start_service_clicked) {
            service_handlers_.start_service_clicked();
        }
    });
    // activated fires when the user picks an item, not on setCurrentIndex, so these handlers see
    // user choices only.
    connect(listen_ip_, &QComboBox::activated, this, [this](int index) {
        if (service_handlers_.listen_ip_picked) {
            service_handlers_.listen_ip_picked(index);
        }
    });
    connect(upstream_dns_, &QComboBox::activated, this, [this](int index) {
        if (service_handlers_.upstream_dns_picked) {
            service_handlers_.upstream_dns_picked(index);
        }
    });

    connect(check_, &QPushButton::clicked, this, [this] {
        if (check_handler_) {
            check_handler_();
        }
    });
    // Only a double click on a row: one on the list's empty part does nothing.
    connect(listbox_1_, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (listbox_1_double_click_handler_) {
            listbox_1_double_click_handler_();
        }
    });

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] {
        if (escape_handler_) {
            escape_handler_();
        }
    });

    // The two upper lists open the menu on a right press anywhere on them, header included.
    for (QTreeWidget* list : {listbox_1_, listbox_2_}) {
        // A press on a tree lands on its viewport or its header's viewport, not the tree widget,
        // so these four objects are filtered.
        list->viewport()->installEventFilter(this);
        list->header()->viewport()->installEventFilter(this);
    }

    // The keyboard's ways to a context menu: the menu opens at the menu button.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_Menu), QKeySequence(Qt::SHIFT | Qt::Key_F10)}) {
        auto* shortcut = new QShortcut(keys, this);
        // WindowShortcut: the keys work while any control of this window has focus.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            Open_Menu(control_button_->mapToGlobal(control_button_->rect().center()));
        });
    }

    // Hover_Flash shows the hover picture on each move and brings back the resting one after its
    // 500 ms default hold, handling events while it waits.
    hover_flash_ = std::make_unique<Hover_Flash>(
        wait, clock, [this](bool hover) { Show_Control_Button_Picture(hover); });
}

Main_Window::~Main_Window() = default;

void Main_Window::Show_Control_Button_Picture(bool hover) {
    control_button_->setPixmap(QPixmap(hover ? QStringLiteral(":/ui/control_button_hover.png")
                                             : QStringLiteral(":/ui/control_button_rest.png")));
}

void Main_Window::Connect_Active_Rules(Active_Rules_Actions& actions) {
    connect(apply_, &QPushButton::clicked, this, [&actions] { actions.Apply(); });
    connect(clean_, &QPushButton::clicked, this, [&actions] { actions.Clean(); });
    connect(hosts_list_, &QTreeWidget::itemDoubleClicked, this,
            [&actions] { actions.Delete_Selected_Rule(); });
}

// A minimised window needs showNormal; otherwise show() brings back a hidden one. Raising and
// activating follow either way.
void Main_Window::Restore() {
    if (isMinimized()) {
        showNormal();
    } else {
        show();
    }
    raise();
    activateWindow();
}

bool Main_Window::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate && !activated_once_) {
        // The flag is set before the handler runs, so it runs once even if it handles events that
        // activate the window again.
        activated_once_ = true;
        if (first_activation_) {
            first_activation_();
        }
    }
    // The close handler runs before QWidget sees the event; nothing here accepts or ignores it.
    if (event->type() == QEvent::Close && close_handler_) {
        close_handler_();
    }
    return QWidget::event(event);
}

// Readable_Color depends on the window palette, so each stored colour is worked out again when
// that palette changes.
void Main_Window::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        for (const auto& [control, rgb] : text_colors_) {
            Apply_Text_Color(control);
        }
    }
    QWidget::changeEvent(event);
}

void Main_Window::Open_Menu(const QPoint& global) {
    if (open_menu_) {
        open_menu_(global);
    }
}

void Main_Window::mousePressEvent(QMouseEvent* event) {
    // Presses on the labels and the frame come here unhandled; presses on buttons, combo
    // boxes, the picture and hosts_list do not open the menu.
    if (event->button() == Qt::RightButton) {
        // childAt gives nullptr on the bare window area, so a right press there also opens the
        // menu at the pointer.
        QWidget* child = childAt(event->position().toPoint());
        if (child == nullptr || child == remark_ || child == tips_box_ ||
            child == speedtest_tips_) {
            Open_Menu(event->globalPosition().toPoint());
            event->accept();
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

// Filters the menu button, the picture and the four list viewports. Presses on the menu button are
// consumed, while list presses go on after the menu request.
bool Main_Window::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(event);
        const bool on_list = watched == listbox_1_->viewport() ||
                             watched == listbox_2_->viewport() ||
                             watched == listbox_1_->header()->viewport() ||
                             watched == listbox_2_->header()->viewport();
        if (watched == control_button_ &&
            (press->button() == Qt::LeftButton || press->button() == Qt::RightButton)) {
            Open_Menu(press->globalPosition().toPoint());
            return true;
        }
        if (on_list && press->button() == Qt::RightButton) {
            // The list still selects the row under the pointer.
            Open_Menu(press->globalPosition().toPoint());
            return false;
        }
    }
    // The first move of a hover waits inside On_Mouse_Move until the hold ends; moves during that
    // wait return at once. Both then reach QWidget::eventFilter.
    if (watched == control_button_ && event->type() == QEvent::MouseMove) {
        hover_flash_->On_Mouse_Move();
    } else if (watched == img_1_ && event->type() == QEvent::MouseButtonRelease &&
               static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // An empty click address does nothing.
        if (!state_.banner_ad.click_url.empty()) {
            opener_.Open(state_.banner_ad.click_url);
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Maps each control to its widget. Any value not listed gives nullptr, which each caller checks or
// passes through qobject_cast.
QWidget* Main_Window::Widget_Of(Control control) const {
    switch (control) {
        case Control::Listbox_1:
            return listbox_1_;
        case Control::Listbox_2:
            return listbox_2_;
        case Control::Listbox_3:
            return listbox_3_;
        case Control::hosts_list:
            return hosts_list_;
        case Control::IMG_1:
            return img_1_;
        case Control::Speedtest_Tips_Label:
            return speedtest_tips_;
        case Control::LISTEN_IP:
            return listen_ip_;
        case Control::UPSTREAM_DNS:
            return upstream_dns_;
        case Control::Remark:
            return remark_;
        case Control::Tips_box:
            return tips_box_;
        case Control::Check:
            return check_;
        case Control::Apply:
            return apply_;
        case Control::Clean:
            return clean_;
        case Control::Start_Service:
            return start_service_;
        case Control::Blog:
            return blog_;
        case Control::Progress_Bar:
            return progress_;
        case Control::Control_button:
            return control_button_;
    }
    return nullptr;
}

QTreeWidget* Main_Window::List_Of(Control control) const {
    return qobject_cast<QTreeWidget*>(Widget_Of(control));
}

void Main_Window::Set_Window_Caption(const std::string& text) {
    setWindowTitle(To_Qt_Text(text));
}

// Stores the height including the frame, as callers use it; the widget's own fixed height is that
// minus k_frame_height. Window_Height returns the stored value.
void Main_Window::Set_Window_Height(int height) {
    window_height_ = height;
    setFixedHeight(height - k_frame_height);
}

int Main_Window::Window_Height() const {
    return window_height_;
}

void Main_Window::Set_Window_Enabled(bool enabled) {
    setEnabled(enabled);
}

bool Main_Window::Is_Window_Enabled() const {
    return isEnabled();
}

void Main_Window::Set_Enabled(Control control, bool enabled) {
    if (QWidget* widget = Widget_Of(control)) {
        widget->setEnabled(enabled);
    }
}

// Buttons and labels give their text and a group box its title; lists, combo boxes and other
// widgets give the empty text.
std::string Main_Window::Text(Control control) const {
    QWidget* widget = Widget_Of(control);
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        return From_Qt_Text(button->text());
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        return From_Qt_Text(label->text());
    }
    if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        return From_Qt_Text(group->title());
    }
    return {};
}

void Main_Window::Set_Text_Color(Control control, std::optional<std::uint32_t> rgb) {
    if (Widget_Of(control) != nullptr) {
        // Remembered per control so a later palette change can apply it again; nullopt is stored
        // too and stands for the inherited colour.
        text_colors_[control] = rgb;
        Apply_Text_Color(control);
    }
}

void Main_Window::Apply_Text_Color(Control control) {
    QWidget* widget = Widget_Of(control);
    // Only controls already stored here reach this function, so the lookup finds an existing
    // entry.
    const std::optional<std::uint32_t> rgb = text_colors_[control];
    // A palette with nothing set inherits every colour, the text colour included.
    QPalette wished;
    if (rgb.has_value()) {
        // The window's own palette: the controls inherit it, and it is already the new one when
        // a change of it arrives here (the controls follow it after).
        const QPalette around = this->palette();
        wished.setColor(
            QPalette::WindowText,
            Readable_Color(QColor::fromRgb(static_cast<QRgb>(*rgb)), around.color(QPalette::Window),
                           around.color(QPalette::WindowText)));
    }
    // An empty palette clears the widget's own colours, so nullopt brings back the inherited text
    // colour.
    widget->setPalette(wished);
}

void Main_Window::Clear_Rows(Control list) {
    if (QTreeWidget* tree = List_Of(list)) {
        tree->clear();
    }
}

// The list operations do nothing, or give 0, the empty text or -1, when the control is not a tree
// or the row has no item.
int Main_Window::Row_Count(Control list) const {
    QTreeWidget* tree = List_Of(list);
    return tree ? tree->topLevelItemCount() : 0;
}

std::string Main_Window::Cell(Control list, int row, int column) const {
    QTreeWidget* tree = List_Of(list);
    QTreeWidgetItem* item = tree ? tree->topLevelItem(row) : nullptr;
    return item ? From_Qt_Text(item->text(column)) : std::string();
}

void Main_Window::Remove_Row(Control list, int row) {
    if (QTreeWidget* tree = List_Of(list)) {
        // takeTopLevelItem gives nullptr for a row out of range, and deleting nullptr does
        // nothing.
        delete tree->takeTopLevelItem(row);
    }
}

// The first selected row from the top, or -1 when none is.
int Main_Window::Selected_Row(Control list) const {
    QTreeWidget* tree = List_Of(list);
    if (tree == nullptr) {
        return -1;
    }
    for (int row = 0; row < tree->topLevelItemCount(); ++row) {
        if (tree->topLevelItem(row)->isSelected()) {
            return row;
        }
    }
    return -1;
}

bool Main_Window::Is_Row_Selected(Control list, int row) const {
    QTreeWidget* tree = List_Of(list);
    QTreeWidgetItem* item = tree ? tree->topLevelItem(row) : nullptr;
    return item != nullptr && item->isSelected();
}

void Main_Window::Set_Row_Selected(Control list, int row, bool selected) {
    QTreeWidget* tree = List_Of(list);
    if (QTreeWidgetItem* item = tree ? tree->topLevelItem(row) : nullptr) {
        item->setSelected(selected);
        if (selected) {
            // NoUpdate moves the current row to this one without touching the selection just set;
            // deselecting leaves the current row where it was.
            tree->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
        }
    }
}

// Sorts rows by one column's text with `less`, which must be a strict weak order. The sort is
// stable: keys "50", "10", "50" under a numeric less give "10", the first "50", then the second.
void Main_Window::Sort_Rows(
    Control list, int column,
    const std::function<bool(const std::string&, const std::string&)>& less) {
    QTreeWidget* tree = List_Of(list);
    if (tree == nullptr) {
        return;
    }
    struct Keyed {
        std::string key;
        QTreeWidgetItem* item;
    };
    std::vector<Keyed> rows;
    rows.reserve(static_cast<std::size_t>(tree->topLevelItemCount()));
    std::vector<QTreeWidgetItem*> selected;
    // Every row is taken out, and the ones selected at that moment are noted.
    while (tree->topLevelItemCount() > 0) {
        QTreeWidgetItem* item = tree->takeTopLevelItem(0);
        if (item->isSelected()) {
            selected.push_back(item);
        }
        rows.push_back({From_Qt_Text(item->text(column)), item});
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const Keyed& a, const Keyed& b) { return less(a.key, b.key); });
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    for (const Keyed& row : rows) {
        items.push_back(row.item);
    }
    tree->addTopLevelItems(items);
    // The noted rows are selected again once every row is back in the list.
    for (QTreeWidgetItem* item : selected) {
        item->setSelected(true);
    }
}

void Main_Window::Clear_Items(Control combo) {
    if (auto* box = qobject_cast<QComboBox*>(Widget_Of(combo))) {
        box->clear();
    }
}

int Main_Window::Item_Count(Control combo) const {
    auto* box = qobject_cast<QComboBox*>(Widget_Of(combo));
    return box ? box->count() : 0;
}

std::string Main_Window::Item_Text(Control combo, int index) const {
    auto* box = qobject_cast<QComboBox*>(Widget_Of(combo));
    return box && index >= 0 && index < box->count() ? From_Qt_Text(box->itemText(index))
                                                     : std::string();
}

int Main_Window::Current_Index(Control combo) const {
    auto* box = qobject_cast<QComboBox*>(Widget_Of(combo));
    return box ? box->currentIndex() : -1;
}

// An index outside the items becomes -1, meaning no current item, so the placeholder shows.
void Main_Window::Set_Current_Index(Control combo, int index) {
    if (auto* box = qobject_cast<QComboBox*>(Widget_Of(combo))) {
        box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
    }
}

// Range before value, so a value above the old maximum is not cut to it. A maximum of 0 gives the
// range 0 to 0, which QProgressBar shows as busy.
void Main_Window::Set_Progress(int value, int maximum) {
    progress_->setRange(0, maximum);
    progress_->setValue(value);
}

std::string Main_Window::Window_Caption_Text() const {
    return From_Qt_Text(windowTitle());
}

void Main_Window::Bring_To_Front() {
    raise();
    activateWindow();
}

void Main_Window::Set_Text(Control control, const std::string& text) {
    QWidget* widget = Widget_Of(control);
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        button->setText(To_Qt_Text(text));
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(To_Qt_Text(text));
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        group->setTitle(To_Qt_Text(text));
    }
}

void Main_Window::Set_Column_Title(Control list, int column, const std::string& text) {
    if (QTreeWidget* tree = List_Of(list); tree && column >= 0 && column < tree->columnCount()) {
        tree->headerItem()->setText(column, To_Qt_Text(text));
    }
}

// Appends a row with `text` in column 0 and returns its index, the previous row count. Set_Cell
// fills the other cells and adds tooltips, which this does not.
int Main_Window::Add_Row(Control list, const std::string& text) {
    QTreeWidget* tree = List_Of(list);
    if (tree == nullptr) {
        return -1;
    }
    auto* item = new QTreeWidgetItem(tree);
    item->setText(0, To_Qt_Text(text));
    return tree->indexOfTopLevelItem(item);
}

void Main_Window::Set_Cell(Control list, int row, int column, const std::string& text) {
    QTreeWidget* tree = List_Of(list);
    // A column outside the list, or a row with no item, changes nothing.
    if (tree == nullptr || column < 0 || column >= tree->columnCount()) {
        return;
    }
    if (QTreeWidgetItem* item = tree->topLevelItem(row)) {
        item->setText(column, To_Qt_Text(text));
        // A cell too narrow for its text shows the whole of it on hover.
        item->setToolTip(column, To_Qt_Text(text));
    }
}

void Main_Window::Add_Item(Control combo, const std::string& text) {
    if (auto* box = qobject_cast<QComboBox*>(Widget_Of(combo))) {
        // The first item added to the listen list also becomes its placeholder, so with no current
        // item that text shows greyed.
        if (box == listen_ip_ && box->count() == 0) {
            box->setPlaceholderText(To_Qt_Text(text));  // the prompt
        }
        box->addItem(To_Qt_Text(text));
    }
}

void Main_Window::Set_Visible(Control control, bool visible) {
    // The country names are never shown, whatever anyone asks.
    if (QWidget* widget = Widget_Of(control); widget && control != Control::Listbox_3) {
        widget->setVisible(visible);
    }
}

// Decodes the bytes in any format QPixmap reads. Returns false when the control is not a label or
// the bytes do not decode; the label then keeps its old picture.
bool Main_Window::Set_Picture(Control control, const std::vector<std::uint8_t>& image) {
    auto* label = qobject_cast<QLabel*>(Widget_Of(control));
    QPixmap picture;
    if (label == nullptr || !picture.loadFromData(image.data(), static_cast<uint>(image.size()))) {
        return false;
    }
    label->setPixmap(picture);
    return true;
}

// Converts each push button of the window that has an icon; repeated calls leave converted buttons
// alone.
void Main_Window::Apply_Icon_Buttons() {
    velkor::Apply_Icon_Buttons(this);
}

}  // namespace velkor
