// SPDX-License-Identifier: GPL-3.0-or-later
// dustra-cli: runs Dustra's work on the same data files as the window program, without a
// display. Subcommands, each in a file of its own:
//   folders          prints the registered execution folders and the commands switched on
//   run CODE         queues a command for every folder, as the 操作 menu does, runs the queue
//                    through the program's dispatcher and prints each result row
//   schedule         runs the timetable as the window program does, without a window, and prints
//                    each result row, until SIGINT, SIGTERM or SIGHUP
//   history [ID]     the journalled runs, or what run ID did to each item
//   undo [ID]        puts back what a journalled run trashed, moved, made or changed
#include "cli/CliArguments.h"
#include "cli/Commands.h"
#include "cli/ConsoleMessageBox.h"
#include "cli/Output.h"
#include "cli/ProgressThrottle.h"
#include "cli/StopSignals.h"
#include "platform/DataDirectory.h"
#include "platform/ItemIdentity.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Points the program at the data folder given by --data-dir; false, said on stderr, when it
// is not an existing folder: a mistyped data folder would otherwise be made, empty, and
// everything run without the user's settings.
[[nodiscard]] bool useDataDir(const std::string& dataDir) {
    struct stat status {};
    if (::stat(dataDir.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        std::fprintf(stderr, "dustra-cli: the data folder %s does not exist\n", dataDir.c_str());
        return false;
    }
    if (setenv("DUSTRA_DATA_DIR", dataDir.c_str(), 1) != 0) {
        std::fprintf(stderr, "dustra-cli: the data folder %s cannot be used: %s\n", dataDir.c_str(),
                     platform::errorText(errno).c_str());
        return false;
    }
    return true;
}

// DUSTRA_DATA_DIR is taken as --data-dir is: a folder that does not exist is an error, not
// a new, empty data folder whose run would have none of the user's settings.
[[nodiscard]] bool dataDirFromEnvironmentExists() {
    const char* dataDir = std::getenv("DUSTRA_DATA_DIR");
    if (dataDir == nullptr || *dataDir == '\0') {
        return true;
    }
    struct stat status {};
    if (::stat(dataDir, &status) == 0 && S_ISDIR(status.st_mode)) {
        return true;
    }
    std::fprintf(stderr, "dustra-cli: the data folder %s (DUSTRA_DATA_DIR) does not exist\n",
                 dataDir);
    return false;
}

// The commands that only look create nothing: no data folder, no empty settings file, no
// journal folder, and they prune no journals. Undo makes the data folder writable only once
// it has a run to undo.
bool onlyReads(const cli::Arguments& args) {
    return args.command == "folders" || args.command == "history" || args.command == "undo" ||
           (args.dryRun && args.command == "run");
}

int runArguments(const cli::Arguments& args, cli::Output& out) {
    cli::installTestSignals();
    if (args.dataDir ? !useDataDir(*args.dataDir) : !dataDirFromEnvironmentExists()) {
        return 2;
    }
    // File names and list files follow the user's locale, as in the window program; a locale
    // that is not installed leaves the "C" locale, as in any program.
    std::setlocale(LC_ALL, "");
    ConsoleMessageBox box(args.yes);
    platform::SetDataFolderReadOnly(onlyReads(args));
    if (args.command == "folders") {
        return cli::foldersCommand(out);
    }
    if (args.command == "run") {
        return cli::runCommand(out, args.code, args.dryRun, args.verbose);
    }
    if (args.command == "schedule") {
        return cli::scheduleCommand(out, args.minutesPerSecond, args.verbose);
    }
    if (args.command == "history") {
        return cli::historyCommand(out, args.code);
    }
    if (args.command == "undo") {
        return cli::undoCommand(out, args.code, args.dryRun);
    }
    return cli::reportUsageError("unknown command \"" + args.command + "\"");
}

} // namespace

int main(int argc, char** argv) {
    const cli::Parsed parsed = cli::parseArguments(argc, argv);
    if (!parsed.args) {
        return cli::closeStandardOutput(parsed.status, parsed.writeError);
    }
    cli::Output out(
        parsed.args->output,
        cli::drawsProgress(isatty(STDERR_FILENO) != 0, std::getenv("TERM"), parsed.args->quiet),
        isatty(STDOUT_FILENO) != 0);
    return out.close(runArguments(*parsed.args, out));
}
