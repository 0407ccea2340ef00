// SPDX-License-Identifier: GPL-3.0-or-later
// The folder browser: opened with the title on the initial folder; the chosen folder or an
// empty text on cancel.
#include "QtApplication.h"
#include "TempTree.h"
#include "library/VimoModule.h"
#include "platform/Text.h"

#include <QFileDialog>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

using testing_support::TempTree;

// Views the UTF-16 units as QChar in place and copies them into the QString, so the result does
// not depend on the text's lifetime. The length comes from the view, so no terminator is needed.
QString toQString(std::u16string_view text) {
    return QString(reinterpret_cast<const QChar*>(text.data()),
                   static_cast<qsizetype>(text.size()));
}

// Acts on the browser once it is shown, and records what it showed.
struct BrowserScript {
    std::function<void(QFileDialog&)> act;
    QString title;
    QString directory;
    bool seen = false;

    void arm() {
        // The timer fires only inside a running event loop, so the script is armed before
        // vOpenFolder blocks, and poll() then runs within the browser's loop. The lambda holds
        // this, so the script must outlive the call.
        QTimer::singleShot(0, [this] { poll(); });
    }
    void poll() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            if (dialog != nullptr && dialog->isVisible()) {
                // Title and folder are recorded before act runs, because act may change the folder
                // and closes the dialog.
                seen = true;
                title = dialog->windowTitle();
                directory = dialog->directory().absolutePath();
                act(*dialog);
                return;
            }
        }
        QTimer::singleShot(10, [this] { poll(); });
    }
};

TEST(FolderBrowser, ReturnsTheChosenFolderOrNothingOnCancel) {
    testing_support::qtApplication();
    TempTree tree;
    tree.folder("start");
    tree.folder("chosen");
    const std::u16string start = tree.path("start");
    const std::u16string chosen = tree.path("chosen");

    BrowserScript accept;
    accept.act = [&](QFileDialog& dialog) {
        dialog.setDirectory(toQString(chosen));
        // accept() is protected in QFileDialog but public in QDialog; being virtual, it still runs
        // the file dialog's override.
        static_cast<QDialog&>(dialog).accept();
    };
    accept.arm();
    char16_t output[platform::kPathCapacity] = u"stale";
    vOpenFolder(start.c_str(), u"フォルダの選択", output, 0x40, 0);
    EXPECT_TRUE(accept.seen);
    EXPECT_EQ(accept.title, QStringLiteral("フォルダの選択"));
    EXPECT_EQ(accept.directory, toQString(start));
    EXPECT_EQ(std::u16string_view(output), chosen);

    BrowserScript cancel;
    cancel.act = [](QFileDialog& dialog) { dialog.reject(); };
    cancel.arm();
    // The buffer still holds the chosen path from the first call, so an empty text afterwards
    // shows that cancelling clears it.
    vOpenFolder(start.c_str(), u"フォルダの選択", output, 0x40, 0);
    EXPECT_TRUE(cancel.seen);
    EXPECT_EQ(output[0], 0);
}

} // namespace
