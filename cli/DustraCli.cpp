// dustra-cli: runs Dustra's work on the same data files as the window program, without a
// display. Subcommands:
//   folders          prints the registered execution folders and the commands switched on
//   run CODE         queues a command for every folder, as the 操作 menu does, runs the queue
//                    through the program's dispatcher and prints each result row
#include "cli/ConsoleMessageBox.h"
#include "commands/CommandSet.h"
#include "core/CmnFunc.h"
#include "core/Dispatcher.h"
#include "core/ResultRow.h"
#include "core/TaskQueue.h"
#include "core/TaskRecord.h"
#include "core/VimoLibrary.h"
#include "platform/Text.h"
#include "settings/Options.h"
#include "settings/SettingsData.h"

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: dustra-cli [--data-dir DIR] [--yes] COMMAND\n"
    "commands:\n"
    "  folders   the execution folders: entryCount, then per folder its index, its path and\n"
    "            the codes of the commands switched on (WF FF EM EX BL SZ TR PK SW)\n"
    "  run CODE [--dry-run]\n"
    "            runs CODE for every folder whose execute flag for it is set and prints each\n"
    "            result row (date,name,info,status,path); --dry-run deletes and moves nothing\n"
    "            and prints each item that would go (delete PATH, move SOURCE -> DEST).\n"
    "            Exit status 0 when every task succeeded, 1 when one failed, 2 for a usage or\n"
    "            load error.\n"
    "--data-dir DIR  the data folder (default: DUSTRA_DATA_DIR, or the program's own)\n"
    "--yes           answer Yes to questions (the upgrade of an old data file); default No\n";

constexpr core::CommandId kCommandsInOrder[] = {
    core::CommandId::WF, core::CommandId::FF, core::CommandId::EM,
    core::CommandId::EX, core::CommandId::BL, core::CommandId::SZ,
    core::CommandId::TR, core::CommandId::PK, core::CommandId::SW,
};

struct Arguments {
    std::optional<std::string> dataDir;
    bool yes = false;
    bool dryRun = false;
    std::string command;
    std::string code; // of run
};

std::optional<Arguments> parseArguments(int argc, char** argv) {
    Arguments args;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--data-dir" && i + 1 < argc) {
            args.dataDir = argv[++i];
        } else if (argument == "--yes") {
            args.yes = true;
        } else if (argument == "--dry-run") {
            args.dryRun = true;
        } else if (!argument.starts_with("--") && args.command.empty()) {
            args.command = argument;
        } else if (!argument.starts_with("--") && args.command == "run" && args.code.empty()) {
            args.code = argument;
        } else {
            std::fprintf(stderr, "dustra-cli: unexpected argument \"%s\"\n", argument.c_str());
            return std::nullopt;
        }
    }
    if (args.command.empty() || (args.command == "run") == args.code.empty()) {
        return std::nullopt;
    }
    return args;
}

std::string nativeText(std::u16string_view text) {
    const auto bytes = platform::toNativeName(text);
    return bytes ? *bytes : platform::toDisplayUtf8(text);
}

std::unique_ptr<settings::SettingsData> loadImage() {
    auto image = settings::NewSettingsImage();
    if (!image || !settings::LoadSettings(*image)) {
        std::fputs("dustra-cli: the settings could not be loaded\n", stderr);
        return nullptr;
    }
    return image;
}

int printFolders() {
    const auto image = loadImage();
    if (!image) {
        return 2;
    }
    std::printf("entryCount %u\n", static_cast<unsigned>(image->entryCount));
    int index = 0;
    for (const settings::FolderEntry& entry : image->entriesInUse()) {
        std::string line =
            std::to_string(index++) + " " + nativeText(settings::fieldText(entry.executionPath));
        for (const core::CommandId command : kCommandsInOrder) {
            const settings::CommandHead* head = entry.head(command);
            if (head != nullptr && head->execute != 0) {
                line += " " + platform::toDisplayUtf8(
                                  core::CommandCode(static_cast<std::int32_t>(command)));
            }
        }
        std::printf("%s\n", line.c_str());
    }
    return 0;
}

std::optional<core::CommandId> commandOfCode(std::string_view code) {
    for (const core::CommandId command : kCommandsInOrder) {
        if (platform::toDisplayUtf8(core::CommandCode(static_cast<std::int32_t>(command))) ==
            code) {
            return command;
        }
    }
    return std::nullopt;
}

