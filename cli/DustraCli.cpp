// dustra-cli: runs Dustra's work on the same data files as the window program, without a
// display. Subcommands:
//   folders          prints the registered execution folders and the commands switched on
//   run CODE         queues a command for every folder, as the 操作 menu does, runs the queue
//                    through the program's dispatcher and prints each result row
//   schedule         runs the timetable as the window program does, without a window, and prints
//                    each result row, until SIGINT, SIGTERM or SIGHUP
//   history [ID]     the journalled runs, or what run ID did to each item
//   undo [ID]        puts back what a journalled run trashed, moved, made or changed
#include "cli/ConsoleMessageBox.h"
#include "cli/JsonLine.h"
#include "cli/ProgressThrottle.h"
#include "commands/CommandSet.h"
#include "core/CmnFunc.h"
#include "core/Dispatcher.h"
#include "core/ExecutionRunner.h"
#include "core/ResultLog.h"
#include "core/ResultRow.h"
#include "core/RunHistory.h"
#include "core/RunUndo.h"
#include "core/TaskQueue.h"
#include "core/TaskRecord.h"
#include "core/VimoLibrary.h"
#include "platform/DataDirectory.h"
#include "platform/EventLog.h"
#include "platform/ItemIdentity.h"
#include "platform/TestPoint.h"
#include "platform/Text.h"
#include "platform/UserLock.h"
#include "settings/Options.h"
#include "settings/SettingsData.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: dustra-cli [--data-dir DIR] [--yes] [--quiet] COMMAND [ARGUMENT] [--dry-run]\n"
    "commands:\n"
    "  folders   the execution folders: entryCount, then per folder its index, its path and\n"
    "            the codes of the commands switched on (WF FF EM EX BL SZ TR PK SW)\n"
    "  run CODE [--dry-run] [-v]\n"
    "            runs CODE for every folder whose execute flag for it is set and prints each\n"
    "            result row (date,name,info,status,path); --dry-run deletes and moves nothing\n"
    "            and prints each item that would go (delete PATH, for a duplicate followed by\n"
    "            \"  same as KEPT\"; move SOURCE -> DEST). -v prints each item a real run acted\n"
    "            on: trash PATH -> TRASHPATH, delete PATH (deleted for good), each followed by\n"
    "            \"  same as KEPT\" for a duplicate, and move SOURCE -> DEST.\n"
    "            A real run journals every action, for history and undo.\n"
    "            Exit status 0 when every task succeeded, 1 when one failed, an item could\n"
    "            not be deleted, moved or read, or the journal could not be written (each\n"
    "            named on stderr with its reason), 2 for a usage or load error; 128 + the\n"
    "            signal's number when a stop signal ended it (see signals below).\n"
    "  history [ID]\n"
    "            the runs that changed the disk, newest first: id, date, commands, folders,\n"
    "            what went into the trash, moved or was deleted for good (and, when any,\n"
    "            folders made and attributes changed), and whether it is undone, can be\n"
    "            undone or cannot be undone (items deleted for good cannot come back).\n"
    "            With ID: what run ID did to each item, one line each, WHERE PATH, followed\n"
    "            by \" -> NOW\" when it is elsewhere now and \"  (REASON)\" when it was left\n"
    "            (WHERE: in the trash, moved, deleted for good, made, changed, undone, left);\n"
    "            a damaged journal line is named on stderr and skipped.\n"
    "            Exit status 0; 1 when there is no run ID; 128 + the signal's number when a\n"
    "            stop signal ended it.\n"
    "  undo [ID] [--dry-run]\n"
    "            puts back what the newest run not yet undone (or run ID) trashed, moved,\n"
    "            made or changed, the newest action first, printing each step (restore PATH,\n"
    "            move back FROM -> TO, remove folder PATH, put attributes back on PATH) and\n"
    "            each item that cannot come back (deleted for good PATH); --dry-run only\n"
    "            prints them. An item whose place is taken or that changed since is left\n"
    "            where it is and named on stderr; the run then stays undoable, and a second\n"
    "            undo tries what is left. Exit status 0 when everything that can come back\n"
    "            came back (the run is then undone), 1 when something stayed, a journal line\n"
    "            was damaged, the journal could not be written or nothing was left to undo;\n"
    "            128 + the signal's number when a stop signal ended it before the last item.\n"
    "  schedule [--minutes-per-second N] [-v]\n"
    "            runs the timetable, the queue and the daily log (DATE_LOG) as the window\n"
    "            program does, by the options TIMER, EXECUTE and OPTION, and prints each result\n"
    "            row, until SIGINT, SIGTERM or SIGHUP: the running task then stops after the\n"
    "            item in hand, its row is printed, and nothing more starts.\n"
    "            Each task that changes the disk journals its actions, for history and undo;\n"
    "            -v prints each item as run -v does.\n"
    "            --minutes-per-second N (1 to 1440) lets the clock run N minutes each second,\n"
    "            from now, with every timer sped up alike, to try a timetable out.\n"
    "            Exit status 128 + the signal's number when stopped, 2 for a usage or load\n"
    "            error.\n"
    "--data-dir DIR  the data folder (default: DUSTRA_DATA_DIR, or the program's own)\n"
    "--yes           answer Yes to questions (the upgrade of an old data file); default No\n"
    "--json          print JSON Lines, one object per event, instead of text: delete (path,\n"
    "                duplicateOf), move (from, to) of a dry run and of each item a real run\n"
    "                deleted for good or moved, trash (path, trashPath, duplicateOf) of each\n"
    "                item it trashed; result (date, name, info, status, path), failure\n"
    "                (action: delete, move to the trash, move, read, journal, undo; path,\n"
    "                reason; line of a list file or journal), folders (entryCount), folder\n"
    "                (index, path, commands), run (of history: id, date, commands, folders,\n"
    "                trashed, moved, deletedForGood, foldersMade, attributesChanged, state),\n"
    "                item (of history ID: kind trash/delete/move/mkdir/attr, where, path,\n"
    "                now, reason), restore (path), moveBack (from, to), removeFolder (path),\n"
    "                putAttributes (path), lost (path) of undo; a name that is not UTF-8\n"
    "                holds \\udcXX for each such byte, and its bytes in base64 beside it\n"
    "                (pathBytes, fromBytes, trashPathBytes, ...)\n"
    "--verbose, -v   of run and schedule: print each item a real run trashed, deleted or moved\n"
    "--null, -0      end every line of standard output with a NUL instead of a line feed\n"
    "--quiet, -q     no progress line on stderr (it is drawn only on a terminal, TERM not dumb,\n"
    "                at most about ten times a second)\n"
    "signals: SIGINT, SIGTERM and SIGHUP stop run, schedule and undo after the item in hand (a\n"
    "stopped task's row is printed, ending in （中断）, and no task after it starts; undo leaves\n"
    "the rest for the next undo) and history at once, with the exit status 128 + the signal's\n"
    "number: 130, 143 or 129, and \"dustra-cli: stopped by SIGNAL\" on stderr. A second SIGINT\n"
    "ends the program at once; what that leaves on disk is settled when run, schedule or undo\n"
    "next starts.\n";

