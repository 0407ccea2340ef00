// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CliArguments.h"

#include <QCommandLineParser>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string_view>

namespace cli {
namespace {

// Turns the command line into either a filled Arguments value or an exit status; no command is
// carried out here. parseArguments is the way in: Qt's parser splits options from positionals,
// help and version are printed and end the parse, and what remains is checked option by option
// against the command. Each refusal goes through usageError, which prints one message and yields
// status 2. The usage text is also input: commandHelp cuts single commands out of it by its line
// starts, so its indentation has to keep to the layout that function looks for.
constexpr const char* kUsage =
    "usage: dustra-cli [--data-dir DIR] [--yes] [--quiet] [--json | --null] [--verbose]\n"
    "                  COMMAND [ARGUMENT] [--dry-run]\n"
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
    "--null, -0      of run, schedule and undo: standard output carries only the paths acted\n"
    "                on (or, with --dry-run, to be), each ended by a NUL, and the result rows\n"
    "                go to stderr; of folders and history: each line ends with a NUL\n"
    "--quiet, -q     no progress line on stderr (it is drawn only on a terminal whose TERM is\n"
    "                set and not dumb, at most about ten times a second, and erased before\n"
    "                any other line)\n"
    "signals: SIGINT, SIGTERM and SIGHUP stop run, schedule and undo after the item in hand (a\n"
    "stopped task's row is printed, ending in （中断）, and no task after it starts; undo leaves\n"
    "the rest for the next undo) and history at once, with the exit status 128 + the signal's\n"
    "number: 130, 143 or 129, and \"dustra-cli: stopped by SIGNAL\" on stderr. A second SIGINT\n"
    "ends the program at once; what that leaves on disk is settled when run, schedule or undo\n"
    "next starts.\n";

// Kept apart from the usage text because commandHelp appends that text's whole tail to each
// command's help. These lines are added just for --help without a command.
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

// At 1440 a whole day of the timetable passes in one second. The error message is built from this
// constant, but the usage text spells out "1 to 1440" by hand, so a new limit has to be written
// there too.
constexpr int kMaxMinutesPerSecond = 1440;

// Accepts a whole decimal number in range and nothing around it. "60" gives 60; "0" and "1441"
// fail the range, "" and "abc" fail the conversion, and a number too large for int comes back as
// an error instead of wrapping.
std::optional<int> minutesPerSecondOf(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing text: for "60x" the conversion succeeds with 60 but stops at
    // the x, short of the end.
    if (error != std::errc() || end != text.data() + text.size() || value < 1 ||
        value > kMaxMinutesPerSecond) {
        return std::nullopt;
    }
    return value;
}

// The empty optional tells the caller that there is nothing to run; the status beside it is the 2
// from reportUsageError, which has already written the message to stderr.
Parsed usageError(const std::string& message) { return {std::nullopt, reportUsageError(message)}; }

// The end of a parse that printed the help or the version: result is fputs's or printf's, which
// is negative when the write failed.
Parsed printed(int result) { return {std::nullopt, 0, result < 0 ? errno : 0}; }

// The help of one command: its lines of the usage text, from its own line to the next command.
std::string commandHelp(std::string_view command) {
    // The cutting rests on the layout: a command's line starts with exactly two spaces, its
    // further lines with more, and the options section begins at the first line that starts with
    // "--".
    const std::string_view usage(kUsage);
    // The newline and two spaces tie the match to the start of a command line, so the word "run"
    // inside a description is not taken for the command.
    const std::string marker = "\n  " + std::string(command);
    const auto from = usage.find(marker);
    if (from == std::string_view::npos) {
        // A name without an entry gets the whole usage text, which lists the commands there are.
        return std::string(usage);
    }
    auto to = usage.find("\n  ", from + marker.size());
    // A third space after the newline marks a continuation line of the same command, so the search
    // moves on to the next line until one starts a new command.
    while (to != std::string_view::npos && usage.substr(to + 3, 1) == " ") {
        to = usage.find("\n  ", to + 1);
    }
    const auto options = usage.find("\n--");
    // The last command has no command after it, so the search runs through the options to npos;
    // the start of the options section then ends its text. For the others the next command comes
    // first and this changes nothing.
    to = std::min(to, options);
    // The 3 skips the newline and the two spaces of the marker, so the text starts with the
    // command's name and can follow "[OPTIONS] " directly.
    std::string text(usage.substr(from + 3, to - from - 3));
    // A command whose description starts on its own line ("folders   the ...") gets it on the
    // next line, laid out as the others are.
    const auto firstLineEnd = std::min(text.find('\n'), text.size());
    // Two spaces before the first line's end mean that the description shares that line. In
    // "folders   the execution" the gap is at 7 and the description at 10, giving "folders", a
    // line break, and the description indented by 12. For "history [ID]" the line ends at 12 and
    // the first gap comes after it, so the text stays as it is.
    if (const auto gap = text.find("  "); gap < firstLineEnd) {
        const auto description = text.find_first_not_of(' ', gap);
        text = text.substr(0, gap) + "\n" + std::string(12, ' ') + text.substr(description);
    }
    // The options and signals sections apply across commands, so they follow each command's own
    // lines; the 1 skips the newline found before "--".
    return "usage: dustra-cli [OPTIONS] " + text + "\n" + std::string(usage.substr(options + 1));
}

// The raw bytes given for --data-dir: Qt's own decoding of the arguments cannot carry a path
// that is not valid text in the locale.
std::optional<std::string> rawDataDir(int argc, char** argv) {
    std::optional<std::string> found;
    // Starts after the program's name and keeps overwriting the result, so the last one given
    // wins: "--data-dir /a --data-dir=/b" yields "/b".
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // What follows a bare "--" is positional, even if it looks like the option.
        if (argument == "--") {
            break;
        }
        if (argument == "--data-dir" && i + 1 < argc) {
            // Stepping over the value keeps it from being read as an option itself, for example a
            // folder named "--". A --data-dir with no value after it does not get this far, since
            // Qt's parse has already refused it.
            found = argv[++i];
        } else if (argument.starts_with("--data-dir=")) {
            found = std::string(argument.substr(std::string_view("--data-dir=").size()));
        }
    }
    return found;
}

} // namespace

