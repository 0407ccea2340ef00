// SPDX-License-Identifier: GPL-3.0-or-later
// 元に戻す as the user sees it, for looking at it: WF has put some two hundred copies of ninety
// photos into the trash, and 操作 > 元に戻す asks before it puts them back. Everything lives in a
// temporary folder (its own trash too). With a file name as argument the screen is saved there as
// an image while the question is shown, and the program ends without undoing.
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
#include <cstdint>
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
    // Ninety photos, each with one to three copies of its own size, about two hundred in all.
    std::uint64_t state = 2026;
    const auto next = [&state](int low, int high) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return low + static_cast<int>((state >> 33) % static_cast<std::uint64_t>(high - low));
    };
    const QString copyNames[] = {QStringLiteral(" (1)"), QStringLiteral(" - コピー"),
                                 QStringLiteral(" (2)")};
    for (int i = 0; i < 90; ++i) {
        const QString name = QStringLiteral("IMG_%1").arg(1200 + 7 * i, 4, 10, QLatin1Char('0'));
        QByteArray photo = name.toUtf8(); // no two photos alike
        photo.append(QByteArray(next(40'000, 400'000), 'p'));
        const QString kept = photos + u'/' + name + QStringLiteral(".jpg");
        writeFile(kept, photo);
        QFile(kept).setFileTime(QDateTime::currentDateTime().addDays(-30),
                                QFileDevice::FileModificationTime);
        for (int c = next(1, 4); c > 0; --c) {
            writeFile(photos + u'/' + name + copyNames[c - 1] + QStringLiteral(".jpg"), photo);
        }
    }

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
            const QPoint corner = frame.mapToGlobal(QPoint(0, 0));
            frame.screen()
                ->grabWindow(0, corner.x(), corner.y(), frame.width(), frame.height())
                .save(imagePath);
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