constexpr const char* kExamples =
    "--help, -h      this help (COMMAND --help: that command's); --version: the version\n"
    "Options take their value as --opt VALUE or --opt=VALUE.\n"
    "examples:\n"
    "  dustra-cli folders\n"
    "  dustra-cli run SW --dry-run          what SW would delete, changing nothing\n"
    "  dustra-cli --data-dir=/srv/dustra run WF\n"
    "  dustra-cli history\n"
    "  dustra-cli history ID                what run ID did to each item, and where it is now\n"
    "  dustra-cli undo --dry-run            what undo would put back\n";

constexpr core::CommandId kCommandsInOrder[] = {
    core::CommandId::WF, core::CommandId::FF, core::CommandId::EM,
    core::CommandId::EX, core::CommandId::BL, core::CommandId::SZ,
    core::CommandId::TR, core::CommandId::PK, core::CommandId::SW,
};

constexpr int kMaxMinutesPerSecond = 1440;

struct Arguments {
    std::optional<std::string> dataDir;
    bool yes = false;
    bool dryRun = false;
    bool quiet = false;   // no progress line
    bool json = false;    // JSON Lines instead of text
    bool verbose = false; // each item a real run acts on
    std::string command;
    std::string code;                    // of run; the run's id of history and undo
    std::optional<int> minutesPerSecond; // of schedule
};

std::optional<int> minutesPerSecondOf(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1 ||
        value > kMaxMinutesPerSecond) {
        return std::nullopt;
    }
    return value;
}

// What ends each line of standard output: a line feed, or with --null a NUL, so that names
// holding line feeds survive `xargs -0` and `read -d ''`.
char lineEnd = '\n';
// With --json, standard output is JSON Lines: one object for each item, row or failure.
bool jsonOutput = false;

// Writes one line of standard output, whole even when another thread writes one meanwhile
// (a task on the worker reports its items while the main thread prints result rows).
void putLine(std::string_view line) {
    flockfile(stdout);
    fwrite_unlocked(line.data(), 1, line.size(), stdout);
    fputc_unlocked(lineEnd, stdout);
    funlockfile(stdout);
}

// Where a parse ended: with arguments to act on, or with a status to exit with (0 after help
// or the version was printed, 2 after a usage error).
struct Parsed {
    std::optional<Arguments> args;
    int status = 0;
};

Parsed usageError(const std::string& message) {
    std::fprintf(stderr, "dustra-cli: %s\nTry 'dustra-cli --help'.\n", message.c_str());
    return {std::nullopt, 2};
}

// The help of one command: its lines of the usage text, from its own line to the next command.
std::string commandHelp(std::string_view command) {
    const std::string_view usage(kUsage);
    const std::string marker = "\n  " + std::string(command);
    const auto from = usage.find(marker);
    if (from == std::string_view::npos) {
        return std::string(usage);
    }
    auto to = usage.find("\n  ", from + marker.size());
    while (to != std::string_view::npos && usage.substr(to + 3, 1) == " ") {
        to = usage.find("\n  ", to + 1);
    }
    const auto options = usage.find("\n--");
    to = std::min(to, options);
    return "usage: dustra-cli [OPTIONS] " + std::string(usage.substr(from + 3, to - from - 3)) +
           "\n" + std::string(usage.substr(options + 1));
}

// The raw bytes given for --data-dir: Qt's own decoding of the arguments cannot carry a path
// that is not valid text in the locale.
std::optional<std::string> rawDataDir(int argc, char** argv) {
    std::optional<std::string> found;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--") {
            break;
        }
        if (argument == "--data-dir" && i + 1 < argc) {
            found = argv[++i];
        } else if (argument.starts_with("--data-dir=")) {
            found = std::string(argument.substr(std::string_view("--data-dir=").size()));
        }
    }
    return found;
}

