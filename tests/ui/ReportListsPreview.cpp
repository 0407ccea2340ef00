// SPDX-License-Identifier: GPL-3.0-or-later
// Both report lists in a small main window with a few rows of each kind, for looking at them:
// Japanese headers and texts, colours by command, the selected and focused row, the first
// row's progress text and bar. With a file name as argument the window is saved there as an image
// once shown, and the program ends.
#include "core/TaskProgress.h"
#include "core/VimoLibrary.h"
#include "ui/ExeListView.h"
#include "ui/LogListView.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QScreen>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

namespace {

std::u16string utf16(const QString& text) { return text.toStdU16String(); }

void fillLog(core::ResultLog& log) {
    const core::ResultRow rows[] = {
        {u"2026/05/17 09:00:12", u"重複ファイル削除", u"フォルダ：写真",
         u"3件のファイルを削除しました", u"/home/user/写真/"},
        {u"2026/05/17 09:05:40", u"空フォルダ削除", u"フォルダ：ダウンロード",
         u"2件のフォルダを削除しました", u"/home/user/ダウンロード/"},
        {u"2026/05/17 09:10:03", u"ファイル移動", u"共通キーワード：ライブ",
         u"12件のファイルを移動しました", u"/home/user/ダウンロード/"},
        {u"2026/05/17 09:12:55", u"エラー", u"フォルダ：音楽",
         u"/home/user/音楽/新しいフォルダ/：ファイルの移動に失敗しました", u"/home/user/音楽/"},
        {u"2026/05/17 09:20:31", u"指定サイズファイル削除", u"サイズ：100Mバイト以上",
         u"0件のファイルを削除しました",
         u"/home/user/とても長い名前のフォルダ/さらに長い名前のサブフォルダ/もっと深いフォルダ/"},
    };
    for (const core::ResultRow& row : rows) {
        log.InsertTop(row);
    }
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QTemporaryDir root;
    for (const QString& name : {QStringLiteral("写真"), QStringLiteral("写真/2025年"),
                                QStringLiteral("写真/2026年"), QStringLiteral("書類")}) {
        QDir(root.path()).mkpath(name);
    }

    core::CVimoLibrary library;
    core::CTempDialog lists;
    auto image = std::make_unique<settings::SettingsData>();
    image->entryCount = 1;
    settings::setFieldText(image->entries[0].executionPath, utf16(root.path() + u'/'));
    ui::CExeListView* executionView = nullptr;
    core::TaskQueue::Hooks hooks;
    hooks.rowsChanged = [&executionView] {
        if (executionView != nullptr) {
            executionView->RowsChanged();
        }
    };
    core::TaskQueue queue(lists, *image, library, hooks);

    QMainWindow window;
    auto* splitter = new QSplitter(Qt::Vertical);
    auto* log = new ui::CLogListView(splitter);
    executionView = new ui::CExeListView(queue, splitter);
    window.setCentralWidget(splitter);
    window.resize(1000, 480);

    fillLog(log->Log());
    log->setColoured(true);
    const core::CommandId commands[] = {core::CommandId::WF, core::CommandId::SW,
                                        core::CommandId::EM, core::CommandId::WF};
    const QString folders[] = {QStringLiteral("写真/2025年"), QStringLiteral("写真/2026年"),
                               QStringLiteral("写真"), QStringLiteral("書類")};
    for (std::size_t i = 0; i < std::size(commands); ++i) {
        queue.QueueFolder(0, commands[i], utf16(root.path() + u'/' + folders[i]), false,
                          core::QueueOrigin::ByHand);
    }
    queue.SetFirstRowStatus(core::ProgressText(core::phase::kDeletingFiles, 1132, 10000),
                            core::PhaseCount(core::phase::kDeletingFiles, 1132, 10000));

    window.show();
    window.activateWindow();
    log->setCurrentIndex(log->model()->index(1, 0));
    log->setFocus();
    if (argc < 2) {
        return QApplication::exec();
    }
    const QString imagePath = QString::fromLocal8Bit(argv[1]);
    QTimer::singleShot(500, &window, [&window, log, imagePath] {
        // Without a window manager the window is not made active by itself.
        QApplication::setActiveWindow(&window);
        log->setFocus();
        QApplication::processEvents();
        window.screen()->grabWindow(window.winId()).save(imagePath);
        QApplication::quit();
    });
    return QApplication::exec();
}
