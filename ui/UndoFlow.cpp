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

#include <QAction>
#include <QMenu>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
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

// The question before an undo: what comes back, and what was deleted for good and cannot.
std::u16string undoQuestion(const std::vector<std::u16string>& comeBack,
                            const std::vector<std::u16string>& lost) {
    std::u16string question =
        u"次の項目を元に戻します。よろしいですか？\n\n" + undoListText(comeBack);
    if (!lost.empty()) {
        question += u"\n完全に削除した" +
                    platform::decimalText(static_cast<std::int64_t>(lost.size())) +
                    u"件は元に戻せません。\n" + undoListText(lost);
    }
    return question;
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
    std::vector<std::u16string> comeBack;
    std::vector<std::u16string> lost;
    const core::UndoReport planned = core::UndoRun(run, true, [&](const core::UndoStep& step) {
        (step.kind == core::UndoStep::Kind::Lost ? lost : comeBack).push_back(shownUndoStep(step));
    });
    if (platform::showMessage({std::u16string(kUndoCaption), undoQuestion(comeBack, lost),
                               platform::MessageIcon::Question, platform::MessageButtons::YesNo,
                               platform::MessageAnswer::No}) != platform::MessageAnswer::Yes) {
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