// The running task's progress texts on one updating line of stderr, when it is a terminal.
class ProgressLine final : public core::StatusView {
public:
    ProgressLine() : terminal_(isatty(STDERR_FILENO) != 0) {}
    ~ProgressLine() override { finish(); }

    void showStatus(std::u16string_view text) override {
        if (!terminal_) {
            return;
        }
        const std::lock_guard lock(mutex_);
        std::fprintf(stderr, "\r\033[K%s", platform::toDisplayUtf8(text).c_str());
        std::fflush(stderr);
        shown_ = true;
    }
    void finish() {
        const std::lock_guard lock(mutex_);
        if (shown_) {
            std::fputs("\r\033[K", stderr);
            shown_ = false;
        }
    }

private:
    bool terminal_;
    bool shown_ = false;
    std::mutex mutex_;
};

void printLine(std::u16string_view line) {
    std::printf("%s\n", nativeText(line).c_str());
    std::fflush(stdout);
}

// Queues the command for every folder, as the 操作 menu does, and runs the queue to its end
// through the dispatcher, on the worker or not by the OPTION option.
int runCommand(core::CommandId command, bool dryRun) {
    settings::Options& options = settings::Options::instance();
    if (!options.Read()) {
        std::fputs("dustra-cli: the options file could not be read\n", stderr);
        return 2;
    }
    const auto image = loadImage();
    if (!image) {
        return 2;
    }
    core::CTempDialog lists;
    core::CVimoLibrary& library = core::CVimoLibrary::instance();
    if (!library.Load()) {
        return 2;
    }
    core::CCmnFunc services(lists, options.cpu());
    if (dryRun) {
        services.setDryRun(printLine);
    }
    const commands::CommandContext context{library, services, lists};
    commands::CommandSet commandSet(context);

    ProgressLine progress;
    bool anyFailed = false;
    core::CDispatcher* dispatcherRef = nullptr;
    core::CTaskQueue::Hooks queueHooks;
    queueHooks.runModeOption = [&] { return options.option(); };
    queueHooks.completionPending = [&] {
        return dispatcherRef != nullptr && dispatcherRef->state() != core::CDispatcher::State::Idle;
    };
    core::CTaskQueue queue(lists, *image, library, queueHooks);

    core::CDispatcher::Hooks hooks;
    hooks.runModeOption = [&] { return options.option(); };
    hooks.setFirstRowStatus = [&](std::u16string_view status) { queue.SetFirstRowStatus(status); };
    hooks.taskDone = [&](std::int32_t doneCode, core::TaskRecord& task) {
        progress.finish();
        anyFailed = anyFailed || doneCode == core::kFailedDone;
        if (core::IsLoggedResult(options.writeLog(), task)) {
            printLine(
                core::LogFileLine(core::MakeResultRow(doneCode, task, core::CurrentLocalTime())));
        }
        queue.TaskDoneMessage();
    };
    core::CDispatcher dispatcher(lists, commandSet.table(), hooks, &library);
    dispatcherRef = &dispatcher;

    queue.QueueCommandMessage(static_cast<std::int32_t>(command));
    while (queue.Count() > 0) {
        queue.PumpMessage([&](std::int32_t id, core::TaskRecord& record) {
            dispatcher.RunTaskMessage(id, record, &progress);
        });
        if (dispatcher.state() == core::CDispatcher::State::WorkerRunning) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    dispatcher.Shutdown();
    return anyFailed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    const auto args = parseArguments(argc, argv);
    if (!args) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (args->dataDir) {
        setenv("DUSTRA_DATA_DIR", args->dataDir->c_str(), 1);
    }
    // File names and list files follow the user's locale, as in the window program.
    std::setlocale(LC_ALL, "");
    ConsoleMessageBox box(args->yes);
    if (args->command == "folders") {
        return printFolders();
    }
    if (args->command == "run") {
        const auto command = commandOfCode(args->code);
        if (!command) {
            std::fprintf(stderr, "dustra-cli: unknown command code \"%s\"\n", args->code.c_str());
            return 2;
        }
        return runCommand(*command, args->dryRun);
    }
    std::fprintf(stderr, "dustra-cli: unknown command \"%s\"\n", args->command.c_str());
    std::fputs(kUsage, stderr);
    return 2;
}
