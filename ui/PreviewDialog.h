// SPDX-License-Identifier: GPL-3.0-or-later
// 実行前に確認: what a by-hand run would delete or move, each item ticked; the run then does
// only what stays ticked.
#pragma once

#include "commands/RunPreview.h"
#include "core/CmnFunc.h"

#include <QDialog>
#include <vector>

class QTreeWidget;

namespace ui {

class PreviewDialog final : public QDialog {
public:
    explicit PreviewDialog(const std::vector<commands::PreviewItem>& items,
                           QWidget* parent = nullptr);

    // The paths of the items still ticked.
    core::CCmnFunc::ItemSet Ticked() const;
    QTreeWidget* list() const { return list_; }

private:
    std::vector<commands::PreviewItem> items_;
    QTreeWidget* list_;
};

} // namespace ui
