// SPDX-License-Identifier: GPL-3.0-or-later
// 元に戻す as the user sees it, for looking at it: WF has put two copies of a photo into the
// trash, and 操作 > 元に戻す asks before it puts them back. Everything lives in a temporary
// folder (its own trash too). With a file name as argument the screen is saved there as an
// image while the question is shown, and the program ends without undoing.
#include "core/VimoLibrary.h"
#include "settings/Options.h"
#include "settings/SettingsData.h"
#include "ui/LogListView.h"
#include "ui/MainFrame.h"
#include "ui/MainMenus.h"
#include "ui/QtMessageBox.h"
#include "update/UpdateDownload.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>
#include <memory>

namespace {

std::u16string utf16(const QString& text) { return text.toStdU16String(); }

void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/dustra-demo-XXXXXX"));
    const QString data = root.path() + QStringLiteral("/data");
    const QString photos = root.path() + QStringLiteral("/写真");
    QDir(root.path()).mkpath(data);
    QDir(root.path()).mkpath(photos);
    setenv("DUSTRA_DATA_DIR", data.toLocal8Bit().constData(), 1);
    setenv("XDG_DATA_HOME", (root.path() + QStringLiteral("/home")).toLocal8Bit().constData(), 1);
    const QByteArray photo(4096, 'p');
    writeFile(photos + QStringLiteral("/IMG_0001.jpg"), photo);
    QFile(photos + QStringLiteral("/IMG_0001.jpg"))
        .setFileTime(QDateTime::currentDateTime().addDays(-30), QFileDevice::FileModificationTime);
    writeFile(photos + QStringLiteral("/IMG_0001 (1).jpg"), photo);
    writeFile(photos + QStringLiteral("/IMG_0001 - コピー.jpg"), photo);

    settings::Options options;
    options.Read(utf16(data + QStringLiteral("/Dustra.ini")));
    options.Set(settings::OptionIndex::Color, 1);
    options.Set(settings::OptionIndex::Execute, 3); // the pump every 100 ms
    core::CVimoLibrary library;
    auto image = std::make_unique<settings::SettingsData>();
    settings::FolderEntry& entry = image->entries[image->entryCount++];
    settings::setFieldText(entry.executionPath, utf16(photos + u'/'));
    entry.wf.head.execute = 1;
    entry.wf.useRecycleBin = 1;
    update::CCommon common(update::UpdateSite{}, utf16(root.path() + u'/'));
    const ui::QtMessageBox boxes;

    ui::CMainFrame frame(ui::MainFrameParts{options, library, *image, common});
    frame.Create();
    frame.resize(1000, 560);
    frame.move(0, 0);
    frame.show();
    frame.action(ui::command::kQueueWF)->trigger();
    if (argc < 2) {
        return QApplication::exec();
    }
    const QString imagePath = QString::fromLocal8Bit(argv[1]);
    // Once the copies are in the trash, ask to put them back; while the question is shown, the
    // screen is saved and the question answered No.
    auto* ran = new QTimer(&frame);
    QObject::connect(ran, &QTimer::timeout, &frame, [&, ran] {
        auto* log =
            dynamic_cast<ui::CLogListView*>(frame.findChild<QWidget*>(QStringLiteral("resultLog")));
        if (log == nullptr || log->Log().Count() == 0) {
            return; // WF has not finished yet
        }
        ran->stop();
        QTimer::singleShot(500, &frame, [&] {
            QWidget* question = QApplication::activeModalWidget();
            frame.screen()->grabWindow(0, 0, 0, frame.width(), frame.height()).save(imagePath);
            if (question != nullptr) {
                question->close();
            }
        });
        frame.action(ui::command::kUndoLastRun)->trigger();
        frame.CloseProgramMessage();
        QApplication::quit();
    });
    ran->start(100);
    return QApplication::exec();
}