Parsed parseArguments(int argc, char** argv) {
    QStringList list;
    for (int i = 0; i < argc; ++i) {
        list << QString::fromLocal8Bit(argv[i]);
    }
    QCommandLineParser parser;
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("show this help"));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("show the version"));
    const QCommandLineOption dataDir(QStringLiteral("data-dir"), QStringLiteral("the data folder"),
                                     QStringLiteral("DIR"));
    const QCommandLineOption yes(QStringLiteral("yes"), QStringLiteral("answer Yes"));
    const QCommandLineOption dryRun(QStringLiteral("dry-run"), QStringLiteral("change nothing"));
    const QCommandLineOption quiet({QStringLiteral("q"), QStringLiteral("quiet")},
                                   QStringLiteral("no progress line"));
    const QCommandLineOption null({QStringLiteral("0"), QStringLiteral("null")},
                                  QStringLiteral("end lines with NUL"));
    const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("print JSON Lines"));
    const QCommandLineOption verbose({QStringLiteral("v"), QStringLiteral("verbose")},
                                     QStringLiteral("print each item acted on"));
    const QCommandLineOption minutes(QStringLiteral("minutes-per-second"),
                                     QStringLiteral("clock speed of schedule"),
                                     QStringLiteral("N"));
    parser.addOptions({help, version, dataDir, yes, dryRun, quiet, null, json, verbose, minutes});
    if (!parser.parse(list)) {
        return usageError(parser.errorText().toStdString());
    }
    const QStringList positional = parser.positionalArguments();
    if (parser.isSet(help)) {
        const std::string text = positional.isEmpty()
                                     ? std::string(kUsage) + kExamples
                                     : commandHelp(positional.front().toStdString());
        std::fputs(text.c_str(), stdout);
        return {std::nullopt, 0};
    }
    if (parser.isSet(version)) {
        std::printf("dustra-cli %s\n", DUSTRA_VERSION);
        return {std::nullopt, 0};
    }
    Arguments args;
    if (parser.isSet(dataDir)) {
        args.dataDir = rawDataDir(argc, argv);
    }
    args.yes = parser.isSet(yes);
    args.dryRun = parser.isSet(dryRun);
    args.quiet = parser.isSet(quiet);
    args.verbose = parser.isSet(verbose);
    if (parser.isSet(null) && parser.isSet(json)) {
        return usageError("--json and --null cannot be used together");
    }
    if (parser.isSet(null)) {
        lineEnd = '\0';
    }
    jsonOutput = parser.isSet(json);
    if (parser.isSet(minutes)) {
        args.minutesPerSecond = minutesPerSecondOf(parser.value(minutes).toStdString());
        if (!args.minutesPerSecond) {
            return usageError("--minutes-per-second takes 1 to " +
                              std::to_string(kMaxMinutesPerSecond));
        }
    }
    if (positional.isEmpty()) {
        return usageError("no command given");
    }
    args.command = positional.front().toStdString();
    const bool takesOperand =
        args.command == "run" || args.command == "history" || args.command == "undo";
    const qsizetype allowed = takesOperand ? 2 : 1;
    if (positional.size() > allowed) {
        return usageError("unexpected argument \"" + positional[allowed].toStdString() + "\"");
    }
    if (positional.size() == 2) {
        args.code = positional[1].toStdString();
    }
    if (args.command == "run" && args.code.empty()) {
        return usageError("run needs a command code (WF FF EM EX BL SZ TR PK SW)");
    }
    // A dry run previews one pass over a queue, and schedule has no last pass to preview.
    const bool schedule = args.command == "schedule";
    if (args.minutesPerSecond && !schedule) {
        return usageError("--minutes-per-second is an option of schedule");
    }
    if (args.dryRun && args.command != "run" && args.command != "undo") {
        return usageError("--dry-run is an option of run and undo");
    }
    if (args.verbose && args.command != "run" && !schedule) {
        return usageError("--verbose is an option of run and schedule");
    }
    return {std::move(args), 0};
}

std::string nativeText(std::u16string_view text) {
    const auto bytes = platform::toNativeName(text);
    return bytes ? *bytes : platform::toDisplayUtf8(text);
}

