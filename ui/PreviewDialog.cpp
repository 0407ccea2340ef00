// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/PreviewDialog.h"

#include "platform/FileSystem.h"
#include "platform/QtText.h"
#include "ui/ScreenFit.h"
#include "ui/SizeText.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>

namespace ui {
namespace {

using commands::PreviewItem;
using platform::toQString;

// On the action column: the index of the row's item; none on a kept file's row.
constexpr int kItemRole = Qt::UserRole;
// On the size column: the bytes, which the column sorts by.
constexpr int kBytesRole = Qt::UserRole + 1;

// Shows planned deletions and moves as a list with check boxes and reports which of them stayed
// ticked. The constructor builds the rows, grouping duplicates under the file that is kept, then
// counts totals for each way of handling and connects the change signal. From then on a tick, from
// the mouse, Space or a button, arrives in rowChanged(), which updates counted_ and totals_ by the
// difference, and refreshHeading() writes the sums. Rows refer to their items by index, so items_
// must keep its order while the dialog exists.
constexpr QSize kPreferredSize{900, 480};
// A limit in pixels for the starting width; setColumnWidths() lets shorter paths take less.
constexpr int kWidestPathColumn = 480;

// A row that sorts its size column by the bytes and every other column by its text, rows of the
// same key by their path.
class PreviewRow final : public QTreeWidgetItem {
public:
    PreviewRow() = default;

    bool operator<(const QTreeWidgetItem& other) const override {
        // A row outside a tree has no sort column, so it compares by column 0.
        const int column = treeWidget() != nullptr ? treeWidget()->sortColumn() : 0;
        if (column == PreviewDialog::kSizeColumn) {
            // Compared as numbers because text order misleads: 900 bytes come before 2048, while
            // the string "900" sorts after "2048".
            const qulonglong mine = data(column, kBytesRole).toULongLong();
            const qulonglong theirs = other.data(column, kBytesRole).toULongLong();
            if (mine != theirs) {
                return mine < theirs;
            }
        } else if (const int order = text(column).compare(other.text(column)); order != 0) {
            return order < 0;
        }
        return text(PreviewDialog::kPathColumn) < other.text(PreviewDialog::kPathColumn);
    }
};

// The list, whose Space ticks or unticks all selected rows at once instead of the current one.
class PreviewList final : public QTreeWidget {
public:
    PreviewList(std::function<void()> spacePressed, QWidget* parent)
        : QTreeWidget(parent), spacePressed_(std::move(spacePressed)) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Space together with a modifier such as Ctrl still goes to the tree's own handling.
        if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
            spacePressed_();
            event->accept();
            return;
        }
        QTreeWidget::keyPressEvent(event);
    }

private:
    std::function<void()> spacePressed_;
};

// The move is tested first, so intoTrash matters for deletions alone, as in wayOf(). A new text
// here also belongs in the names measured by setColumnWidths(), or the column may start too narrow
// for it.
QString actionText(const PreviewItem& item) {
    if (item.action == PreviewItem::Action::Move) {
        return toQString(u"移動");
    }
    return toQString(item.intoTrash ? u"ゴミ箱へ" : u"削除");
}

// Why a deletion that repeats no file and is no folder was chosen: what its command looks for.
std::u16string deletionReasonOf(core::CommandId command) {
    switch (command) {
    case core::CommandId::EM:
    case core::CommandId::TR:
        return u"サムネイルキャッシュ"; // the only files these commands delete
    case core::CommandId::FF:
        return u"同じ名前のフォルダがある";
    case core::CommandId::EX:
        return u"登録されていない拡張子";
    case core::CommandId::BL:
        return u"ブラックリストの名前を含む";
    case core::CommandId::SZ:
        return u"指定したサイズの条件に合う";
    case core::CommandId::PK:
        return u"指定した日数より前に更新";
    case core::CommandId::WF:
    case core::CommandId::SW:
        // These commands have no phrase of their own and fall through to the command name, as does
        // a value outside the listed cases. With no default label, compilers can warn when a new
        // command is not handled.
        break;
    }
    return std::u16string(core::CommandName(static_cast<std::int32_t>(command)));
}

