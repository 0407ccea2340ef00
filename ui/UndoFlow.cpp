// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/UndoFlow.h"

#include "core/ResultLog.h"
#include "core/ResultRow.h"
#include "core/RunJournal.h"
#include "core/RunUndo.h"
#include "core/TaskRecord.h"
#include "platform/FileSystem.h"
#include "platform/MessageBox.h"
#include "platform/QtText.h"
#include "platform/Text.h"
#include "ui/BackgroundWork.h"
#include "ui/QtMessageBox.h"
#include "ui/UndoQuestion.h"

#include <QAction>
#include <QMenu>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ui {
namespace {

using platform::toQString;

constexpr std::u16string_view kUndoCaption = u"元に戻す";
constexpr std::size_t kUndoLinesShown = 20;

void inform(std::u16string text, platform::MessageIcon icon) {
    platform::showMessage({std::u16string(kUndoCaption), std::move(text), icon});
}

// An undo's step as the window says it.
std::u16string shownUndoStep(const core::UndoStep& step) {
    const std::u16string path = platform::fromNativeName(step.path);
    switch (step.kind) {
    case core::UndoStep::Kind::Restore:
        return u"ゴミ箱から戻す：" + path;
    case core::UndoStep::Kind::MoveBack:
        return u"元の場所へ移動：" + path + u" → " + platform::fromNativeName(step.movedBackTo);
    case core::UndoStep::Kind::RemoveFolder:
        return u"作成したフォルダを削除：" + path;
    case core::UndoStep::Kind::PutAttributes:
        return u"属性を戻す：" + path;
    case core::UndoStep::Kind::Lost:
        return u"完全に削除済み（戻せません）：" + path;
    }
    return path;
}

std::u16string undoListText(const std::vector<std::u16string>& lines) {
    std::u16string text;
    for (std::size_t i = 0; i < lines.size() && i < kUndoLinesShown; ++i) {
        text += lines[i] + u"\n";
    }
    if (lines.size() > kUndoLinesShown) {
        text += u"…ほか" +
                platform::decimalText(static_cast<std::int64_t>(lines.size() - kUndoLinesShown)) +
                u"件\n";
    }
    return text;
}

// The question before an undo as the text of a box: what comes back, and what was deleted for
// good and cannot.
std::u16string undoQuestionText(const UndoQuestion& question) {
    std::u16string text = UndoQuestionHeading(question) + u"\n\n" + undoListText(question.comeBack);
    if (!question.lost.empty()) {
        text += u"\n" + UndoLostHeading(question) + u"\n" + undoListText(question.lost);
    }
    return text;
}

// Where each trashed item of run lies in the trash, by its original path.
std::unordered_map<std::string, std::string> trashedItems(const core::JournalRun& run) {
    std::unordered_map<std::string, std::string> inTrash;
    for (const core::JournalAction& action : run.actions) {
        if (action.kind == core::JournalAction::Kind::Trash) {
            inTrash[action.path] = action.trash.itemPath();
        }
    }
    return inTrash;
}

// The bytes of the file at a native path; 0 for a folder, whose contents are not counted, and
// for an item not there.
std::uint64_t fileBytesAt(const std::string& path) {
    const auto info = platform::entryInfo(platform::fromNativeName(path), false);
    return info && !info->isFolder ? info->size : 0;
}

// The bytes a step brings back: a trashed file's, where it lies in the trash; a moved file's,
// where the run took it. Other steps bring nothing back.
std::uint64_t bytesBroughtBack(const core::UndoStep& step,
                               const std::unordered_map<std::string, std::string>& inTrash) {
    if (step.kind == core::UndoStep::Kind::MoveBack) {
        return fileBytesAt(step.path);
    }
    if (step.kind != core::UndoStep::Kind::Restore) {
        return 0;
    }
    const auto trashed = inTrash.find(step.path);
    return trashed != inTrash.end() ? fileBytesAt(trashed->second) : 0;
}

// Asks the question: the window program's own boxes get the dialog with its lists; any other
// box (the command line's, a test's recording box) gets the question as the text of a box.
bool userAgreesToUndo(QWidget& window, const UndoQuestion& question) {
    if (dynamic_cast<QtMessageBox*>(platform::processMessageBox()) == nullptr) {
        return platform::showMessage({std::u16string(kUndoCaption), undoQuestionText(question),
                                      platform::MessageIcon::Question,
                                      platform::MessageButtons::YesNo,
                                      platform::MessageAnswer::No}) == platform::MessageAnswer::Yes;
    }
    UndoQuestionDialog dialog(question, &window);
    return dialog.exec() == QDialog::Accepted;
}

// The 状態 of an undo's own row.
std::u16string undoStatus(const core::UndoReport& report) {
    std::u16string status = platform::decimalText(report.putBack) + u"件を元に戻しました";
    if (!report.leftAlone.empty()) {
        status += u"（" +
                  platform::decimalText(static_cast<std::int64_t>(report.leftAlone.size())) +
                  u"件は元に戻せませんでした）";
    }
    if (report.stopped) {
        status += core::kStoppedMark;
    }
    return status;
}

// Whether an undo ended without anything to tell beyond its row: everything came back, or a
// stop ended it with nothing gone wrong before.
bool nothingToTell(const core::UndoReport& report) {
    return report.complete() || (report.stopped && report.leftAlone.empty() &&
                                 report.journalError == 0 && report.damaged.empty());
}

// The journal lines an undo skipped, as a line of its own; empty when it skipped none.
std::u16string damagedLinesText(const core::UndoReport& report) {
    if (report.damaged.empty()) {
        return {};
    }
    return u"\n記録の" + platform::decimalText(static_cast<std::int64_t>(report.damaged.size())) +
           u"行が読めないため飛ばしました。";
}

// Whether everything the dry run planned came back, and no stop came, but the run could not be
// marked undone: the journal's last lines could not be written. Nothing stayed behind, but the
// run is still listed as one to undo.
bool markingFailed(const core::UndoReport& planned, const core::UndoReport& done) {
    return !done.markedUndone && done.journalError != 0 && !done.stopped &&
           done.leftAlone.empty() && done.putBack == planned.putBack;
}

std::u16string markingFailedText(const core::UndoReport& report) {
    return u"元に戻しましたが、元に戻したことを記録できませんでした（" +
           platform::fromUtf8(platform::errorText(report.journalError)) +
           u"）。\nこの処理は元に戻せる処理として残ります。" + damagedLinesText(report);
}

// What went wrong in an undo: the items that stayed, a journal that could not be written, and
// journal lines that could not be read.
std::u16string undoProblems(const core::UndoReport& report) {
    std::vector<std::u16string> left;
    for (const auto& item : report.leftAlone) {
        left.push_back(platform::fromNativeName(item.path) + u"（" +
                       platform::fromUtf8(item.reason) + u"）");
    }
    std::u16string text = u"次の項目は元の場所に戻せませんでした。\n\n" + undoListText(left);
    if (report.journalError != 0) {
        text += u"\n記録を書き込めないため中止しました（" +
                platform::fromUtf8(platform::errorText(report.journalError)) + u"）。";
    }
    return text + damagedLinesText(report);
}

// The journal of the task a result row reports: the newest of its command and folder that
// started before the row was written.
std::optional<core::JournalRun> journalOfRow(const core::ResultRow& row) {
    std::tm parts{};
    if (std::sscanf(platform::toDisplayUtf8(row.date).c_str(), "%d/%d/%d %d:%d:%d", &parts.tm_year,
                    &parts.tm_mon, &parts.tm_mday, &parts.tm_hour, &parts.tm_min,
                    &parts.tm_sec) != 6) {
        return std::nullopt;
    }
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    parts.tm_isdst = -1;
    const std::time_t written = std::mktime(&parts);
    const auto command = core::CommandOfName(row.name);
    const auto folder = core::JournalFolder();
    const auto path = platform::toNativeName(row.path);
    if (!command || !folder || !path) {
        return std::nullopt;
    }
    const std::u16string_view text = core::CommandCode(static_cast<std::int32_t>(*command));
    const std::string code(text.begin(), text.end());
    for (core::JournalRun& run : core::ReadJournals(*folder)) {
        if (run.started <= written && run.commands == code && !run.tasks.empty() &&
            (*path == run.tasks.front().folder + "/" ||
             path->starts_with(run.tasks.front().folder + "/"))) {
            return std::move(run);
        }
    }
    return std::nullopt;
}

} // namespace