std::unique_ptr<settings::SettingsData> loadImage() {
    auto image = settings::NewSettingsImage();
    // What a killed save left beside the data files goes before they are read.
    platform::RemoveStaleDataFiles();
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
    if (jsonOutput) {
        putLine(cli::JsonLine("folders").number("entryCount", image->entryCount).str());
    } else {
        putLine("entryCount " + std::to_string(image->entryCount));
    }
    int index = 0;
    for (const settings::FolderEntry& entry : image->entriesInUse()) {
        const std::u16string_view path = settings::fieldText(entry.executionPath);
        std::vector<std::u16string> codes;
        for (const core::CommandId command : kCommandsInOrder) {
            if (entry.executes(command)) {
                codes.emplace_back(core::CommandCode(static_cast<std::int32_t>(command)));
            }
        }
        if (jsonOutput) {
            putLine(cli::JsonLine("folder")
                        .number("index", index++)
                        .text("path", path)
                        .texts("commands", codes)
                        .str());
            continue;
        }
        std::string line = std::to_string(index++) + " " + nativeText(path);
        for (const std::u16string& code : codes) {
            line += " " + platform::toDisplayUtf8(code);
        }
        putLine(line);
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
    explicit ProgressLine(bool quiet)
        : terminal_(cli::drawsProgress(isatty(STDERR_FILENO) != 0, std::getenv("TERM"), quiet)) {}
    ~ProgressLine() override { finish(); }

    void showStatus(std::u16string_view text) override {
        if (!terminal_) {
            return;
        }
        const std::lock_guard lock(mutex_);
        if (!throttle_.admits(cli::ProgressThrottle::Clock::now())) {
            return;
        }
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
    cli::ProgressThrottle throttle_;
    std::mutex mutex_;
};

// SIGINT, SIGTERM and SIGHUP as a request to stop: the handler notes the first signal and
// writes a byte on a pipe that an event loop or a waiting thread watches (a handler may do
// little more). A second SIGINT ends the program at once, as SIGINT does by default: what a
// kill leaves on disk (the trash, the journal) is settled at the next start.
class StopSignals {
public:
    static_assert(std::atomic<int>::is_always_lock_free, "the handler sets the signal");

    StopSignals() = default;
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    ~StopSignals() {
        for (const int number : kSignals) {
            std::signal(number, SIG_DFL);
        }
        writeEnd_ = -1;
        for (const int end : pipe_) {
            if (end >= 0) {
                close(end);
            }
        }
    }

    [[nodiscard]] bool Install() {
        if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
            return false;
        }
        writeEnd_ = pipe_[1];
        for (const int number : kSignals) {
            struct sigaction action = {};
            action.sa_handler = onSignal;
            // SIGINT's own action comes back once it was taken: a second one ends the program.
            action.sa_flags = SA_RESTART | (number == SIGINT ? SA_RESETHAND : 0);
            sigemptyset(&action.sa_mask);
            if (sigaction(number, &action, nullptr) != 0) {
                return false;
            }
        }
        return true;
    }
    int readEnd() const { return pipe_[0]; }
    // Empties the pipe, so that the notifier does not fire again for the same signals.
    void drain() const {
        char bytes[64];
        while (read(pipe_[0], bytes, sizeof bytes) > 0) {
        }
    }
    // Wakes whoever waits on the pipe, from any thread, without asking to stop.
    void wake() const {
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = write(pipe_[1], &byte, 1);
    }
    // Blocks until a byte comes on the pipe (a signal or a wake), and empties it.
    void waitForByte() const {
        pollfd ready{pipe_[0], POLLIN, 0};
        while (poll(&ready, 1, -1) < 0 && errno == EINTR) {
        }
        drain();
    }
    static bool stopRequested() { return signal_.load() != 0; }
    // The exit status after a stop: 128 + the number of the first signal, as a shell reports a
    // program that signal ended.
    static int exitStatus() { return 128 + signal_.load(); }
    // Says on stderr which signal stopped the command, with what comes after it: the exit
    // status.
    static int sayStopped(const char* rest = "") {
        const int number = signal_.load();
        const char* name = number == SIGINT ? "SIGINT" : number == SIGTERM ? "SIGTERM" : "SIGHUP";
        std::fprintf(stderr, "dustra-cli: stopped by %s%s\n", name, rest);
        return exitStatus();
    }

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

    static void onSignal(int number) {
        const int savedErrno = errno;
        int none = 0;
        signal_.compare_exchange_strong(none, number);
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = write(writeEnd_, &byte, 1);
        errno = savedErrno;
    }

    int pipe_[2] = {-1, -1};
    static inline std::atomic<int> signal_{0}; // the first signal that asked to stop
    static inline volatile std::sig_atomic_t writeEnd_ = -1;
};

// Installs the stop signals for a command; false, said on stderr, when they cannot be.
[[nodiscard]] bool installOrSay(StopSignals& signals) {
    if (signals.Install()) {
        return true;
    }
    std::fputs("dustra-cli: the signal handlers could not be installed\n", stderr);
    return false;
}

// The progress line of a task that a stop signal is passed on to. A task that runs in the
// main thread keeps it from seeing a signal until the task ends, so each of a task's status
// texts first passes a stop on (stopTask), from the thread the task runs in: the task then
// ends after the item in hand.
class StoppableProgress final : public core::StatusView {
public:
    explicit StoppableProgress(ProgressLine& line) : line_(line) {}

    void showStatus(std::u16string_view text) override {
        if (StopSignals::stopRequested() && stopTask) {
            stopTask();
        }
        line_.showStatus(text);
    }

    std::function<void()> stopTask;

private:
    ProgressLine& line_;
};

// The task that runs in the main thread, for a stop that comes while it runs.
class MainThreadTask {
public:
    void set(core::TaskRecord* task) {
        const std::lock_guard lock(mutex_);
        task_ = task;
    }
    void abort() {
        const std::lock_guard lock(mutex_);
        if (task_ != nullptr) {
            task_->abortRequested.store(1);
        }
    }

private:
    std::mutex mutex_;
    core::TaskRecord* task_ = nullptr;
};

// What could not be done, as the message on stderr words it: "cannot ACTION PATH: REASON".
std::string_view actionText(core::CCmnFunc::FailedAction action) {
    switch (action) {
    case core::CCmnFunc::FailedAction::Delete:
        return "delete";
    case core::CCmnFunc::FailedAction::Trash:
        return "move to the trash";
    case core::CCmnFunc::FailedAction::Move:
        return "move";
    case core::CCmnFunc::FailedAction::Read:
        return "read";
    case core::CCmnFunc::FailedAction::Journal:
        return "write the journal";
    }
    return "change";
}

// The action of a JSON failure: the message's words, but one word for the journal.
std::string_view jsonActionOf(core::CCmnFunc::FailedAction action) {
    return action == core::CCmnFunc::FailedAction::Journal ? "journal" : actionText(action);
}

// A failure as a JSON object, for --json.
void putFailure(std::string_view action, std::u16string_view path, int error) {
    putLine(cli::JsonLine("failure")
                .native("action", action)
                .text("path", path)
                .native("reason", platform::errorText(error))
                .str());
}

// A journal line that could not be read: named, and skipped by whatever reads the journal.
void reportDamage(const std::string& journal, const core::JournalDamage& damage) {
    if (jsonOutput) {
        putLine(cli::JsonLine("failure")
                    .native("action", "read")
                    .native("path", journal)
                    .number("line", static_cast<std::int64_t>(damage.line))
                    .native("reason", damage.reason)
                    .str());
    }
    std::fprintf(stderr, "dustra-cli: %s:%zu: %s, skipped\n", journal.c_str(), damage.line,
                 damage.reason.c_str());
}

// Every item a task could not delete, move or read, and a journal that could not be written,
// on stderr with the reason; the run then ends with status 1, although the result row keeps
// its count of what went.
class ItemFailures {
public:
    explicit ItemFailures(ProgressLine& progress) : progress_(progress) {}
    void watch(core::CCmnFunc& services) {
        services.setFailureReport(
            [this](core::CCmnFunc::FailedAction action, std::u16string_view path, int error) {
                progress_.finish();
                if (jsonOutput) {
                    putFailure(jsonActionOf(action), path, error);
                }
                std::fprintf(stderr, "dustra-cli: cannot %s %s: %s\n",
                             std::string(actionText(action)).c_str(), nativeText(path).c_str(),
                             platform::errorText(error).c_str());
                any_.store(true);
            });
        services.setUnreadableLineReport(
            [this](std::u16string_view path, std::int32_t line, std::string_view codeset) {
                progress_.finish();
                if (jsonOutput) {
                    putLine(cli::JsonLine("failure")
                                .native("action", "read")
                                .text("path", path)
                                .number("line", line)
                                .native("reason", "not text in " + std::string(codeset) +
                                                      ", the list is not used")
                                .str());
                }
                std::fprintf(stderr, "dustra-cli: %s:%d: not text in %.*s, the list is not used\n",
                             nativeText(path).c_str(), static_cast<int>(line),
                             static_cast<int>(codeset.size()), codeset.data());
                any_.store(true);
            });
    }
    bool any() const { return any_.load(); }

private:
    ProgressLine& progress_;
    std::atomic<bool> any_{false};
};

// A result row ends a task: written out at once, so that a reader of a pipe sees each task's
// row when the task ends.
void printResult(const core::ResultRow& row) {
    if (jsonOutput) {
        putLine(cli::JsonLine("result")
                    .text("date", row.date)
                    .text("name", row.name)
                    .text("info", row.info)
                    .text("status", row.status)
                    .text("path", row.path)
                    .str());
    } else {
        putLine(nativeText(core::LogFileLine(row)));
    }
    std::fflush(stdout);
}

// One of many items of a task's dry run: buffered, since a run may print hundreds of thousands
// of them; the task's result row flushes them.
void printDryRunItem(const core::DryRunItem& item) {
    if (!jsonOutput) {
        core::ForEachDryRunLine(item, [](std::u16string_view line) { putLine(nativeText(line)); });
        return;
    }
    if (item.action == core::DryRunItem::Action::Move) {
        putLine(cli::JsonLine("move").text("from", item.path).text("to", item.destination).str());
        return;
    }
    cli::JsonLine line("delete");
    line.text("path", item.path);
    if (!item.duplicateOf.empty()) {
        line.text("duplicateOf", item.duplicateOf);
    }
    putLine(line.str());
}

// The lines of an item a real run acted on: "trash PATH -> TRASHPATH", "delete PATH" (each
// followed by "  same as KEPT" for a duplicate) or "move FROM -> TO", in native bytes.
void putActionLines(const core::ActionDone& done) {
    switch (done.kind) {
    case core::ActionDone::Kind::Trash:
        putLine("trash " + nativeText(done.path) + " -> " + done.trashPath);
        break;
    case core::ActionDone::Kind::Delete:
        putLine("delete " + nativeText(done.path));
        break;
    case core::ActionDone::Kind::Move:
        putLine("move " + nativeText(done.path) + " -> " + nativeText(done.destination));
        return;
    }
    if (!done.duplicateOf.empty()) {
        putLine("  same as " + nativeText(done.duplicateOf));
    }
}

void putActionObject(const core::ActionDone& done) {
    if (done.kind == core::ActionDone::Kind::Move) {
        putLine(cli::JsonLine("move").text("from", done.path).text("to", done.destination).str());
        return;
    }
    const bool trashed = done.kind == core::ActionDone::Kind::Trash;
    cli::JsonLine line(trashed ? "trash" : "delete");
    line.text("path", done.path);
    if (trashed) {
        line.native("trashPath", done.trashPath);
    }
    if (!done.duplicateOf.empty()) {
        line.text("duplicateOf", done.duplicateOf);
    }
    putLine(line.str());
}

// With -v or --json, each item a real run trashes, deletes or moves is printed as it goes;
// buffered like a dry run's items, the task's result row flushing them.
void reportActions(core::CCmnFunc& services, ProgressLine& progress, bool verbose) {
    if (!verbose && !jsonOutput) {
        return;
    }
    services.setActionReport([&progress](const core::ActionDone& done) {
        progress.finish();
        if (jsonOutput) {
            putActionObject(done);
        } else {
            putActionLines(done);
        }
    });
}

// A task that waits for another Dustra process's task to end says so once on stderr.
void reportWaits(core::CCmnFunc& services, ProgressLine& progress) {
    services.setWaitReport([&progress] {
        progress.finish();
        std::fputs("dustra-cli: waiting for another Dustra process to finish acting\n", stderr);
    });
}

// What running commands needs, loaded in the window program's order: the options, the
// settings and the file-list library.
struct LoadedData {
    settings::Options& options;
    std::unique_ptr<settings::SettingsData> image;
    core::CVimoLibrary& library;
};

// Nothing when a part could not be loaded; the reason is on stderr.
std::optional<LoadedData> loadForCommands() {
    settings::Options& options = settings::Options::instance();
    if (!options.Read()) {
        std::fputs("dustra-cli: the options file could not be read\n", stderr);
        return std::nullopt;
    }
    auto image = loadImage();
    if (!image) {
        return std::nullopt;
    }
    core::CVimoLibrary& library = core::CVimoLibrary::instance();
    if (!library.Load()) {
        return std::nullopt;
    }
    return LoadedData{options, std::move(image), library};
}

// A run's start as the result rows give dates.
std::string dateText(std::time_t when) {
    return platform::toDisplayUtf8(
        core::DateTimeText(platform::toLocalTime({static_cast<std::int64_t>(when), 0})));
}

std::string runState(const core::JournalRun& run) {
    if (run.undone) {
        return "undone";
    }
    return run.canUndo() ? "can be undone" : "cannot be undone";
}

// The registered folders of a run's tasks, each once, in the order the run reached them.
std::vector<std::string> runFolders(const core::JournalRun& run) {
    std::vector<std::string> folders;
    for (const core::JournalTask& task : run.tasks) {
        if (std::find(folders.begin(), folders.end(), task.folder) == folders.end()) {
            folders.push_back(task.folder);
        }
    }
    return folders;
}

void putRunObject(const core::JournalRun& run) {
    using Kind = core::JournalAction::Kind;
    std::vector<std::u16string> folders;
    for (const std::string& one : runFolders(run)) {
        folders.push_back(platform::fromNativeName(one));
    }
    putLine(cli::JsonLine("run")
                .native("id", run.id)
                .text("date", platform::fromUtf8(dateText(run.started)))
                .native("commands", run.commands)
                .texts("folders", folders)
                .number("trashed", run.count(Kind::Trash))
                .number("moved", run.count(Kind::Move))
                .number("deletedForGood", run.count(Kind::Delete))
                .number("foldersMade", run.count(Kind::MakeFolder))
                .number("attributesChanged", run.count(Kind::Attributes))
                .native("state", runState(run))
                .str());
}

// "ID  DATE  COMMANDS  FOLDER (+N more)  trashed N, moved N, deleted for good N  STATE", with
// the folders made and the attributes changed among the counts when there are any.
std::string runLine(const core::JournalRun& run) {
    using Kind = core::JournalAction::Kind;
    const std::vector<std::string> folders = runFolders(run);
    std::string folder = folders.empty() ? "-" : folders.front();
    if (folders.size() > 1) {
        folder += " (+" + std::to_string(folders.size() - 1) + " more)";
    }
    std::string counts = "trashed " + std::to_string(run.count(Kind::Trash)) + ", moved " +
                         std::to_string(run.count(Kind::Move)) + ", deleted for good " +
                         std::to_string(run.count(Kind::Delete));
    if (const auto made = run.count(Kind::MakeFolder); made > 0) {
        counts += ", folders made " + std::to_string(made);
    }
    if (const auto changed = run.count(Kind::Attributes); changed > 0) {
        counts += ", attributes changed " + std::to_string(changed);
    }
    return run.id + "  " + dateText(run.started) + "  " + run.commands + "  " + folder + "  " +
           counts + "  " + runState(run);
}

std::string_view kindText(core::JournalAction::Kind kind) {
    switch (kind) {
    case core::JournalAction::Kind::Trash:
        return "trash";
    case core::JournalAction::Kind::Delete:
        return "delete";
    case core::JournalAction::Kind::Move:
        return "move";
    case core::JournalAction::Kind::MakeFolder:
        return "mkdir";
    case core::JournalAction::Kind::Attributes:
        return "attr";
    }
    return "change";
}

// One item of `history ID`: "WHERE PATH", followed by " -> NOW" when it is elsewhere now and
// "  (REASON)" when the action was not taken.
void putRunItem(const core::RunItem& item) {
    const std::string_view where = core::WhereText(item.where);
    if (jsonOutput) {
        cli::JsonLine line("item");
        line.native("kind", kindText(item.kind)).native("where", where).native("path", item.path);
        if (!item.now.empty()) {
            line.native("now", item.now);
        }
        if (!item.reason.empty()) {
            line.native("reason", item.reason);
        }
        putLine(line.str());
        return;
    }
    std::string line = std::string(where) + " " + item.path;
    if (!item.now.empty()) {
        line += " -> " + item.now;
    }
    if (item.where == core::RunItem::Where::Left) {
        line += "  (" + item.reason + ")";
    }
    putLine(line);
}

// The journals' folder; nothing, said on stderr, when the data folder cannot be determined.
std::optional<std::string> journalFolderOrSay() {
    auto folder = core::JournalFolder();
    if (!folder) {
        std::fputs("dustra-cli: the data folder cannot be determined\n", stderr);
    }
    return folder;
}

// Every journalled run, newest first; with id, what that run did to each item. A stop signal
// ends the listing.
int historyCommand(const std::string& id) {
    StopSignals signals;
    if (!installOrSay(signals)) {
        return 2;
    }
    const auto folder = journalFolderOrSay();
    if (!folder) {
        return 2;
    }
    core::PruneJournals(*folder, std::time(nullptr));
    const std::vector<core::JournalRun> runs = core::ReadJournals(*folder);
    if (id.empty()) {
        for (const core::JournalRun& run : runs) {
            if (StopSignals::stopRequested()) {
                break;
            }
            if (jsonOutput) {
                putRunObject(run);
            } else {
                putLine(runLine(run));
            }
        }
        return StopSignals::stopRequested() ? StopSignals::sayStopped() : 0;
    }
    const auto chosen = std::find_if(runs.begin(), runs.end(),
                                     [&](const core::JournalRun& run) { return run.id == id; });
    if (chosen == runs.end()) {
        std::fprintf(stderr, "dustra-cli: no run %s\n", id.c_str());
        return 1;
    }
    for (const core::JournalDamage& damage : chosen->damaged) {
        reportDamage(chosen->path, damage);
    }
    for (const core::RunItem& item : core::RunItems(*chosen)) {
        if (StopSignals::stopRequested()) {
            break;
        }
        putRunItem(item);
    }
    return StopSignals::stopRequested() ? StopSignals::sayStopped() : 0;
}

void printUndoStep(const core::UndoStep& step) {
    if (!jsonOutput) {
        putLine(core::UndoStepLine(step));
        return;
    }
    switch (step.kind) {
    case core::UndoStep::Kind::Restore:
        putLine(cli::JsonLine("restore").native("path", step.path).str());
        return;
    case core::UndoStep::Kind::MoveBack:
        putLine(cli::JsonLine("moveBack")
                    .native("from", step.path)
                    .native("to", step.movedBackTo)
                    .str());
        return;
    case core::UndoStep::Kind::RemoveFolder:
        putLine(cli::JsonLine("removeFolder").native("path", step.path).str());
        return;
    case core::UndoStep::Kind::PutAttributes:
        putLine(cli::JsonLine("putAttributes").native("path", step.path).str());
        return;
    case core::UndoStep::Kind::Lost:
        putLine(cli::JsonLine("lost").native("path", step.path).str());
        return;
    }
}

// The run undo is to act on: run id, or the newest that can still be undone; nothing, said on
// stderr, when there is none or it has nothing left to undo.
const core::JournalRun* runToUndo(const std::vector<core::JournalRun>& runs,
                                  const std::string& id) {
    const auto chosen = std::find_if(runs.begin(), runs.end(), [&](const core::JournalRun& run) {
        return id.empty() ? run.canUndo() : run.id == id;
    });
    if (chosen == runs.end()) {
        std::fprintf(stderr,
                     id.empty() ? "dustra-cli: nothing left to undo\n" : "dustra-cli: no run %s\n",
                     id.c_str());
        return nullptr;
    }
    if (!chosen->canUndo()) {
        std::fprintf(stderr, "dustra-cli: run %s %s\n", chosen->id.c_str(),
                     chosen->undone ? "was undone already" : "cannot be undone");
        return nullptr;
    }
    return &*chosen;
}

// What stopped undo, on stderr (and as JSON failures): items left where they are, skipped
// journal lines, and undo's own journal lines that could not be written.
void reportUndoProblems(const core::JournalRun& run, const core::UndoReport& report) {
    for (const core::JournalDamage& damage : report.damaged) {
        reportDamage(run.path, damage);
    }
    for (const auto& item : report.leftAlone) {
        if (jsonOutput) {
            putLine(cli::JsonLine("failure")
                        .native("action", "undo")
                        .native("path", item.path)
                        .native("reason", item.reason)
                        .str());
        }
        std::fprintf(stderr, "dustra-cli: left %s where it is: %s\n", item.path.c_str(),
                     item.reason.c_str());
    }
    if (report.journalError != 0) {
        if (jsonOutput) {
            putFailure("journal", platform::fromNativeName(run.path), report.journalError);
        }
        std::fprintf(stderr, "dustra-cli: cannot write the journal %s: %s\n", run.path.c_str(),
                     platform::errorText(report.journalError).c_str());
    }
}

// Puts back what run id (or the newest run not yet undone) did; exit status 0 only when
// everything that can come back came back. A stop signal ends undo after the item in hand; the
// run stays undoable for the rest.
int undoCommand(const std::string& id, bool dryRun) {
    StopSignals signals;
    if (!installOrSay(signals)) {
        return 2;
    }
    const auto folder = journalFolderOrSay();
    if (!folder) {
        return 2;
    }
    if (!dryRun) {
        core::TidyAfterKilledRuns(*folder);
    }
    const std::vector<core::JournalRun> runs = core::ReadJournals(*folder);
    const core::JournalRun* const chosen = runToUndo(runs, id);
    if (chosen == nullptr) {
        return 1;
    }
    // Each step, and each item deleted for good, which cannot come back.
    const core::UndoReport report =
        core::UndoRun(*chosen, dryRun, printUndoStep, &StopSignals::stopRequested);
    std::fflush(stdout);
    reportUndoProblems(*chosen, report);
    if (report.stopped) {
        return StopSignals::sayStopped(dryRun ? "" : "; undo again for what is left");
    }
    return report.complete() ? 0 : 1;
}

// Waits while a task runs on the worker, waking at its end and at a stop signal, which is
// passed on to the task at once.
void awaitWorker(core::CDispatcher& dispatcher, const StopSignals& signals) {
    while (dispatcher.state() == core::CDispatcher::State::WorkerRunning) {
        if (StopSignals::stopRequested()) {
            dispatcher.RequestWorkerStop();
        }
        signals.waitForByte();
    }
}

// Queues the command for every folder, as the 操作 menu does, and runs the queue to its end
// through the dispatcher, on the worker or not by the OPTION option. A stop signal stops the
// running task after the item in hand; its row is printed, and the tasks after it do not start.
int runCommand(core::CommandId command, bool dryRun, bool verbose, bool quiet) {
    StopSignals signals;
    if (!installOrSay(signals)) {
        return 2;
    }
    const auto loaded = loadForCommands();
    if (!loaded) {
        return 2;
    }
    settings::Options& options = loaded->options;
    settings::SettingsData* const image = loaded->image.get();
    core::CVimoLibrary& library = loaded->library;
    core::CTempDialog lists;
    core::CCmnFunc services(lists, options.cpu());
    // Every action of a real run is journalled, so that `undo` can put it back. What killed
    // runs left is settled first, before their journals may be pruned.
    std::optional<core::RunJournal> journal;
    if (dryRun) {
        services.setDryRun(printDryRunItem);
    } else if (const auto folder = core::JournalFolder()) {
        core::TidyAfterKilledRuns(*folder);
        core::PruneJournals(*folder, std::time(nullptr));
        const std::u16string_view code = core::CommandCode(static_cast<std::int32_t>(command));
        journal.emplace(*folder, std::string(code.begin(), code.end()), std::time(nullptr));
        services.setJournal(&*journal);
    }
    const commands::CommandContext context{library, services, lists};
    commands::CommandSet commandSet(context);

    ProgressLine progress(quiet);
    ItemFailures failures(progress);
    failures.watch(services);
    reportActions(services, progress, verbose);
    reportWaits(services, progress);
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
    hooks.workerEnded = [&signals] { signals.wake(); };
    hooks.taskDone = [&](std::int32_t doneCode, core::TaskRecord& task) {
        progress.finish();
        anyFailed = anyFailed || doneCode == core::kFailedDone;
        if (core::IsLoggedResult(options.writeLog(), task)) {
            printResult(core::MakeResultRow(doneCode, task, core::CurrentLocalTime(),
                                            dryRun ? core::RunKind::Preview : core::RunKind::Real));
        }
        queue.TaskDoneMessage();
    };
    core::CDispatcher dispatcher(lists, commandSet.table(), hooks, &library);
    dispatcherRef = &dispatcher;
    MainThreadTask mainThreadTask;
    StoppableProgress status(progress);
    // Called from the thread the task runs in: a task on the worker finds the dispatcher
    // running it.
    status.stopTask = [&] {
        if (dispatcher.state() == core::CDispatcher::State::WorkerRunning) {
            dispatcher.RequestWorkerStop();
        } else {
            mainThreadTask.abort();
        }
    };

    queue.QueueCommandMessage(static_cast<std::int32_t>(command));
    while (queue.Count() > 0) {
        // After a stop only an ended task's completion is taken: nothing more starts.
        if (StopSignals::stopRequested() && dispatcher.state() == core::CDispatcher::State::Idle) {
            break;
        }
        queue.PumpMessage([&](std::int32_t id, core::TaskRecord& record) {
            mainThreadTask.set(&record);
            dispatcher.RunTaskMessage(id, record, &status);
            mainThreadTask.set(nullptr);
        });
        // The next task starts as soon as this one ends: the pump's period paces the window's
        // list, not the work.
        awaitWorker(dispatcher, signals);
    }
    dispatcher.Shutdown();
    if (StopSignals::stopRequested()) {
        return StopSignals::sayStopped();
    }
    return anyFailed || failures.any() ? 1 : 0;
}

// After a stop signal, once no task runs: nothing more starts (the queue is emptied) and the
// event loop ends.
void endAfterStop(core::ExecutionRunner& runner) {
    runner.StopTimers();
    runner.Clear();
    QCoreApplication::quit();
}

// A stop signal seen by the event loop: nothing more is queued or started, and a task on the
// worker is asked to stop; the pump then reports its end as usual, whose row is printed, and
// the program ends after it (taskFinished). Without a task the program ends at once.
void stopSchedule(core::ExecutionRunner& runner) {
    runner.StopTimers();
    if (!runner.IsTaskRunning() && runner.dispatcher().state() == core::CDispatcher::State::Idle) {
        endAfterStop(runner);
        return;
    }
    runner.StopRunningTask();
    runner.RestartPumpMessage();
}

// A clock that starts at the real time and runs minutesPerSecond minutes each real second.
core::Clock fastClock(int minutesPerSecond) {
    const std::time_t start = std::time(nullptr);
    const auto startedAt = std::chrono::steady_clock::now();
    return [start, startedAt, minutesPerSecond] {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - startedAt)
                                 .count();
        const std::int64_t seconds = start + elapsed * 60 * minutesPerSecond / 1000;
        return platform::toLocalTime({seconds, 0});
    };
}

