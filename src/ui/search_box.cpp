// The search window's form, texts, list, keyword search and choice.
#include "ui/search_box.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>
#include <vector>

#include "catalogue/rule_catalogue.h"
#include "catalogue/rule_search.h"
#include "text/interface_language.h"
#include "text/text_rules.h"
#include "ui/icon_button.h"
#include "ui/interface_font.h"
#include "ui/main_window.h"
#include "ui/qt_text.h"

namespace velkor {
namespace {

// Column order of the list; the last three columns are hidden and only carry data for the search
// and the choice.
enum Column { k_column_name = 0, k_column_group, k_column_id, k_column_key, k_column_extra };

// A button on the top row at `x`, 104 by 32 pixels, with a 16-pixel icon from the resource path
// `icon`; its caption is set later by language.
QPushButton* Form_Button(QWidget* parent, const char* name, int x, const char* icon) {
    auto* button = new QPushButton(QIcon(QString::fromLatin1(icon)), QString(), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(x, 8, 104, 32);
    button->setIconSize(QSize(16, 16));
    return button;
}

}  // namespace

// A top-level window (null parent) of fixed size; k_width and k_height include the frame, so the
// main window's frame measures are taken off. The list stays empty until Fill().
Search_Box::Search_Box(App_State& state, Wait_Service& wait, Hooks hooks)
    : QWidget(nullptr), state_(state), wait_(wait), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("Search_box"));
    // With this attribute, the close() calls in Choose_Selected and Return destroy the object, so
    // nothing of it may be touched after them.
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(Interface_Font());
    setFixedSize(k_width - Main_Window::k_frame_width, k_height - Main_Window::k_frame_height);

    search_text_ = new QLineEdit(this);
    search_text_->setObjectName(QStringLiteral("Search_text"));
    search_text_->setGeometry(9, 8, 320, 31);
    search_ = Form_Button(this, "Search", 344, ":/ui/menu_search.ico");
    return_ = Form_Button(this, "Return", 464, ":/ui/menu_exit.ico");

    listbox_1_ = new QTreeWidget(this);
    listbox_1_->setObjectName(QStringLiteral("Listbox_1"));
    listbox_1_->setGeometry(8, 48, 568, 320);
    listbox_1_->setRootIsDecorated(false);
    listbox_1_->setUniformRowHeights(true);
    listbox_1_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    listbox_1_->setSelectionBehavior(QAbstractItemView::SelectRows);
    listbox_1_->setColumnCount(5);
    // Only the three hidden columns keep these labels; both language branches below overwrite the
    // name and group captions.
    listbox_1_->setHeaderLabels({QStringLiteral("规则名称"), QStringLiteral("所属类目"),
                                 QStringLiteral("ID"), QStringLiteral("num"),
                                 QStringLiteral("remarks")});
    listbox_1_->header()->setStretchLastSection(false);
    listbox_1_->setColumnWidth(k_column_name, 300);
    listbox_1_->setColumnWidth(k_column_group, 240);
    // The id, the sort key and the extra search text are carried but never shown.
    for (int column : {k_column_id, k_column_key, k_column_extra}) {
        listbox_1_->setColumnWidth(column, 0);
        listbox_1_->setColumnHidden(column, true);
    }

    Apply_Icon_Buttons(this);
    // Only the English code gets English texts; every other language code gets the Chinese ones.
    if (state_.language_code == k_language_english) {
        setWindowTitle(QStringLiteral(
            "Velkor Hosts Editor - Search - Please enter the keywords and click the search "
            "button"));
        search_->setText(QStringLiteral("Search"));
        return_->setText(QStringLiteral("Return"));
        listbox_1_->headerItem()->setText(
            k_column_name, QStringLiteral("Rules name - Double-click to select a rule"));
        listbox_1_->headerItem()->setText(k_column_group, QStringLiteral("Rules Group"));
    } else {
        setWindowTitle(QStringLiteral("Velkor Hosts Editor - 搜索 - 请输入关键词并点击搜索按钮"));
        search_->setText(QStringLiteral("搜索"));
        return_->setText(QStringLiteral("返回"));
        listbox_1_->headerItem()->setText(k_column_name,
                                          QStringLiteral("规则名称 - 双击选择规则!"));
        listbox_1_->headerItem()->setText(k_column_group, QStringLiteral("所属类别"));
    }

    connect(search_, &QPushButton::clicked, this, &Search_Box::Search);
    connect(search_text_, &QLineEdit::returnPressed, this, &Search_Box::Search);
    connect(return_, &QPushButton::clicked, this, &Search_Box::Return);
    // A double-click chooses the topmost selected row, which Choose_Selected finds by scanning,
    // and not necessarily the row that was clicked.
    connect(listbox_1_, &QTreeWidget::itemDoubleClicked, this, &Search_Box::Choose_Selected);
}

Search_Box::~Search_Box() = default;

