// dustra-cli: runs Dustra's work on the same data files as the window program, without a
// display. Subcommands:
//   folders   prints the registered execution folders and the commands switched on for each
#include "cli/ConsoleMessageBox.h"
#include "core/TaskRecord.h"
#include "platform/Text.h"
#include "settings/SettingsData.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: dustra-cli [--data-dir DIR] [--yes] COMMAND\n"
    "commands:\n"
    "  folders   the execution folders: entryCount, then per folder its index, its path and\n"
    "            the codes of the commands switched on (WF FF EM EX BL SZ TR PK SW)\n"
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
    std::string command;
};

std::optional<Arguments> parseArguments(int argc, char** argv) {
    Arguments args;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--data-dir" && i + 1 < argc) {
            args.dataDir = argv[++i];
        } else if (argument == "--yes") {
            args.yes = true;
        } else if (!argument.starts_with("--") && args.command.empty()) {
            args.command = argument;
        } else {
            std::fprintf(stderr, "dustra-cli: unexpected argument \"%s\"\n", argument.c_str());
            return std::nullopt;
        }
    }
    if (args.command.empty()) {
        return std::nullopt;
    }
    return args;
}

std::string nativeText(std::u16string_view text) {
    const auto bytes = platform::toNativeName(text);
    return bytes ? *bytes : platform::toDisplayUtf8(text);
}

int printFolders() {
    const auto image = settings::NewSettingsImage();
    if (!image || !settings::LoadSettings(*image)) {
        std::fputs("dustra-cli: the settings could not be loaded\n", stderr);
        return 1;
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
    ConsoleMessageBox box(args->yes);
    if (args->command == "folders") {
        return printFolders();
    }
    std::fprintf(stderr, "dustra-cli: unknown command \"%s\"\n", args->command.c_str());
    std::fputs(kUsage, stderr);
    return 2;
}