// The lock that keeps a data folder to one scheduler, named after the folder's real path (its
// FNV-1a hash), so that every path to the folder names the same lock. Nothing when the data
// folder cannot be determined.
std::optional<std::string> schedulerLockName() {
    const auto folder =
        platform::DataPath(u"", static_cast<int>(platform::DataPathMode::DataDirectory));
    auto path = folder ? platform::toNativeName(*folder) : std::nullopt;
    if (!path) {
        return std::nullopt;
    }
    if (char* real = ::realpath(path->c_str(), nullptr)) {
        *path = real;
        std::free(real);
    }
    while (path->size() > 1 && path->back() == '/') {
        path->pop_back();
    }
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char byte : *path) {
        hash = (hash ^ static_cast<unsigned char>(byte)) * 1099511628211ULL;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return "schedule-" + std::string(hex);
}

// Takes the data folder's scheduler lock into lock; false when another schedule holds it. A
// lock that cannot be taken for another reason (no usable lock folder) lets the schedule run,
// and an event-log entry says why.
[[nodiscard]] bool takeSchedulerLock(platform::UserLock& lock) {
    const std::optional<std::string> name = schedulerLockName();
    if (!name) {
        DUSTRA_EVENT_LOG(platform::kStepFailed, 0, 0);
        return true;
    }
    lock = platform::UserLock::tryTake(*name);
    if (lock.held()) {
        return true;
    }
    if (lock.error() == EWOULDBLOCK) {
        return false;
    }
    DUSTRA_EVENT_LOG(platform::kEventError, lock.error(), 0, platform::fromNativeName(*name));
    return true;
}