// The order of the tests decides: a destination outranks the rest, and a kept file outranks the
// folder text. The command's own reason is the last resort.
QString reasonOf(const PreviewItem& item) {
    if (item.action == PreviewItem::Action::Move) {
        return toQString(u"移動先：" + item.destination);
    }
    if (!item.kept.empty()) {
        return toQString(u"同じ内容：" + item.kept);
    }
    if (item.folder) {
        return toQString(item.command == core::CommandId::TR ? u"移動で空になるフォルダ"
                                                             : u"空のフォルダ");
    }
    return toQString(deletionReasonOf(item.command));
}

// Whether an item is a duplicate listed under the file that stays.
bool isDuplicate(const PreviewItem& item) {
    // An item to be moved stays at the top level even when its kept path is filled.
    return item.action == PreviewItem::Action::Delete && !item.kept.empty();
}

void setSize(QTreeWidgetItem& row, std::uint64_t bytes, bool folder) {
    // Stored as qulonglong, the type the row comparison reads back. A folder shows no size text
    // but still sorts by this number.
    row.setData(PreviewDialog::kSizeColumn, kBytesRole, QVariant::fromValue<qulonglong>(bytes));
    row.setText(PreviewDialog::kSizeColumn, folder ? QString() : toQString(ReadableSize(bytes)));
    row.setToolTip(PreviewDialog::kSizeColumn,
                   folder ? toQString(u"フォルダ") : toQString(ExactSize(bytes)));
    row.setTextAlignment(PreviewDialog::kSizeColumn, Qt::AlignRight | Qt::AlignVCenter);
}

void setTextWithTip(QTreeWidgetItem& row, int column, const QString& text) {
    row.setText(column, text);
    row.setToolTip(column, text);
}

QTreeWidgetItem* itemRow(const PreviewItem& item, std::size_t index) {
    // The row has no owner until the caller adds it to a group or to the tree.
    auto* row = new PreviewRow();
    row->setText(PreviewDialog::kActionColumn, actionText(item));
    // The index leads from a row back to its item whatever order the list is sorted in.
    row->setData(PreviewDialog::kActionColumn, kItemRole, static_cast<qulonglong>(index));
    setTextWithTip(*row, PreviewDialog::kPathColumn, toQString(item.path));
    setSize(*row, item.size, item.folder);
    setTextWithTip(*row, PreviewDialog::kReasonColumn, reasonOf(item));
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    // Rows start ticked, which must agree with the constructor's initial 1 in counted_ and with
    // its totals.
    row->setCheckState(PreviewDialog::kActionColumn, Qt::Checked);
    return row;
}

// The row of a file that stays, over its duplicates: its box ticks or unticks all of them, and
// its size (計) is what they take together.
void describeKeptRow(QTreeWidgetItem& row, std::u16string_view kept, std::uint64_t bytes) {
    row.setText(PreviewDialog::kActionColumn, toQString(u"残す"));
    setTextWithTip(row, PreviewDialog::kPathColumn, toQString(kept));
    setSize(row, bytes, false);
    // Replaces the text and tooltip that setSize() has just written, so these lines have to follow
    // that call; the sort value it stored stays.
    row.setText(PreviewDialog::kSizeColumn, toQString(u"計 " + ReadableSize(bytes)));
    row.setToolTip(PreviewDialog::kSizeColumn,
                   toQString(u"同じ内容の" +
                             GroupedCount(static_cast<std::uint64_t>(row.childCount())) +
                             u"件の合計：" + ExactSize(bytes)));
    setTextWithTip(row, PreviewDialog::kReasonColumn,
                   toQString(u"このファイルは残ります（同じ内容のファイル " +
                             GroupedCount(static_cast<std::uint64_t>(row.childCount())) + u"件）"));
    QFont font = row.font(PreviewDialog::kPathColumn);
    font.setBold(true);
    row.setFont(PreviewDialog::kPathColumn, font);
    // With auto-tristate the box has no state of its own: Qt derives it from the children, partly
    // checked when they differ, and setting it passes the state down to them.
    row.setFlags(row.flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
}

std::u16string headingLine(std::u16string_view way, std::uint64_t count, std::uint64_t bytes) {
    return GroupedCount(count) + u"件　" + ReadableSize(bytes) + u" " + std::u16string(way);
}

} // namespace

