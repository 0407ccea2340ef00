// SPDX-License-Identifier: GPL-3.0-or-later
// The 実行前に確認 list as the user sees it, for looking at it: WF over two folders, the photos
// of a year with their copies going into the trash and a downloads folder whose copies are
// deleted for good, some three hundred items, each copy under the file that stays; one group
// of photos is unticked. With a file name as argument the dialog is saved there as an image and the
// program ends.
#include "ui/PreviewDialog.h"

#include <QApplication>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using commands::PreviewItem;

// The same sizes every time: a small linear congruential generator.
class Sizes {
public:
    std::uint64_t next(std::uint64_t low, std::uint64_t high) {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return low + (state_ >> 33) % (high - low);
    }

private:
    std::uint64_t state_ = 2026;
};

std::u16string number(int value, int width) {
    std::u16string digits = QString::number(value).toStdU16String();
    return std::u16string(static_cast<std::size_t>(std::max(0, width - int(digits.size()))), u'0') +
           digits;
}

PreviewItem copyOf(const std::u16string& kept, std::u16string copy, std::uint64_t size,
                   bool intoTrash) {
    PreviewItem item;
    item.path = std::move(copy);
    item.kept = kept;
    item.size = size;
    item.intoTrash = intoTrash;
    item.command = core::CommandId::WF;
    return item;
}

std::vector<PreviewItem> sampleItems() {
    Sizes sizes;
    std::vector<PreviewItem> items;
    const std::u16string photos = u"/home/hanako/写真/2026年/";
    constexpr const char16_t* kCopyNames[] = {u" (1)", u" - コピー", u" (2)"};
    int photo = 1200;
    for (int month = 1; month <= 12; ++month) {
        const std::u16string folder = photos + number(month, 2) + u"月/";
        for (int i = 0; i < 11; ++i, photo += 7) {
            const std::u16string name = u"IMG_" + number(photo, 4);
            const std::u16string kept = folder + name + u".jpg";
            const std::uint64_t size = sizes.next(1'400'000, 6'800'000);
            const int copies = 1 + static_cast<int>(sizes.next(0, 3));
            for (int c = 0; c < copies; ++c) {
                items.push_back(copyOf(kept, folder + name + kCopyNames[c] + u".jpg", size, true));
            }
        }
    }
    const std::u16string downloads = u"/home/hanako/ダウンロード/";
    const std::u16string files[] = {u"請求書_2026-03.pdf", u"setup-3.2.1.AppImage",
                                    u"写真まとめ.zip",     u"議事録.docx",
                                    u"sample.mp4",         u"地図.png"};
    for (const std::u16string& file : files) {
        const std::u16string kept = downloads + file;
        const auto dot = file.rfind(u'.');
        const std::uint64_t size = sizes.next(80'000, 240'000'000);
        for (int c = 1; c <= 2; ++c) {
            items.push_back(copyOf(kept,
                                   downloads + file.substr(0, dot) + u"(" +
                                       QString::number(c).toStdU16String() + u")" +
                                       file.substr(dot),
                                   size, false));
        }
    }
    return items;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    ui::PreviewDialog dialog(sampleItems());
    QTreeWidget& list = *dialog.list();
    // Shown from the first photos on, whose second group stays: its copies are unticked with it.
    int first = 0;
    while (first + 1 < list.topLevelItemCount() && !list.topLevelItem(first)
                                                        ->text(ui::PreviewDialog::kPathColumn)
                                                        .contains(QStringLiteral("/写真/"))) {
        ++first;
    }
    QTreeWidgetItem* unticked =
        list.topLevelItem(std::min(first + 1, list.topLevelItemCount() - 1));
    unticked->setCheckState(ui::PreviewDialog::kActionColumn, Qt::Unchecked);
    list.setCurrentItem(unticked);
    dialog.show();
    list.scrollToItem(list.topLevelItem(first), QAbstractItemView::PositionAtTop);
    if (argc < 2) {
        return dialog.exec();
    }
    const QString imagePath = QString::fromLocal8Bit(argv[1]);
    QTimer::singleShot(500, &dialog, [&dialog, imagePath] {
        dialog.grab().save(imagePath);
        QApplication::quit();
    });
    return QApplication::exec();
}