// Runs the timetable through the program's runner until a stop signal, printing each result
// row; the running task then stops after the item in hand, and its row is printed as well
// (stopSchedule). One data folder has one scheduler: a second is refused.
int scheduleCommand(std::optional<int> minutesPerSecond, bool verbose, bool quiet) {
    platform::UserLock scheduler;
    if (!takeSchedulerLock(scheduler)) {
        std::fputs("dustra-cli: another schedule is running for this data folder\n", stderr);
        return 2;
    }
    const auto loaded = loadForCommands();
    if (!loaded) {
        return 2;
    }
    StopSignals signals;
    if (!signals.Install()) {
        std::fputs("dustra-cli: the signal handlers could not be installed\n", stderr);
        return 2;
    }
    settings::Options& options = loaded->options;
    if (!core::SchedulerTickPeriodMs(options.timer())) {
        std::fputs("dustra-cli: TIMER is 0, so the timetable queues nothing\n", stderr);
    }
    int argc = 1;
    char name[] = "dustra-cli";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);

    core::CTempDialog lists;
    core::CCmnFunc services(lists, options.cpu());
    // Each task that changes the disk keeps a journal of its own, as in the window program.
    if (const auto journals = core::JournalFolder()) {
        core::TidyAfterKilledRuns(*journals);
        core::PruneJournals(*journals, std::time(nullptr));
        services.setTaskJournals(*journals);
    }
    const commands::CommandContext context{loaded->library, services, lists};
    commands::CommandSet commandSet(context);
    core::ResultLog log;
    ProgressLine progress(quiet);
    ItemFailures failures(progress);
    failures.watch(services);
    reportActions(services, progress, verbose);
    reportWaits(services, progress);
    StoppableProgress status(progress);

    core::ExecutionRunner* runnerRef = nullptr;
    core::ExecutionRunner::Hooks hooks;
    hooks.option = [&options](settings::OptionIndex index) { return options.Get(index); };
    hooks.taskFinished = [&progress, &runnerRef](std::int32_t, const core::TaskRecord&,
                                                 const core::ResultRow* row) {
        progress.finish();
        if (row != nullptr) {
            printResult(*row);
        }
        if (StopSignals::stopRequested()) {
            endAfterStop(*runnerRef);
        }
    };
    const core::Clock clock =
        minutesPerSecond ? fastClock(*minutesPerSecond) : core::Clock(core::CurrentLocalTime);
    core::ExecutionRunner runner(
        {lists, *loaded->image, loaded->library, commandSet.table(), log, &status}, hooks, clock,
        minutesPerSecond ? *minutesPerSecond * 60 : 1);
    runnerRef = &runner;
    // From the thread the task runs in: a task on the worker is this dispatcher's.
    status.stopTask = [&runner] {
        runner.AbortUiThreadTask();
        runner.dispatcher().RequestWorkerStop();
    };

    QSocketNotifier stopNotifier(signals.readEnd(), QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, [&signals, &runner] {
        signals.drain();
        stopSchedule(runner);
    });
    runner.Start();
    QCoreApplication::exec();
    // The day's log file takes the last rows too.
    runner.RefreshDailyLog();
    runner.Shutdown();
    progress.finish();
    return StopSignals::sayStopped();
}

