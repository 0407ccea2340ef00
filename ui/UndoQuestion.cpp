// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/UndoQuestion.h"

#include "platform/QtText.h"
#include "ui/ScreenFit.h"
#include "ui/SizeText.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QStringListModel>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>

namespace ui {
namespace {

using platform::toQString;

// A list asks for room for this many lines at most; more scroll.
constexpr int kLinesShown = 12;
// ...and for at least this many when it has them, however small the screen.
constexpr int kLinesAtLeast = 3;
// The lines measured for their width; a longer one among the rest is cut in its middle.
constexpr int kLinesMeasured = 10'000;
// What an item's text takes beside its width: the view's margins around it.
constexpr int kItemPadding = 16;
constexpr int kNarrowest = 420;
constexpr int kNarrowestAtLeast = 160;
constexpr int kWidest = 900;

// Every line as wide as the widest: a list of uniform items takes the first one's size for all,
// which would cut the longer lines and scroll no further.
class UniformWidthDelegate final : public QStyledItemDelegate {
public:
    UniformWidthDelegate(int width, QObject* parent) : QStyledItemDelegate(parent), width_(width) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return QSize(width_, QStyledItemDelegate::sizeHint(option, index).height());
    }

private:
    int width_;
};

// A list of plain lines that asks for the height of its lines, up to kLinesShown of them.
class LinesList final : public QListView {
public:
    LinesList(const std::vector<std::u16string>& lines, QWidget* parent) : QListView(parent) {
        QStringList texts;
        texts.reserve(static_cast<qsizetype>(lines.size()));
        for (const std::u16string& line : lines) {
            texts.push_back(toQString(line));
        }
        auto* model = new QStringListModel(texts, this);
        setModel(model);
        setUniformItemSizes(true);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setSelectionMode(QAbstractItemView::ExtendedSelection);
        setTextElideMode(Qt::ElideMiddle);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        const int measured = std::min(static_cast<int>(texts.size()), kLinesMeasured);
        for (int i = 0; i < measured; ++i) {
            widest_ = std::max(widest_, fontMetrics().horizontalAdvance(texts[i]));
        }
        widest_ += kItemPadding;
        setItemDelegate(new UniformWidthDelegate(widest_, this));
    }

    QSize sizeHint() const override {
        const int width =
            std::clamp(widest_ + 2 * frameWidth() + verticalScrollBar()->sizeHint().width() + 8,
                       kNarrowest, kWidest);
        return QSize(width, heightFor(kLinesShown));
    }
    // Narrow and low, so that the dialog fits into any screen; the lines then scroll.
    QSize minimumSizeHint() const override {
        return QSize(kNarrowestAtLeast, heightFor(kLinesAtLeast));
    }

private:
    int heightFor(int lines) const {
        const int rows = std::min(lines, std::max(1, model()->rowCount()));
        const int rowHeight = std::max(fontMetrics().height() + 2, sizeHintForRow(0));
        return rows * rowHeight + 2 * frameWidth();
    }

    int widest_ = 0;
};

QLabel* plainLabel(const std::u16string& text, QWidget* parent) {
    auto* label = new QLabel(toQString(text), parent);
    label->setTextFormat(Qt::PlainText); // the texts carry paths
    label->setWordWrap(true);
    return label;
}

} // namespace

std::u16string UndoQuestionHeading(const UndoQuestion& question) {
    std::u16string text = u"次の項目を元に戻します。よろしいですか？\n元に戻す項目：" +
                          GroupedCount(question.comeBack.size()) + u"件";
    if (question.comeBackBytes > 0) {
        text += u"　" + ReadableSize(question.comeBackBytes);
    }
    return text;
}

std::u16string UndoLostHeading(const UndoQuestion& question) {
    if (question.lost.empty()) {
        return {};
    }
    return u"完全に削除した" + GroupedCount(question.lost.size()) + u"件は元に戻せません。";
}

UndoQuestionDialog::UndoQuestionDialog(const UndoQuestion& question, QWidget* parent)
    : QDialog(parent), comeBack_(new LinesList(question.comeBack, this)) {
    setObjectName(QStringLiteral("undoQuestion"));
    setWindowTitle(toQString(u"元に戻す"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout();
    auto* icon = new QLabel(this);
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()
                        ->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, this)
                        .pixmap(iconSize, iconSize));
    icon->setAlignment(Qt::AlignTop);
    top->addWidget(icon);
    QLabel* heading = plainLabel(UndoQuestionHeading(question), this);
    heading->setObjectName(QStringLiteral("undoQuestionHeading"));
    top->addWidget(heading, 1);
    layout->addLayout(top);
    comeBack_->setObjectName(QStringLiteral("undoComeBackList"));
    layout->addWidget(comeBack_, 2);
    if (!question.lost.empty()) {
        QLabel* lostHeading = plainLabel(UndoLostHeading(question), this);
        lostHeading->setObjectName(QStringLiteral("undoLostHeading"));
        layout->addWidget(lostHeading);
        lost_ = new LinesList(question.lost, this);
        lost_->setObjectName(QStringLiteral("undoLostList"));
        layout->addWidget(lost_, 1);
    }
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* yes = buttons->addButton(toQString(u"はい(&Y)"), QDialogButtonBox::YesRole);
    QPushButton* no = buttons->addButton(toQString(u"いいえ(&N)"), QDialogButtonBox::NoRole);
    yes->setObjectName(QStringLiteral("undoYes"));
    no->setObjectName(QStringLiteral("undoNo"));
    // No is the answer Enter gives, as the question's box had it.
    yes->setAutoDefault(false);
    no->setDefault(true);
    connect(yes, &QPushButton::clicked, this, &QDialog::accept);
    connect(no, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttons);
    no->setFocus();
    FitIntoScreen(*this, sizeHint());
}

} // namespace ui