// The result indexes totals_, and kWays in refreshHeading() has to list its texts in the order of
// these values.
PreviewDialog::Way PreviewDialog::wayOf(const PreviewItem& item) {
    if (item.action == PreviewItem::Action::Move) {
        return kMove;
    }
    return item.intoTrash ? kTrash : kDelete;
}

PreviewDialog::PreviewDialog(const std::vector<PreviewItem>& items, QWidget* parent)
    : QDialog(parent), items_(items), counted_(items.size(), 1), heading_(new QLabel(this)),
      list_(new PreviewList([this] { spacePressed(); }, this)) {
    setObjectName(QStringLiteral("previewDialog"));
    setWindowTitle(toQString(u"実行前に確認"));
    auto* layout = new QVBoxLayout(this);
    heading_->setObjectName(QStringLiteral("previewHeading"));
    QFont bold = heading_->font();
    bold.setBold(true);
    heading_->setFont(bold);
    // Plain text keeps the line breaks that refreshHeading() puts between its lines.
    heading_->setTextFormat(Qt::PlainText);
    layout->addWidget(heading_);
    auto* explanation = new QLabel(
        toQString(u"次の項目を削除または移動します。チェックを外した項目はそのまま残ります。"),
        this);
    explanation->setWordWrap(true);
    layout->addWidget(explanation);
    fillList();
    layout->addWidget(list_, 1);

    auto* bottom = new QHBoxLayout();
    auto* tickAll = new QPushButton(toQString(u"すべてチェック(&A)"), this);
    tickAll->setObjectName(QStringLiteral("previewTickAll"));
    // Push buttons in a dialog are auto-default, so Enter could press this one; switched off, it
    // leaves Enter to the button box.
    tickAll->setAutoDefault(false);
    connect(tickAll, &QPushButton::clicked, this, [this] { TickAll(true); });
    auto* untickAll = new QPushButton(toQString(u"すべて外す(&N)"), this);
    untickAll->setObjectName(QStringLiteral("previewUntickAll"));
    untickAll->setAutoDefault(false);
    connect(untickAll, &QPushButton::clicked, this, [this] { TickAll(false); });
    bottom->addWidget(tickAll);
    bottom->addWidget(untickAll);
    bottom->addStretch(1);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(toQString(u"実行(&E)"), QDialogButtonBox::AcceptRole);
    buttons->addButton(toQString(u"キャンセル"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    bottom->addWidget(buttons);
    layout->addLayout(bottom);

    // Starting values for the running totals: two items of 100 and 50 bytes bound for the trash
    // give listed 2, ticked 2 and tickedBytes 150. Later only the ticked figures change.
    for (const PreviewItem& item : items_) {
        Total& total = totals_[wayOf(item)];
        ++total.listed;
        ++total.ticked;
        total.tickedBytes += item.size;
    }
    refreshHeading();
    // Connected once rows and totals agree, because rowChanged() adds and subtracts differences
    // and never recounts.
    connect(list_, &QTreeWidget::itemChanged, this, &PreviewDialog::rowChanged);
    FitIntoScreen(*this, kPreferredSize);
}

void PreviewDialog::fillList() {
    list_->setObjectName(QStringLiteral("previewList"));
    list_->setColumnCount(kColumnCount);
    list_->setHeaderLabels(
        {toQString(u"処理"), toQString(u"パス"), toQString(u"サイズ"), toQString(u"理由")});
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setUniformRowHeights(true);
    QList<QTreeWidgetItem*> topRows;
    // Each file that stays, with its duplicates and the bytes they take.
    std::map<std::u16string, std::pair<QTreeWidgetItem*, std::uint64_t>> kept;
    for (std::size_t index = 0; index < items_.size(); ++index) {
        const PreviewItem& item = items_[index];
        QTreeWidgetItem* row = itemRow(item, index);
        if (!isDuplicate(item)) {
            topRows.push_back(row);
            continue;
        }
        // The first duplicate of a file creates an entry with a null row and 0 bytes, and later
        // ones find it. Three duplicates of 10 bytes under one kept path give one group row with
        // three children and 30 bytes.
        auto& [group, bytes] = kept[item.kept];
        if (group == nullptr) {
            group = new PreviewRow();
            topRows.push_back(group);
        }
        group->addChild(row);
        bytes += item.size;
    }
    // Waits until the grouping is finished, since describeKeptRow() takes its count from the
    // children present.
    for (const auto& [path, group] : kept) {
        describeKeptRow(*group.first, path, group.second);
    }
    // Added in one go while sorting is still off, so the list is not sorted again for single rows;
    // expandAll() needs them in the tree.
    list_->addTopLevelItems(topRows);
    list_->expandAll();
    list_->setRootIsDecorated(!kept.empty());
    list_->sortByColumn(kPathColumn, Qt::AscendingOrder);
    list_->setSortingEnabled(true);
    QHeaderView* header = list_->header();
    header->setStretchLastSection(true);
    setColumnWidths(!kept.empty());
    if (list_->topLevelItemCount() > 0) {
        // Chosen after sorting, so it is the first row in path order, and the keyboard has a row
        // to start from.
        list_->setCurrentItem(list_->topLevelItem(0));
    }
}

// The widths are measured on the texts themselves: the view measures only the rows it shows,
// and before it is shown, none.
void PreviewDialog::setColumnWidths(bool grouped) {
    const QFontMetrics metrics = list_->fontMetrics();
    QFont bold = list_->font();
    bold.setBold(true);
    const QFontMetrics boldMetrics(bold);
    const int margins = 2 * list_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 8;
    // A member row lies one level in, below a kept file's row.
    const int indent = list_->indentation() * (grouped ? 2 : 1);
    const int box = list_->style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                    list_->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
    int action = 0;
    for (const std::u16string_view name : {u"ゴミ箱へ", u"削除", u"移動", u"残す"}) {
        action = std::max(action, metrics.horizontalAdvance(toQString(name)));
    }
    list_->setColumnWidth(kActionColumn, indent + box + action + margins);
    int path = 0;
    for (const PreviewItem& item : items_) {
        // Kept paths are drawn bold and so run wider; they are measured with the bold font.
        path =
            std::max({path, metrics.horizontalAdvance(toQString(item.path)),
                      isDuplicate(item) ? boldMetrics.horizontalAdvance(toQString(item.kept)) : 0});
    }
    // A widest path of 600 pixels still gives a column of 480; the tooltip shows the full text.
    list_->setColumnWidth(kPathColumn, std::min(path + margins, kWidestPathColumn));
    // Measured on a sample text instead of the items, so the width does not depend on the sizes
    // listed.
    list_->setColumnWidth(kSizeColumn,
                          metrics.horizontalAdvance(toQString(u"計 1,023 MB")) + margins);
}

const PreviewItem* PreviewDialog::itemOf(const QTreeWidgetItem& row) const {
    const QVariant index = row.data(kActionColumn, kItemRole);
    // Kept files' rows carry no index and yield null, which callers must expect. Otherwise the
    // pointer leads into items_ itself, and rowChanged() relies on that to compute the index.
    if (!index.isValid()) {
        return nullptr;
    }
    return &items_[static_cast<std::size_t>(index.toULongLong())];
}

// Reads counted_ rather than the rows, so sorting and grouping play no part. Paths go in without
// trailing separators, so a lookup needs the same trimming; items whose trimmed paths are equal
// become one entry.
core::CCmnFunc::ItemSet PreviewDialog::Ticked() const {
    core::CCmnFunc::ItemSet ticked;
    for (std::size_t index = 0; index < items_.size(); ++index) {
        if (counted_[index] != 0) {
            ticked.insert(
                std::u16string(platform::trimmedOfTrailingSeparators(items_[index].path)));
        }
    }
    return ticked;
}

QString PreviewDialog::Heading() const { return heading_->text(); }

// While inStep_ is set, rowChanged() updates the totals but leaves the heading alone, so a change
// to many rows writes it once at the end. Calls must not be nested, as the inner one would clear
// the flag early.
template <class Change> void PreviewDialog::inOneStep(Change change) {
    inStep_ = true;
    change();
    inStep_ = false;
    refreshHeading();
}

void PreviewDialog::TickAll(bool ticked) {
    inOneStep([&] {
        // Walking the top level is enough, because a kept file's row hands its state to its
        // duplicates.
        for (int row = 0; row < list_->topLevelItemCount(); ++row) {
            list_->topLevelItem(row)->setCheckState(kActionColumn,
                                                    ticked ? Qt::Checked : Qt::Unchecked);
        }
    });
}

void PreviewDialog::ToggleRows(const QList<QTreeWidgetItem*>& rows) {
    // Decided before any row changes: if two of three rows are ticked, all three end up ticked,
    // and the next press unticks them. A partly ticked group counts as not ticked. An empty list
    // changes nothing.
    const bool allTicked = std::all_of(rows.begin(), rows.end(), [](const QTreeWidgetItem* row) {
        return row->checkState(kActionColumn) == Qt::Checked;
    });
    inOneStep([&] {
        for (QTreeWidgetItem* row : rows) {
            row->setCheckState(kActionColumn, allTicked ? Qt::Unchecked : Qt::Checked);
        }
    });
}

void PreviewDialog::spacePressed() {
    QList<QTreeWidgetItem*> rows = list_->selectedItems();
    // The current row stands in when nothing is selected, so Space still acts on the row with the
    // keyboard focus.
    if (rows.isEmpty() && list_->currentItem() != nullptr) {
        rows.push_back(list_->currentItem());
    }
    ToggleRows(rows);
}

void PreviewDialog::rowChanged(QTreeWidgetItem* row, int column) {
    // The signal also reports other columns and kept files' rows. Those rows are skipped because
    // their duplicates report their own changes, and counting both would double the totals.
    const PreviewItem* item = row != nullptr && column == kActionColumn ? itemOf(*row) : nullptr;
    if (item == nullptr) {
        return;
    }
    const auto index = static_cast<std::size_t>(item - items_.data());
    const char ticked = row->checkState(kActionColumn) == Qt::Checked ? 1 : 0;
    // itemChanged can arrive without a new check state, for instance after a text change.
    // Comparing with the last counted state keeps the unsigned totals from being reduced twice for
    // one item.
    if (ticked == counted_[index]) {
        return;
    }
    counted_[index] = ticked;
    Total& total = totals_[wayOf(*item)];
    if (ticked != 0) {
        ++total.ticked;
        total.tickedBytes += item->size;
    } else {
        --total.ticked;
        // With three ticked items of 100 bytes, unticking one takes the total from 3 and 300 to 2
        // and 200.
        total.tickedBytes -= item->size;
    }
    if (!inStep_) {
        refreshHeading();
    }
}

void PreviewDialog::refreshHeading() {
    constexpr std::array<std::u16string_view, kWayCount> kWays = {u"をゴミ箱へ", u"を削除",
                                                                  u"を移動"};
    std::u16string text;
    std::uint64_t unticked = 0;
    for (std::size_t way = 0; way < kWayCount; ++way) {
        const Total& total = totals_[way];
        // A way with no items gets no line, while one whose items are all unticked stays with a
        // count of 0.
        if (total.listed == 0) {
            continue;
        }
        if (!text.empty()) {
            text += u'\n';
        }
        text += headingLine(kWays[way], total.ticked, total.tickedBytes);
        // With five items listed and three ticked, the line above shows 3 and this adds 2 to the
        // closing line, which sums over the ways.
        unticked += total.listed - total.ticked;
    }
    if (unticked > 0) {
        text += u"\nチェックを外した" + GroupedCount(unticked) + u"件はそのまま残ります";
    }
    heading_->setText(toQString(text));
}

} // namespace ui