UndoFlow::UndoFlow(QWidget& window, core::ResultLog& log, std::function<bool()> tasksQueued)
    : window_(window), log_(log), tasksQueued_(std::move(tasksQueued)) {}

void UndoFlow::UndoLastRun() {
    if (tasksQueued_()) {
        inform(u"処理の実行中は元に戻せません。", platform::MessageIcon::Information);
        return;
    }
    const auto folder = core::JournalFolder();
    const std::vector<core::JournalRun> runs =
        folder ? core::ReadJournals(*folder) : std::vector<core::JournalRun>();
    const auto run = std::find_if(runs.begin(), runs.end(),
                                  [](const core::JournalRun& r) { return r.canUndo(); });
    if (run == runs.end()) {
        inform(u"元に戻せる処理はありません。", platform::MessageIcon::Information);
        return;
    }
    undoRun(*run);
}

QMenu* UndoFlow::RowMenu(int row) {
    auto* menu = new QMenu(&window_);
    menu->setObjectName(QStringLiteral("resultRowMenu"));
    QAction* undo = menu->addAction(toQString(u"元に戻す(&U)"));
    undo->setObjectName(QStringLiteral("actionUndoRow"));
    const auto run = row >= 0 && row < log_.Count() ? journalOfRow(log_.Row(row)) : std::nullopt;
    undo->setEnabled(run && run->canUndo() && !tasksQueued_());
    if (run) {
        QObject::connect(undo, &QAction::triggered, menu, [this, run = *run] { undoRun(run); });
    }
    return menu;
}

