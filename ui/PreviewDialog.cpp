// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/PreviewDialog.h"

#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace ui {
namespace {

QString text(std::u16string_view value) {
    return QString::fromUtf16(value.data(), static_cast<qsizetype>(value.size()));
}

QString reasonOf(const commands::PreviewItem& item) {
    if (item.action == commands::PreviewItem::Action::Move) {
        return text(u"移動先：") + text(item.destination);
    }
    return item.kept.empty() ? QString() : text(u"同じ内容：") + text(item.kept);
}

} // namespace

PreviewDialog::PreviewDialog(const std::vector<commands::PreviewItem>& items, QWidget* parent)
    : QDialog(parent), items_(items), list_(new QTreeWidget(this)) {
    setObjectName(QStringLiteral("previewDialog"));
    setWindowTitle(text(u"実行前に確認"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(
        text(u"次の項目を削除または移動します。チェックを外した項目はそのまま残ります。"), this);
    layout->addWidget(label);
    list_->setObjectName(QStringLiteral("previewList"));
    list_->setRootIsDecorated(false);
    list_->setHeaderLabels({text(u"処理"), text(u"パス"), text(u"サイズ"), text(u"理由")});
    for (const commands::PreviewItem& item : items_) {
        auto* row = new QTreeWidgetItem(list_);
        row->setText(0, item.action == commands::PreviewItem::Action::Move ? text(u"移動")
                                                                           : text(u"削除"));
        row->setText(1, text(item.path));
        row->setText(2, QString::number(item.size));
        row->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        row->setText(3, reasonOf(item));
        for (int column = 0; column < 4; ++column) {
            row->setToolTip(column, row->text(column));
        }
        row->setCheckState(0, Qt::Checked);
    }
    list_->header()->setStretchLastSection(true);
    list_->resizeColumnToContents(0);
    list_->resizeColumnToContents(1);
    layout->addWidget(list_);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(text(u"実行(&E)"), QDialogButtonBox::AcceptRole);
    buttons->addButton(text(u"キャンセル"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(900, 480);
}

core::CCmnFunc::ItemSet PreviewDialog::Ticked() const {
    core::CCmnFunc::ItemSet ticked;
    for (int row = 0; row < list_->topLevelItemCount(); ++row) {
        if (list_->topLevelItem(row)->checkState(0) == Qt::Checked) {
            ticked.insert(std::u16string(
                platform::trimmedOfTrailingSeparators(items_[static_cast<std::size_t>(row)].path)));
        }
    }
    return ticked;
}

} // namespace ui