// Returns the exit status for a usage error, so a caller can print and return in one expression.
int reportUsageError(const std::string& message) {
    std::fprintf(stderr, "dustra-cli: %s (see dustra-cli --help)\n", message.c_str());
    return 2;
}

// The order of the checks decides which message appears, since the first failure ends the parse.
// An unknown option is refused even beside --help, whereas --help wins over a bad combination such
// as --json with --null. The command's name is not checked against a list: an unknown one passes
// with its name in args.command, for the caller to deal with.
Parsed parseArguments(int argc, char** argv) {
    QStringList list;
    // Starts at 0 because Qt's parser takes the first entry for the program's name and skips it.
    for (int i = 0; i < argc; ++i) {
        list << QString::fromLocal8Bit(argv[i]);
    }
    QCommandLineParser parser;
    // Options may follow the command. Were they taken as positionals there, "run SW --dry-run"
    // would have three of them and be refused as one too many.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    // Declared as an ordinary option, so that help prints the usage text above; the descriptions
    // passed to these options do not appear in it.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("show this help"));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("show the version"));
    // The third argument, the value's name, is what makes an option take a value. Without it, the
    // folder after --data-dir would become the first positional and so the command.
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
    // parse reports a failure and returns, where process would print its own message and end the
    // program, bypassing the exit status chosen here.
    if (!parser.parse(list)) {
        return usageError(parser.errorText().toStdString());
    }
    const QStringList positional = parser.positionalArguments();
    if (parser.isSet(help)) {
        const std::string text = positional.isEmpty()
                                     ? std::string(kUsage) + kExamples
                                     : commandHelp(positional.front().toStdString());
        return printed(std::fputs(text.c_str(), stdout));
    }
    if (parser.isSet(version)) {
        return printed(std::printf("dustra-cli %s\n", DUSTRA_VERSION));
    }
    Arguments args;
    // Qt decides whether the option was given; its bytes are then read again from argv.
    if (parser.isSet(dataDir)) {
        args.dataDir = rawDataDir(argc, argv);
    }
    args.yes = parser.isSet(yes);
    args.dryRun = parser.isSet(dryRun);
    args.quiet = parser.isSet(quiet);
    args.verbose = parser.isSet(verbose);
    // Both options set the same output mode, so one would silently override the other; with
    // neither, the mode keeps its default.
    if (parser.isSet(null) && parser.isSet(json)) {
        return usageError("--json and --null cannot be used together");
    }
    if (parser.isSet(null)) {
        args.output = OutputMode::NulEnded;
    } else if (parser.isSet(json)) {
        args.output = OutputMode::Json;
    }
    if (parser.isSet(minutes)) {
        // An empty result here means a bad value, as the option is known to be set. Past this
        // block, a held value therefore also means that the option was given, which the check
        // against the command relies on.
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
    // The count includes the command itself: "run SW" is two, "folders" one.
    const qsizetype allowed = takesOperand ? 2 : 1;
    if (positional.size() > allowed) {
        // The index equals the allowed count and so names the first argument too many: for "run SW
        // FF" that is position 2, "FF".
        return usageError("unexpected argument \"" + positional[allowed].toStdString() + "\"");
    }
    // Two positionals can remain just for run, history and undo. The field holds a command code
    // for run and a run's ID for the other two.
    if (positional.size() == 2) {
        args.code = positional[1].toStdString();
    }
    // Catches a missing code and an empty one (run "") alike; history and undo may go without.
    if (args.command == "run" && args.code.empty()) {
        return usageError("run needs a command code (WF FF EM EX BL SZ TR PK SW)");
    }
    // A dry run previews one pass over a queue, and schedule has no last pass to preview.
    const bool schedule = args.command == "schedule";
    // An option that the command has no use for is refused, not ignored, so that nobody believes
    // it took effect. This matters most for --dry-run, which promises that nothing changes.
    if (args.minutesPerSecond && !schedule) {
        return usageError("--minutes-per-second is an option of schedule");
    }
    if (args.dryRun && args.command != "run" && args.command != "undo") {
        return usageError("--dry-run is an option of run and undo");
    }
    if (args.verbose && args.command != "run" && !schedule) {
        return usageError("--verbose is an option of run and schedule");
    }
    // Status 0 also comes with printed help or version, so it is the filled optional, not the
    // status, that says there is a command to run.
    return {std::move(args), 0};
}

} // namespace cli