// Appends one row per rule and never clears the list, so each call adds every rule again. The
// sort-key column stays empty until the first Search.
void Search_Box::Fill() {
    Search_Rows found =
        Rule_Search_Rows(state_.catalogue, state_.language_code == k_language_english);
    QList<QTreeWidgetItem*> items;
    for (const Search_Row& row : found.rows) {
        auto* item = new QTreeWidgetItem;
        item->setText(k_column_name, To_Qt_Text(row.name));
        item->setText(k_column_group, To_Qt_Text(row.group));
        item->setText(k_column_id, To_Qt_Text(row.id));
        item->setText(k_column_extra, To_Qt_Text(row.extra));
        items.push_back(item);
    }
    listbox_1_->addTopLevelItems(items);
}

void Search_Box::Search() {
    wait_.Process_Events();
    const std::string keyword = From_Qt_Text(search_text_->text());
    const int count = listbox_1_->topLevelItemCount();
    // With an empty keyword the selection is cleared, and every row gets the same "other" key
    // below, so the sort keeps the present order.
    if (keyword.empty()) {
        listbox_1_->clearSelection();
    }
    std::vector<QTreeWidgetItem*> items;
    items.reserve(static_cast<std::size_t>(count));
    for (int row = 0; row < count; ++row) {
        QTreeWidgetItem* item = listbox_1_->topLevelItem(row);
        // Every row starts with the "other" key; only matching rows have it overwritten with the
        // match key.
        item->setText(k_column_key,
                      QString::fromLatin1(k_search_other_key.data(), k_search_other_key.size()));
        if (!keyword.empty()) {
            // Matched on name, group and extra text; the third field is left empty.
            Search_Row texts{From_Qt_Text(item->text(k_column_name)),
                             From_Qt_Text(item->text(k_column_group)), std::string(),
                             From_Qt_Text(item->text(k_column_extra))};
            item->setSelected(false);
            if (Matches_Keyword(texts, keyword)) {
                item->setSelected(true);
                item->setText(k_column_key, QString::fromLatin1(k_search_match_key.data(),
                                                                k_search_match_key.size()));
            }
        }
        items.push_back(item);
    }

    // Matches ("1") before the rest ("999"); the selection moves with the rows.
    std::vector<QTreeWidgetItem*> selected;
    // The selection is recorded before the rows are taken out, because removing a row from the
    // tree ends its selection.
    for (QTreeWidgetItem* item : items) {
        if (item->isSelected()) {
            selected.push_back(item);
        }
    }
    // A stable sort keeps each group's former order; for example, keys 999, 1, 999, 1 put the
    // second and fourth rows first, in that order.
    std::stable_sort(items.begin(), items.end(), [](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        return Compare_Delay(a->text(k_column_key).toStdString(),
                             b->text(k_column_key).toStdString()) < 0;
    });
    // takeTopLevelItem removes an item without deleting it, so the same items are added back in
    // sorted order.
    while (listbox_1_->topLevelItemCount() > 0) {
        listbox_1_->takeTopLevelItem(0);
    }
    listbox_1_->addTopLevelItems(QList<QTreeWidgetItem*>(items.begin(), items.end()));
    for (QTreeWidgetItem* item : selected) {
        item->setSelected(true);
    }
    // The first selected row is now the topmost match, so the view scrolls to the start of the
    // results.
    if (!selected.empty()) {
        listbox_1_->scrollToItem(selected.front());
    }
}

// Uses the first selected row in list order; without one the id is empty and nothing happens.
void Search_Box::Choose_Selected() {
    QTreeWidgetItem* chosen = nullptr;
    for (int row = 0; row < listbox_1_->topLevelItemCount() && chosen == nullptr; ++row) {
        if (listbox_1_->topLevelItem(row)->isSelected()) {
            chosen = listbox_1_->topLevelItem(row);
        }
    }
    const std::string id = chosen ? From_Qt_Text(chosen->text(k_column_id)) : std::string();
    // An id of "0" counts as no rule, the same as an empty one.
    if (id.empty() || id == "0") {
        return;
    }
    // The main window shows before this one hides, so the tool always has a visible window.
    Show_Main_Window();
    // The choose hook runs while this window is already hidden and the main window shows.
    hide();
    if (hooks_.choose) {
        hooks_.choose(Id_Number(id));
    }
    // Deletes the window; closeEvent calls show_main_window once more, so that hook must tolerate
    // repeated calls.
    close();
}

// The same path as a choice, without the choose hook.
void Search_Box::Return() {
    Show_Main_Window();
    hide();
    close();
}

void Search_Box::Show_Main_Window() {
    if (hooks_.show_main_window) {
        hooks_.show_main_window();
    }
}

// Runs for every close: by the title bar, by Return and after a choice.
void Search_Box::closeEvent(QCloseEvent* event) {
    // Shown before this window goes, so the tool never stands without a visible window.
    Show_Main_Window();
    QWidget::closeEvent(event);
}

}  // namespace velkor
