// SPDX-License-Identifier: GPL-3.0-or-later
// The function-settings dialog with three folders, the first one's TR category shown, for
// looking at it; with a file name as argument it is saved there as an image once shown.
#include "core/VimoLibrary.h"
#include "settings/SettingsData.h"
#include "ui/dialogs/FunctionSettingsDialog.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>
#include <memory>

namespace {

using settings::setFieldText;

// Writes both halves of one slot, so a keyword and an extension passed together end up side by
// side in the table; the slot number is used as it is, without a range check.
void setKeyword(settings::KeywordTable& table, int slot, std::u16string_view keyword,
                std::u16string_view extension) {
    setFieldText(table.slots[slot].keyword, keyword);
    setFieldText(table.slots[slot].extension, extension);
}

std::unique_ptr<settings::SettingsData> sampleImage() {
    auto image = settings::NewSettingsImage();
    for (std::u16string_view path :
         {u"/home/user/ダウンロード/", u"/home/user/写真/", u"/home/user/音楽/"}) {
        // The old count is the index of the new entry and the increment makes that entry count, so
        // index and count cannot drift apart.
        settings::FolderEntry& entry = image->entries[image->entryCount++];
        setFieldText(entry.executionPath, path);
        entry.wf.head.execute = 1;
        entry.wf.head.intervalMinutes = 60;
    }
    settings::FolderEntry& first = image->entries[0];
    first.tr.execute = 1;
    first.tr.startMinute = 15;
    first.tr.intervalMinutes = 30;
    first.musicEnabled = 1;
    setFieldText(first.musicDestination, u"/home/user/音楽/ライブ/");
    setFieldText(first.commonKeyword, u"2026");
    setKeyword(first.musicKeywords, 1, u"live", u"mp3");
    setKeyword(first.musicKeywords, 2, u"!tmp", u"flac");
    first.imageEnabled = 1;
    setFieldText(first.imageDestination, u"/home/user/写真/整理済み/");
    setKeyword(first.imageKeywords, 1, u"photo", u"フォルダ");
    setFieldText(first.sparePath, u"/home/user/デスクトップ/");
    return image;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // Declared before the dialog, as the library is, so that both are destroyed after the dialog
    // that was given them.
    auto image = sampleImage();
    core::CVimoLibrary library;
    ui::dialogs::COption dialog(*image, u"/tmp/dustra-preview-settings.dat", library);
    dialog.show();
    // Finds a list by its object name and makes a row current; a name that is not found is passed
    // over silently.
    const auto select = [&dialog](const char* name, int row) {
        if (auto* list = dialog.findChild<QTreeWidget*>(QLatin1String(name))) {
            list->setCurrentItem(list->topLevelItem(row));
        }
    };
    // Row 0 is the download folder, the one entry that was given TR values above.
    select("folderList", 0);
    select("categoryList", 7); // TR
    if (argc < 2) {
        return QApplication::exec();
    }
    const QString imagePath = QString::fromLocal8Bit(argv[1]);
    // The timer can fire only once exec() runs, which leaves the window half a second to be
    // painted before it is grabbed. With the dialog as context, the call is dropped if the dialog
    // is gone.
    QTimer::singleShot(500, &dialog, [&dialog, imagePath] {
        dialog.screen()->grabWindow(dialog.winId()).save(imagePath);
        QApplication::quit();
    });
    return QApplication::exec();
}
