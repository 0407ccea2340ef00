// SPDX-License-Identifier: GPL-3.0-or-later
// vimo-list: lists a pattern with the file-list library exactly as the program does, so anyone
// can see how the library sees a folder. Each row's seven cells are printed tab-separated,
// names as the file system's own bytes; the final error code goes to stderr.
#include "cli/ListingRoutines.h"
#include "core/WorkTable.h"
#include "library/VimoModule.h"
#include "platform/FileSystem.h"
#include "platform/SharedLibrary.h"
#include "platform/Text.h"
#include "platform/Wildcard.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

constexpr const char* kUsage =
    "usage: vimo-list [--mode N] [--descend] [--max-depth N] [--folder-rows] [--keys]\n"
    "                 [--skip-system] [--skip-hidden] [--sort MODE] PATTERN\n"
    "PATTERN is a folder (its whole content is listed) or a folder followed by a name pattern\n"
    "with * and ? (\"/data/*.txt\"). Exit status: 0 listed, 1 library not usable, 2 bad usage.\n";

struct Arguments {
    int mode = 0;
    bool descend = false;
    int maxDepth = 0;
    bool folderRows = false;
    bool keys = false;
    bool skipSystem = false;
    bool skipHidden = false;
    // Empty means the rows stay in the order the listing gave them; 0 cannot stand for that, since
    // --sort 0 is accepted as a mode.
    std::optional<int> sortMode;
    std::string pattern;
};

std::optional<int> parseNumber(const char* text, int low, int high) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // The whole text must be one number: an empty text leaves end at its start, "12x" leaves end
    // at the x, and a number too large for long sets errno, which is why errno is cleared first.
    // The range is tested while the value is still a long, so the cast below loses nothing.
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

std::optional<Arguments> parseArguments(int argc, char** argv) {
    Arguments args;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // An option given last without its value matches no value branch and ends as an unexpected
        // argument.
        const bool hasValue = i + 1 < argc;
        if (option == "--descend") {
            args.descend = true;
        } else if (option == "--folder-rows") {
            args.folderRows = true;
        } else if (option == "--keys") {
            args.keys = true;
        } else if (option == "--skip-system") {
            args.skipSystem = true;
        } else if (option == "--skip-hidden") {
            args.skipHidden = true;
        } else if ((option == "--mode" || option == "--max-depth" || option == "--sort") &&
                   hasValue) {
            // The increment consumes the value, so argv[i] in the message below is the refused
            // text. Only --mode may be negative; --max-depth stops at 255 because main narrows it
            // to eight bits.
            const auto value = parseNumber(argv[++i], option == "--mode" ? INT32_MIN : 0,
                                           option == "--max-depth" ? 255 : INT32_MAX);
            if (!value) {
                std::fprintf(stderr, "vimo-list: %s needs a number, not \"%s\"\n", option.c_str(),
                             argv[i]);
                return std::nullopt;
            }
            (option == "--mode"        ? args.mode
             : option == "--max-depth" ? args.maxDepth
                                       : args.sortMode.emplace()) = *value;
        } else if (!option.starts_with("--") && args.pattern.empty()) {
            // Only the first bare argument is taken; a second one finds pattern filled and is
            // refused below.
            args.pattern = option;
        } else {
            std::fprintf(stderr, "vimo-list: unexpected argument \"%s\"\n", option.c_str());
            return std::nullopt;
        }
    }
    // Nothing is said here, as main prints the usage for every refused command line.
    if (args.pattern.empty()) {
        return std::nullopt;
    }
    return args;
}

// A folder lists its whole content; anything else is used as the search pattern itself.
std::u16string searchPatternOf(const std::string& argument) {
    std::u16string pattern = platform::fromNativeName(argument);
    if (pattern.ends_with(platform::kSeparator)) {
        return pattern + u"*.*";
    }
    // A last part with wildcards is taken as a name pattern without asking the disk, even if a
    // folder bears that very name.
    if (!platform::hasWildcards(platform::nameOf(pattern)) && platform::isFolder(pattern)) {
        return pattern + u"/*.*";
    }
    return pattern;
}

