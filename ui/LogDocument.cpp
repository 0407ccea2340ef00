// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/LogDocument.h"

#include "core/ResultLog.h"
#include "core/VimoLibrary.h"
#include "platform/MessageBox.h"
#include "platform/QtText.h"
#include "settings/Options.h"
#include "ui/ReportListView.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <string_view>

namespace ui {
namespace {

constexpr std::u16string_view kUntitled = u"無題";
constexpr std::u16string_view kDocumentFilter = u"Dustra Files (*.dtl)";
constexpr std::u16string_view kOpenCaption = u"開く";
constexpr std::u16string_view kSaveCaption = u"上書き保存";
constexpr std::u16string_view kSaveAsCaption = u"名前を付けて保存";

// The file a document dialog was left with; nothing when it was cancelled.
std::optional<QString> chosenFile(QFileDialog& dialog) {
    // The second test keeps first() below from being called on an empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().first();
}

} // namespace

// The window, log, options and library are kept as references, so they must outlive this object.
// The options are asked again at each use, so a changed DATE_LOG counts at once.
LogDocument::LogDocument(QWidget& window, core::ResultLog& log, const settings::Options& options,
                         core::CVimoLibrary& library, std::function<void()> nameChanged)
    : window_(window), log_(log), options_(options), library_(library),
      nameChanged_(std::move(nameChanged)) {}

bool LogDocument::Open(const QString& path) {
    // This refusal shows no box, unlike a failed load below.
    if (options_.dateLog() == 1) {
        return false;
    }
    const std::int32_t failure = log_.Load(toU16View(path));
    // 0 means loaded. The path and the title change after this test, so a failed load leaves the
    // document under its former name.
    if (failure != 0) {
        library_.vErrorFunc(failure);
        return false;
    }
    path_ = path;
    nameChanged_();
    return true;
}

// path_ is kept, so the next Save writes the emptied list over the same file without asking for a
// name.
void LogDocument::New() { log_.Clear(); }

void LogDocument::OpenWithDialog() {
    QFileDialog dialog(&window_, toQString(kOpenCaption), QString(), toQString(kDocumentFilter));
    dialog.setObjectName(QStringLiteral("documentDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (const std::optional<QString> path = chosenFile(dialog)) {
        // The result can be dropped, as Open has already told of a failed load through vErrorFunc.
        Open(*path);
    }
}

void LogDocument::Save() {
    if (path_.isEmpty()) {
        SaveAs();
        return;
    }
    if (!saveTo(path_, kSaveCaption)) {
        return; // told; the document keeps its file, to be saved to again
    }
}

void LogDocument::SaveAs() {
    QFileDialog dialog(&window_, toQString(kSaveAsCaption), QString(), toQString(kDocumentFilter));
    dialog.setObjectName(QStringLiteral("documentDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Qt takes the suffix without its dot, so mid(1) turns ".dtl" into "dtl". A name typed without
    // a suffix then gets this one.
    dialog.setDefaultSuffix(toQString(core::kLogFileExtension).mid(1));
    dialog.selectFile(path_.isEmpty() ? toQString(kUntitled) : path_);
    const std::optional<QString> path = chosenFile(dialog);
    // The list is written before path_ is replaced. After a cancel or a failed write, a later Save
    // still goes to the old file.
    if (!path || !saveTo(*path, kSaveAsCaption)) {
        return;
    }
    path_ = *path;
    nameChanged_();
}

bool LogDocument::saveTo(const QString& path, std::u16string_view caption) {
    if (log_.Save(toU16View(path))) {
        return true;
    }
    // The log itself writes the failure to the event log; the user is told here, as the list
    // on the screen is not in the file.
    platform::showMessage({std::u16string(caption),
                           u"結果ログを保存できませんでした：" + path.toStdU16String(),
                           platform::MessageIcon::Warning});
    return false;
}

// A drag is refused under the same DATE_LOG condition as in Open, so the window does not offer a
// drop that Open would turn down.
bool LogDocument::AcceptsDrop(const QMimeData* data) const {
    return options_.dateLog() != 1 && DroppedLogFile(data);
}

std::optional<QString> LogDocument::DroppedLogFile(const QMimeData* data) {
    // A drag without addresses, such as plain text, ends here, as does a null pointer.
    if (data == nullptr || !data->hasUrls() || data->urls().isEmpty()) {
        return std::nullopt;
    }
    const QUrl& first = data->urls().first();
    if (!first.isLocalFile()) {
        return std::nullopt;
    }
    const QString path = first.toLocalFile();
    // Case does not matter, so "RESULT.DTL" is taken too.
    if (!path.endsWith(toQString(core::kLogFileExtension), Qt::CaseInsensitive)) {
        return std::nullopt;
    }
    return path;
}

QString LogDocument::Name() const {
    // The folder is left out: "/home/a/list.dtl" gives "list.dtl".
    return path_.isEmpty() ? toQString(kUntitled) : QFileInfo(path_).fileName();
}

} // namespace ui