void UndoFlow::undoRun(const core::JournalRun& run) {
    UndoQuestion question;
    const auto inTrash = trashedItems(run);
    const core::UndoReport planned = core::UndoRun(run, true, [&](const core::UndoStep& step) {
        if (step.kind == core::UndoStep::Kind::Lost) {
            question.lost.push_back(shownUndoStep(step));
            return;
        }
        question.comeBack.push_back(shownUndoStep(step));
        question.comeBackBytes += bytesBroughtBack(step, inTrash);
    });
    if (!userAgreesToUndo(window_, question)) {
        return;
    }
    const int undoable = static_cast<int>(std::count_if(
        run.actions.begin(), run.actions.end(), [](const auto& a) { return a.undoable(); }));
    core::UndoReport report;
    const bool ended = RunOffTheWindowThread(
        &window_, toQString(u"元に戻しています…"), undoable, [&](WorkProgress& progress) {
            report = core::UndoRun(
                run, false, [&progress](const core::UndoStep&) { ++progress.done; },
                [&progress] { return progress.stopRequested.load(); });
        });
    if (!ended) {
        // What came back is in the journal; a later undo takes the rest.
        inform(u"メモリ領域不足のため元に戻す処理を最後まで行えませんでした。",
               platform::MessageIcon::Warning);
        return;
    }
    const std::u16string path = run.tasks.empty()
                                    ? std::u16string()
                                    : platform::fromNativeName(run.tasks.front().folder + "/");
    log_.InsertTop(
        {core::DateTimeText(core::CurrentLocalTime()), std::u16string(kUndoCaption),
         u"フォルダ：" + std::u16string(platform::nameOf(platform::withoutTrailingSeparator(path))),
         undoStatus(report), path});
    if (nothingToTell(report)) {
        return;
    }
    if (markingFailed(planned, report)) {
        inform(markingFailedText(report), platform::MessageIcon::Warning);
        return;
    }
    inform(undoProblems(report), platform::MessageIcon::Warning);
}

} // namespace ui