// Every row on standard output; the errno of the first write that failed, or 0.
[[nodiscard]] int printRows(const WorkTable& list) {
    // The buffer is static because stdout goes on using it after this function returns, up to the
    // flush at exit.
    static char buffer[1 << 16];
    // Without the larger buffer stdout keeps its own: the rows go out all the same.
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    int error = 0;
    std::string line;
    for (int row = 0; row < list.count(); ++row) {
        line.clear();
        for (int column = 0; column < listing::kColumnCount; ++column) {
            if (column > 0) {
                line += '\t';
            }
            const std::u16string_view cell = list.cell(row, column);
            const auto bytes = platform::toNativeName(cell);
            // A cell with no native form is still printed, as display text, so that the row keeps
            // its seven columns.
            line += bytes ? *bytes : platform::toDisplayUtf8(cell);
        }
        line += '\n';
        // Later rows are still tried after a failed write, but only the first error is kept, as it
        // is nearest the cause.
        if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() && error == 0) {
            error = errno;
        }
    }
    // Most rows only reach the buffer above, so a full disk may first show up at this flush.
    if (std::fflush(stdout) != 0 && error == 0) {
        error = errno;
    }
    return error;
}

// An atomic, because the signal handler writes it while the listing may be reading it through
// cancelFlag.
std::atomic<std::int32_t> interrupted{0};

void onInterrupt(int) { interrupted.store(1); }

} // namespace

int main(int argc, char** argv) {
    const auto args = parseArguments(argc, argv);
    if (!args) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    char16_t pattern[platform::kPathCapacity] = {};
    char16_t prefix[platform::kPathCapacity] = {};
    // A pattern that does not fit is refused rather than cut short, since a shortened one could
    // list something else.
    if (!platform::copyToBuffer(searchPatternOf(args->pattern), pattern)) {
        std::fprintf(stderr, "vimo-list: the pattern is longer than %zu characters\n",
                     platform::kMaxPathLength);
        return 2;
    }
    // Declared before the routines and kept to the end of main, because their code must stay
    // loaded while they are called.
    platform::SharedLibrary library;
    const auto routines = bindListingRoutines(library, "vimo-list");
    if (!routines) {
        return 1;
    }
    // Until here Ctrl+C ends the program at once; from here on it only sets the flag, so that the
    // rows gathered so far can still be printed.
    std::signal(SIGINT, onInterrupt); // cannot fail for SIGINT and a handler

    WorkTable list;
    std::int32_t code = 0;
    std::int32_t rowCount = 0;
    ListOptions options;
    options.descend = args->descend ? 1 : 0;
    options.maxDepth = static_cast<std::uint8_t>(args->maxDepth);
    options.folderRows = args->folderRows ? 1 : 0;
    options.rowCounter = &rowCount;
    options.cancelFlag = &interrupted;
    // The sort below needs the folder by itself, without the name pattern.
    const std::u16string folder(platform::folderOf(pattern));
    // The listing's outcome is its code, printed at the end.
    routines->getFileList(&list, nullptr, pattern, prefix, args->mode, args->keys ? 1 : 0,
                          args->skipSystem ? 1 : 0, args->skipHidden ? 1 : 0, 0, &code, &options);

    // Sorting does not depend on the listing's code. All the routines are handed the same code
    // variable, so the value printed at the end is whatever the last of them to write it left
    // there.
    if (args->sortMode) {
        ListOptions sortOptions;
        sortOptions.descend = options.descend;
        std::uint8_t descending = 0;
        SortArray* array = nullptr;
        char16_t folderBuffer[platform::kPathCapacity] = {};
        // The pattern's folder is shorter than the pattern, which fitted.
        static_cast<void>(platform::copyToBuffer(folder, folderBuffer));
        if (routines->sortItems(&list, folderBuffer, *args->sortMode, &descending, &array, &code,
                                &sortOptions)) {
            // As the listing's: the rebuild's outcome is its code.
            routines->rebuildList(&list, nullptr, &array, args->keys ? 1 : 0, &code, &sortOptions);
            // Released only after the rebuild, which reads the order from the array and is given
            // its address, so the pointer released is the one it left.
            ReleaseSortArray(array);
        }
    }
    // The rows go out before the code, whatever the code is. Of these two only a failed write
    // changes the exit status: a listing that ends with an error code still exits with 0.
    const int writeError = printRows(list);
    std::fprintf(stderr, "code %d\n", code);
    if (writeError != 0) {
        std::fprintf(stderr, "vimo-list: cannot write standard output: %s\n",
                     std::strerror(writeError));
        return 1;
    }
    return 0;
}
