// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/CmdBL.h"

#include "commands/SelectedItems.h"
#include "core/TaskProgress.h"
#include "library/ErrorCodes.h"
#include "platform/EventLog.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <optional>
#include <string>
#include <unordered_set>

namespace commands {
namespace {

// The search pattern of one entry: folder, "*", the entry, "*". Nothing, and an event-log
// entry, for an entry that can select no file: a separator matches no name and inside the
// pattern would name another folder.
std::optional<std::u16string> patternOf(const std::u16string& folder, std::u16string_view entry) {
    if (entry.find(platform::kSeparator) != std::u16string_view::npos) {
        DUSTRA_EVENT_LOG(platform::kEventError, 0, 0, entry);
        return std::nullopt;
    }
    return folder + u"*" + std::u16string(entry) + u"*";
}

// The files selected so far. A file matched by several entries is listed and recorded once,
// as it was when first matched.
class Selection {
public:
    Selection(const std::u16string& folder, WorkTable& targets, const platform::HeldFolder* held)
        : folder_(folder), targets_(targets), items_(held) {}

    void add(std::u16string_view name) {
        std::u16string path = folder_ + std::u16string(name);
        if (listed_.contains(path) || !items_.select(path)) {
            return;
        }
        targets_.insertRow(targets_.count(), path);
        listed_.insert(std::move(path));
    }

    core::CCmnFunc::ItemCheck check() const { return items_.check(); }

private:
    const std::u16string& folder_;
    WorkTable& targets_;
    SelectedItems items_;
    std::unordered_set<std::u16string> listed_;
};

// The files of the pattern into SecondaryList: files only, system files left out, no
// descent. Result 1011 when none matches.
bool listMatchingFiles(CommandContext context, core::TaskRecord& task,
                       const std::u16string& pattern) {
    ScopedListOptions options;
    options.cancelFlag = &task.abortRequested;
    options.scopeFolder = ListingScope(task);
    options.scopeFd = ListingScopeFd(context, task);
    std::u16string unusedExtension;
    return core::RunQuietStep(task, [&] {
        return context.library.bMakeLST(&context.lists.SecondaryList, nullptr, pattern,
                                        unusedExtension, 0, false, false, &task.result, &options);
    });
}

// Adds the files matching every entry of PrimaryList; false when a listing failed or the task
// is asked to stop (a listing stopped part way is not used).
bool selectBlacklistedFiles(CommandContext context, core::TaskRecord& task,
                            const std::u16string& folder, Selection& selection) {
    const WorkTable& entries = context.lists.PrimaryList;
    const WorkTable& matches = context.lists.SecondaryList;
    for (int row = 0; row < entries.count(); ++row) {
        if (core::StopRequested(task)) {
            return false;
        }
        context.services.Pace();
        const std::optional<std::u16string> pattern = patternOf(folder, entries.cell(row, 0));
        if (!pattern) {
            continue;
        }
        // A pattern beyond the kernel's path limit cannot be searched: the task says so and
        // deletes nothing, rather than pass the entry over as if it matched nothing.
        if (!FitsPathLimit(task, *pattern)) {
            return false;
        }
        if (!listMatchingFiles(context, task, *pattern)) {
            DUSTRA_EVENT_LOG(platform::kStepFailed, task.result, 0, *pattern);
            return false;
        }
        task.result = 0; // an entry without matches is no failure
        if (core::StopRequested(task)) {
            return false;
        }
        for (int match = 0; match < matches.count() && !core::StopRequested(task); ++match) {
            selection.add(matches.cell(match, listing::kName));
        }
    }
    return true;
}

} // namespace

void CCmdBL::Run(core::TaskRecord& task) {
    core::CCmnFunc& services = context_.services;
    if (!services.ReadWholeListFile(kBlacklistName, task)) {
        return;
    }
    if (!services.ReportProgress(task, core::phase::kSearchingFiles)) {
        return;
    }
    const std::u16string folder = TaskFolder(context_, task);
    if (folder.empty()) {
        task.result = vimo::kNothingFound;
        return;
    }
    Selection selection(folder, context_.lists.TargetList, services.HeldTaskFolder(task));
    if (!selectBlacklistedFiles(context_, task, folder, selection)) {
        context_.lists.TargetList.deleteAll(); // nothing is deleted after a failed listing
        return;
    }
    if (!services.DeleteTargetFiles(task, selection.check())) {
        DUSTRA_EVENT_LOG(platform::kStepFailed, task.result, 0, folder);
    }
}

} // namespace commands
