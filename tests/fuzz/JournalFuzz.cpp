// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target for the run journal reader: the input is the bytes of a journal file, parsed the
// way ReadJournals parses each file it reads. Aborts when the reader breaks what undo relies on:
//  - the bytes are a journal exactly when they start with one of the two header lines;
//  - every path is a clean absolute path, and every action lies within its task's folders
//    (beneath its folder, its spare path or a destination, or a destination's own folders for
//    a folder made), with a task that exists and a number no other action has;
//  - damaged lines are named once each, in order, by numbers of whole lines;
//  - a last line cut short is left out, and a line of no known kind after the whole lines is
//    named as damaged and changes nothing else.
#include "core/RunJournal.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kPath = "/fuzz/journal/20260517-101530-4242.journal";
constexpr std::string_view kId = "20260517-101530-4242";

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "journal invariant broken: %s\n", what);
        std::abort();
    }
}

bool isCleanAbsolutePath(std::string_view path) {
    if (path.size() < 2 || path.front() != '/' || path.find('\0') != std::string_view::npos ||
        path.ends_with('/')) {
        return false;
    }
    for (std::string_view step : {"//", "/./", "/../"}) {
        if ((std::string(path) + "/").find(step) != std::string::npos) {
            return false;
        }
    }
    return true;
}

bool withinTask(const core::JournalTask& task, const std::string& path, bool madeFolder) {
    if (core::LiesBeneath(task.folder, path) || core::LiesBeneath(task.spare, path)) {
        return true;
    }
    return std::any_of(
        task.destinations.begin(), task.destinations.end(), [&](const std::string& destination) {
            return core::LiesBeneath(destination, path) ||
                   (madeFolder && (destination == path || core::LiesBeneath(path, destination)));
        });
}

void checkTasks(const core::JournalRun& run) {
    for (const core::JournalTask& task : run.tasks) {
        check(isCleanAbsolutePath(task.folder), "a task's folder");
        check(task.spare.empty() || isCleanAbsolutePath(task.spare), "a task's spare path");
        for (const std::string& destination : task.destinations) {
            check(isCleanAbsolutePath(destination), "a task's destination");
        }
    }
}

void checkActions(const core::JournalRun& run) {
    std::set<core::ActionNumber> numbers;
    for (const core::JournalAction& action : run.actions) {
        check(action.task < run.tasks.size(), "an action of a task that exists");
        check(numbers.insert(action.number).second, "one action per number");
        check(isCleanAbsolutePath(action.path), "an action's path");
        const core::JournalTask& task = run.tasks[action.task];
        const bool madeFolder = action.kind == core::JournalAction::Kind::MakeFolder;
        check(withinTask(task, action.path, madeFolder), "an action within its task's folders");
        if (action.kind == core::JournalAction::Kind::Move) {
            check(isCleanAbsolutePath(action.destination), "a move's destination");
            check(withinTask(task, action.destination, false), "a move into its task's folders");
        }
        check(action.trash.folder.empty() || isCleanAbsolutePath(action.trash.folder),
              "a trash folder");
        check(action.trash.name.find('/') == std::string::npos, "a trash name");
    }
}

void checkDamage(const core::JournalRun& run, std::string_view bytes) {
    const auto wholeLines = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
    std::size_t previous = 1; // the header
    for (const core::JournalDamage& damage : run.damaged) {
        check(damage.line > previous, "damaged lines named once each, in order");
        check(damage.line <= wholeLines, "a damaged line is a whole line");
        check(!damage.reason.empty(), "a damaged line says why");
        previous = damage.line;
    }
}

// Everything a parse gives, as one text to compare.
std::string describe(const core::JournalRun& run) {
    std::string text = run.id + '|' + run.path + '|' + std::to_string(run.version) + '|' +
                       std::to_string(run.started) + '|' + run.commands + '|' +
                       (run.undone ? "undone" : "") + '|' + (run.ended ? "ended" : "") + '\n';
    for (const core::JournalTask& task : run.tasks) {
        text += "task " + task.folder + ' ' + task.spare;
        for (const std::string& destination : task.destinations) {
            text += ' ' + destination;
        }
        text += '\n';
    }
    const auto identity = [](const core::ItemIdentity& item) {
        return std::string(1, static_cast<char>(item.type)) + ' ' + std::to_string(item.device) +
               ' ' + std::to_string(item.inode);
    };
    for (const core::JournalAction& a : run.actions) {
        text += std::to_string(static_cast<int>(a.kind)) + ' ' +
                std::to_string(static_cast<int>(a.state)) + ' ' + std::to_string(a.number) + ' ' +
                std::to_string(a.task) + ' ' + a.path + ' ' + a.destination + ' ' +
                identity(a.identity) + ' ' + a.trash.folder + ' ' + a.trash.name + ' ' +
                (a.copy ? identity(*a.copy) : "-") + ' ' +
                (a.movedAs ? identity(*a.movedAs) : "-") + ' ' + std::to_string(a.mode) + ' ' +
                std::to_string(a.dosFlags) + ' ' + std::to_string(a.error) + ' ' +
                (a.undoing ? "undoing" : "") + ' ' + (a.back ? "back" : "") + '\n';
    }
    for (const core::JournalDamage& damage : run.damaged) {
        text += "damaged " + std::to_string(damage.line) + ' ' + damage.reason + '\n';
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string path(kPath);
    const std::optional<core::JournalRun> run = core::ParseJournal(path, bytes);
    const bool headed =
        bytes.starts_with("dustra-journal 2\n") || bytes.starts_with("dustra-journal 1\n");
    check(run.has_value() == headed, "a journal exactly when it starts with a header");
    if (!run) {
        return 0;
    }
    check(run->version == (bytes[15] == '2' ? 2 : 1), "the header's version");
    check(run->id == kId && run->path == path, "the run's id and file");
    checkTasks(*run);
    checkActions(*run);
    checkDamage(*run, bytes);

    const std::string_view whole = bytes.substr(0, bytes.rfind('\n') + 1);
    const std::string described = describe(*run);
    check(describe(*core::ParseJournal(path, whole)) == described,
          "a last line cut short is left out");

    core::JournalRun withNoise = *core::ParseJournal(path, std::string(whole) + "\x01 noise\n");
    check(withNoise.damaged.size() == run->damaged.size() + 1, "a line of no known kind is named");
    check(!withNoise.ended, "a run goes on after its end line");
    withNoise.damaged.pop_back();
    withNoise.ended = run->ended;
    check(describe(withNoise) == described, "a line of no known kind changes nothing else");
    return 0;
}