// For tests: DUSTRA_TEST_RAISE_AT names a test point (platform::testPoint) at whose first
// passing the signals DUSTRA_TEST_RAISE lists (numbers, comma separated) are raised in the
// thread that reached it, so that a test can stop the program at a known step of its work.
struct RaiseAtTestPoint {
    std::string point;
    std::vector<int> signals;
    std::atomic<bool> raised{false};
};
RaiseAtTestPoint raiseAtTestPoint;

void raiseIfAtTestPoint(const char* name) {
    if (raiseAtTestPoint.point != name || raiseAtTestPoint.raised.exchange(true)) {
        return;
    }
    for (const int number : raiseAtTestPoint.signals) {
        std::raise(number);
    }
}

void installTestSignals() {
    const char* point = std::getenv("DUSTRA_TEST_RAISE_AT");
    const char* numbers = std::getenv("DUSTRA_TEST_RAISE");
    if (point == nullptr || numbers == nullptr) {
        return;
    }
    raiseAtTestPoint.point = point;
    for (std::string_view rest = numbers; !rest.empty();) {
        int number = 0;
        const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
        if (error != std::errc()) {
            return;
        }
        raiseAtTestPoint.signals.push_back(number);
        rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
        if (rest.starts_with(',')) {
            rest.remove_prefix(1);
        }
    }
    platform::setTestPointHook(raiseIfAtTestPoint);
}

} // namespace

