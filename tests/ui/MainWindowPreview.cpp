// SPDX-License-Identifier: GPL-3.0-or-later
// The main window as the user sees it after a while of work, for looking at it: menus,
// toolbars, status bar, result rows coloured by command and a queue whose first task runs on
// the worker and shows its progress. Everything lives in a temporary folder; nothing on disk
// is cleaned. With a file name as argument the window is saved there as an image once its
// task runs, and the program ends.
#include "core/TaskProgress.h"
#include "core/VimoLibrary.h"
#include "settings/Options.h"
#include "settings/SettingsData.h"
#include "ui/LogListView.h"
#include "ui/MainFrame.h"
#include "ui/MainMenus.h"
#include "update/UpdateDownload.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdlib>
#include <memory>

namespace {

std::u16string utf16(const QString& text) { return text.toStdU16String(); }

void fillLog(core::ResultLog& log, const QString& root) {
    const std::u16string base = utf16(root) + u"/";
    const core::ResultRow rows[] = {
        {u"2026/05/17 09:00:12", u"重複ファイル削除", u"フォルダ：写真",
         u"3件のファイルを削除しました", base + u"写真/"},
        {u"2026/05/17 09:05:40", u"空フォルダ削除", u"フォルダ：ダウンロード",
         u"2件のフォルダを削除しました", base + u"ダウンロード/"},
        {u"2026/05/17 09:10:03", u"ファイル移動", u"共通キーワード：ライブ",
         u"12件のファイルを移動しました", base + u"ダウンロード/"},
        {u"2026/05/17 09:12:55", u"エラー", u"フォルダ：音楽",
         base + u"音楽/新しいフォルダ/：ファイルの移動に失敗しました", base + u"音楽/"},
        {u"2026/05/17 09:20:31", u"指定サイズファイル削除", u"サイズ：100Mバイト以上",
         u"1件のファイルを削除しました", base + u"動画/"},
        {u"2026/05/17 09:31:47", u"日付別一括削除", u"日付：30", u"5件のファイルを削除しました",
         base + u"ダウンロード/"},
        {u"2026/05/17 09:45:02", u"サブフォルダ重複ファイル削除", u"フォルダ：写真",
         u"7件のファイルを削除しました", base + u"写真/"},
    };
    for (const core::ResultRow& row : rows) {
        log.InsertTop(row);
    }
}

// A registered folder with every command but TR switched on.
void registerFolder(settings::SettingsData& image, const QString& path) {
    settings::FolderEntry& entry = image.entries[image.entryCount++];
    settings::setFieldText(entry.executionPath, utf16(path + u'/'));
    for (const core::CommandId command :
         {core::CommandId::WF, core::CommandId::EM, core::CommandId::SW, core::CommandId::PK}) {
        entry.head(command)->execute = 1;
    }
    entry.pk.dayCount = 30;
}

// A duplicate search that counts through its files slowly, until it is asked to stop.
void slowSearch(core::TaskRecord& task) {
    task.progressTotal = 3456;
    for (task.progressPos = 1520; core::ShowTaskProgress(task, core::phase::kCheckingDuplicates);
         ++task.progressPos) {
        QThread::msleep(100);
    }
}

ui::CLogListView& resultLog(ui::CMainFrame& frame) {
    return *dynamic_cast<ui::CLogListView*>(frame.findChild<QWidget*>(QStringLiteral("resultLog")));
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/dustra-demo-XXXXXX"));
    const QString data = root.path() + QStringLiteral("/data");
    QDir(root.path()).mkpath(data);
    setenv("DUSTRA_DATA_DIR", data.toLocal8Bit().constData(), 1);
    const QString folders[] = {QStringLiteral("写真"), QStringLiteral("ダウンロード"),
                               QStringLiteral("書類/2026年")};
    for (const QString& name : folders) {
        QDir(root.path()).mkpath(name);
    }

    settings::Options options;
    options.Read(utf16(data + QStringLiteral("/Dustra.ini")));
    options.Set(settings::OptionIndex::Color, 1);
    options.Set(settings::OptionIndex::Option, 2);  // tasks on the worker
    options.Set(settings::OptionIndex::Execute, 3); // the pump every 100 ms
    core::CVimoLibrary library;
    auto image = std::make_unique<settings::SettingsData>();
    for (const QString& name : folders) {
        registerFolder(*image, root.path() + u'/' + name);
    }
    update::CCommon common(update::UpdateSite{}, utf16(root.path() + u'/'));

    ui::CMainFrame frame(ui::MainFrameParts{options, library, *image, common});
    core::CommandTable commands;
    for (const core::CommandId command :
         {core::CommandId::WF, core::CommandId::EM, core::CommandId::SW, core::CommandId::PK}) {
        commands[static_cast<std::int32_t>(command)] = slowSearch;
    }
    frame.UseCommands(commands);
    frame.Create();
    frame.resize(1280, 760);
    fillLog(resultLog(frame).Log(), root.path());
    for (const int item : {ui::command::kQueueWF, ui::command::kQueueEM, ui::command::kQueueSW,
                           ui::command::kQueuePK}) {
        frame.action(item)->trigger();
    }
    frame.show();
    if (argc < 2) {
        return QApplication::exec();
    }
    const QString imagePath = QString::fromLocal8Bit(argv[1]);
    QTimer::singleShot(1500, &frame, [&frame, imagePath] {
        // Without a window manager the window is not made active by itself.
        QApplication::setActiveWindow(&frame);
        ui::CLogListView& log = resultLog(frame);
        log.setCurrentIndex(log.model()->index(1, 0));
        log.setFocus();
        QApplication::processEvents();
        frame.screen()->grabWindow(frame.winId()).save(imagePath);
        frame.CloseProgramMessage();
        QApplication::quit();
    });
    return QApplication::exec();
}
