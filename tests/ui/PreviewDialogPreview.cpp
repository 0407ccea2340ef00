// SPDX-License-Identifier: GPL-3.0-or-later
// The 実行前に確認 list as the user sees it, for looking at it: duplicates WF would delete with
// the file each one repeats, and moves TR would make, one of them unticked. With a file name as
// argument the dialog is saved there as an image and the program ends.
#include "ui/PreviewDialog.h"

#include <QApplication>
#include <QTimer>
#include <QTreeWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    using commands::PreviewItem;
    const std::u16string photos = u"/home/hanako/写真/2026年/";
    const std::u16string downloads = u"/home/hanako/ダウンロード/";
    const std::vector<PreviewItem> items = {
        {PreviewItem::Action::Delete, photos + u"IMG_0412 (1).jpg", u"", photos + u"IMG_0412.jpg",
         3'482'113},
        {PreviewItem::Action::Delete, photos + u"IMG_0412 - コピー.jpg", u"",
         photos + u"IMG_0412.jpg", 3'482'113},
        {PreviewItem::Action::Delete, photos + u"旅行/海.png", u"", photos + u"海.png", 912'044},
        {PreviewItem::Action::Move, downloads + u"live_2026.mp3",
         u"/home/hanako/音楽/live_2026.mp3", u"", 8'304'220},
        {PreviewItem::Action::Move, downloads + u"sample.mp4", u"/home/hanako/動画/sample.mp4", u"",
         52'110'876},
    };
    ui::PreviewDialog dialog(items);
    dialog.list()->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    dialog.show();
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
