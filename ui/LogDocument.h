// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's document: the result log and the file it was opened from or saved to.
// 新規作成, 開く, 上書き保存 and 名前を付けて保存 work on it, and a ".dtl" file dropped on the
// window is opened. While DATE_LOG is 1 the day's log file owns the list, so nothing is opened
// into it (the window disables the four commands meanwhile).
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QMimeData;
class QWidget;

namespace core {
class CVimoLibrary;
class ResultLog;
} // namespace core
namespace settings {
class Options;
}

namespace ui {

class LogDocument {
public:
    // window: the parent of the file dialogs. nameChanged: called when the document's file
    // changed, for the window's title.
    LogDocument(QWidget& window, core::ResultLog& log, const settings::Options& options,
                core::CVimoLibrary& library, std::function<void()> nameChanged);

    // Loads a log file as the document. False when it could not be loaded (the library's error
    // box told why), and while DATE_LOG is 1.
    bool Open(const QString& path);
    // 新規作成: empties the list (the file stays the document's).
    void New();
    // 開く: a file chosen in a dialog.
    void OpenWithDialog();
    // 上書き保存: to the document's file, or as 名前を付けて保存 while it has none.
    void Save();
    // 名前を付けて保存: to a file chosen in a dialog, which then is the document's. A save that
    // fails, either way, is told in a box and leaves the document's file as it was.
    void SaveAs();

    // Whether a drag brings a log file the window would open.
    bool AcceptsDrop(const QMimeData* data) const;
    // The log file a drop brings: the first address when it is a local ".dtl" file.
    static std::optional<QString> DroppedLogFile(const QMimeData* data);

    // The window title's name of the document: its file's name, or "無題" before it has one.
    QString Name() const;

private:
    // Writes the list to path; a failure is told in a box with caption. True when saved.
    [[nodiscard]] bool saveTo(const QString& path, std::u16string_view caption);

    QWidget& window_;
    core::ResultLog& log_;
    const settings::Options& options_;
    core::CVimoLibrary& library_;
    std::function<void()> nameChanged_;
    QString path_; // empty until the document was opened or saved
};

} // namespace ui
