// SPDX-License-Identifier: GPL-3.0-or-later
// The folder browser: a Qt folder dialog with the given title, opened on the initial folder.
#include "library/VimoModule.h"
#include "platform/Text.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>

namespace {

// The browser's initial folder, kept between calls like the selection it starts from.
char16_t initialFolder[platform::kPathCapacity] = {};

QString toQString(std::u16string_view text) {
    return QString(reinterpret_cast<const QChar*>(text.data()),
                   static_cast<qsizetype>(text.size()));
}

} // namespace

VIMO_EXPORT void vOpenFolder(const char16_t* initial, const char16_t* title, char16_t* output,
                             std::uint32_t, std::int32_t) {
    if (output != nullptr) {
        output[0] = 0;
    }
    const auto initialText = platform::boundedText(initial);
    if (!platform::copyToBuffer(initialText ? *initialText : u"", initialFolder)) {
        initialFolder[0] = 0;
    }
    // Without a graphical application there is no one to choose a folder.
    if (output == nullptr || qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return;
    }
    const auto titleText = platform::boundedText(title, 1024);
    const QString chosen =
        QFileDialog::getExistingDirectory(nullptr, toQString(titleText ? *titleText : u""),
                                          toQString(initialFolder), QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty()) {
        return;
    }
    // Back to the file system's bytes and then into our lossless UTF-16 form.
    const QByteArray bytes = QFile::encodeName(chosen);
    std::u16string path = platform::fromNativeName(std::string_view(bytes.data(), bytes.size()));
    // A path longer than the buffer leaves it empty: nothing chosen.
    static_cast<void>(platform::copyToBuffer(path, output));
}