int main(int argc, char** argv) {
    const Parsed parsed = parseArguments(argc, argv);
    if (!parsed.args) {
        return parsed.status;
    }
    installTestSignals();
    const std::optional<Arguments>& args = parsed.args;
    if (args->dataDir) {
        // A mistyped data folder would otherwise be made, empty, and everything run without
        // the user's settings.
        struct stat status {};
        if (::stat(args->dataDir->c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
            std::fprintf(stderr, "dustra-cli: the data folder %s does not exist\n",
                         args->dataDir->c_str());
            return 2;
        }
        setenv("DUSTRA_DATA_DIR", args->dataDir->c_str(), 1);
    }
    // File names and list files follow the user's locale, as in the window program.
    std::setlocale(LC_ALL, "");
    ConsoleMessageBox box(args->yes);
    // The commands that only look create nothing: no data folder, no empty settings file, no
    // journal folder, and they prune no journals.
    const bool onlyReads = args->command == "folders" || args->command == "history" ||
                           (args->dryRun && (args->command == "run" || args->command == "undo"));
    platform::SetDataFolderReadOnly(onlyReads);
    if (args->command == "folders") {
        return printFolders();
    }
    if (args->command == "run") {
        const auto command = commandOfCode(args->code);
        if (!command) {
            std::fprintf(stderr, "dustra-cli: unknown command code \"%s\"\n", args->code.c_str());
            return 2;
        }
        return runCommand(*command, args->dryRun, args->verbose, args->quiet);
    }
    if (args->command == "schedule") {
        return scheduleCommand(args->minutesPerSecond, args->verbose, args->quiet);
    }
    if (args->command == "history") {
        return historyCommand(args->code);
    }
    if (args->command == "undo") {
        return undoCommand(args->code, args->dryRun);
    }
    return usageError("unknown command \"" + args->command + "\"").status;
}
