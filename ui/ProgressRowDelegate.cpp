// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ProgressRowDelegate.h"

#include "ui/dialogs/DialogParts.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QWidget>
#include <algorithm>
#include <limits>

namespace ui {
namespace {

const QStyle* styleOf(const QStyleOptionViewItem& option) {
    return option.widget != nullptr ? option.widget->style() : QApplication::style();
}

QPalette::ColorGroup colourGroup(const QStyleOptionViewItem& option) {
    if (!option.state.testFlag(QStyle::State_Enabled)) {
        return QPalette::Disabled;
    }
    return option.state.testFlag(QStyle::State_Active) ? QPalette::Normal : QPalette::Inactive;
}

} // namespace

std::optional<ProgressCount> CellProgressCount(const QModelIndex& index) {
    const QVariant position = index.data(kProgressPositionRole);
    const QVariant total = index.data(kProgressTotalRole);
    if (!position.isValid() || !total.isValid() || total.toLongLong() <= 0) {
        return std::nullopt;
    }
    return ProgressCount{position.toLongLong(), total.toLongLong()};
}

int ProgressBarWidth(int cellWidth, const ProgressCount& count) {
    if (cellWidth <= 0 || count.total <= 0) {
        return 0;
    }
    const std::int64_t position = std::clamp<std::int64_t>(count.position, 0, count.total);
    if (position <= std::numeric_limits<std::int64_t>::max() / cellWidth) {
        return static_cast<int>(position * cellWidth / count.total);
    }
    // Counts too large to multiply by the width are scaled in floating point.
    const double share = static_cast<double>(position) / static_cast<double>(count.total);
    return std::clamp(static_cast<int>(share * cellWidth), 0, cellWidth);
}

QColor ProgressBarColour(const QColor& background, const QColor& highlight, bool selected) {
    if (selected) {
        // As 8-bit channels, as the bar is drawn.
        return QColor::fromRgb(highlight.darker(130).rgb());
    }
    const auto mix = [](int from, int to) { return from + (to - from) / 3; };
    return QColor(mix(background.red(), highlight.red()),
                  mix(background.green(), highlight.green()),
                  mix(background.blue(), highlight.blue()));
}

// The cell in three layers: the style's background of the item (the selection), the bar, then
// the item once more without a background, which the style draws as the text alone in the
// colour it has on that background.
void ProgressRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const std::optional<ProgressCount> count = CellProgressCount(index);
    if (!count) {
        // A column running past the view's right edge has its text cut, with an ellipsis, there.
        QStyleOptionViewItem visible = option;
        visible.rect = dialogs::VisibleCellRect(option.rect, option.widget);
        ReportCellDelegate::paint(painter, visible, index);
        return;
    }
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const QStyle* style = styleOf(item);
    const QPalette::ColorGroup group = colourGroup(item);
    const bool selected = item.state.testFlag(QStyle::State_Selected);
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &item, painter, item.widget);

    const QColor highlight = item.palette.color(group, QPalette::Highlight);
    const QColor background = selected ? highlight
                              : item.backgroundBrush.style() != Qt::NoBrush
                                  ? item.backgroundBrush.color()
                                  : item.palette.color(group, QPalette::Base);
    QRect bar = item.rect;
    bar.setWidth(ProgressBarWidth(item.rect.width(), *count));
    if (bar.width() > 0) {
        painter->fillRect(bar, ProgressBarColour(background, highlight, selected));
    }

    QStyleOptionViewItem text = item;
    text.rect = dialogs::VisibleCellRect(item.rect, item.widget);
    text.backgroundBrush = Qt::NoBrush;
    text.state &= ~(QStyle::State_Selected | QStyle::State_MouseOver);
    if (selected) {
        text.palette.setColor(group, QPalette::Text,
                              item.palette.color(group, QPalette::HighlightedText));
    }
    style->drawControl(QStyle::CE_ItemViewItem, &text, painter, text.widget);
}

// The style lays out the item's text rectangle and draws the text inset from it by its focus
// frame margin and one pixel (as QCommonStyle does for item views).
int ProgressRowDelegate::textPadding(const QStyleOptionViewItem& option) const {
    QStyleOptionViewItem item = option;
    item.features |= QStyleOptionViewItem::HasDisplay;
    if (item.text.isEmpty()) {
        item.text = QStringLiteral("0");
    }
    if (item.rect.width() <= 0) {
        item.rect = QRect(0, 0, 1000, item.fontMetrics.height());
    }
    const QStyle* style = styleOf(item);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, item.widget) + 1;
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &item, item.widget);
    return item.rect.width() - textRect.width() + 2 * margin;
}

} // namespace ui
