// SPDX-License-Identifier: GPL-3.0-or-later
// sort-bench: times the file-list library's sort (bSortItem) and rebuild (bReMakeLST) on a
// large listing, either a real tree listed with GetFileLST or synthetic rows in the listing
// row layout, and checks that the rows come back complete and in the order of the mode.
//
//   sort-bench [--rows N] [--tree DIR] [--list-mode N] [--modes 1,0,3] [--repeat N]
//
// Every run starts from the rows in listing order (the list is filled again before each run),
// sorts ascending, and is timed with a steady clock around each routine. The median run of each
// mode is reported, also as one "RESULT" line for scripts.
#include "cli/ListingRoutines.h"
#include "core/WorkTable.h"
#include "library/VimoModule.h"
#include "platform/SharedLibrary.h"
#include "platform/Text.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

// Reads the options, fills one table with rows, then for each chosen mode sorts and rebuilds that
// table several times and judges the outcome. The table is the state shared by the steps: it is
// filled, digested once as the reference, and refilled before every later run, so a refill has to
// reproduce the same rows. In a run the sort yields an array, the rebuild uses it to write the
// table, and only then is the array released. The order check and the digest read the table after
// that, outside the timed spans, and one bad result in any run makes the exit code 1.
struct Arguments {
    int rows = 1000000;
    std::string tree; // empty: synthetic rows
    int listMode = 2; // files only, entering subfolders
    std::vector<int> modes = {1, 0, 3};
    int repeat = 3;
};

// Accepts the text only if the whole of it is a number within low and high. "12x" fails because
// end stops at the x, and an empty text fails because end never leaves the start.
std::optional<long> parseNumber(const char* text, long low, long high) {
    char* end = nullptr;
    // strtol reports overflow only through errno and does not clear it on success, so an older
    // error would otherwise reject a good number.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::vector<int>> parseModes(const std::string& text) {
    std::vector<int> modes;
    std::size_t start = 0;
    // The test is <= so that an empty last piece is still parsed and rejected. "1,0,3" gives
    // pieces at 0, 2 and 4, then start becomes 6 and the loop ends; "1," comes round once more
    // with start 2, equal to the size, and fails on the empty text.
    while (start <= text.size()) {
        // Without a further comma, find gives npos, and min turns that into the end of the text.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const auto mode = parseNumber(text.substr(start, comma - start).c_str(), 0, 3);
        if (!mode) {
            return std::nullopt;
        }
        modes.push_back(static_cast<int>(*mode));
        start = comma + 1;
    }
    return modes;
}

std::optional<Arguments> parseArguments(int argc, char** argv) {
    Arguments args;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Every option takes a value, so an option standing last without one is a usage error.
        if (i + 1 >= argc) {
            return std::nullopt;
        }
        const char* value = argv[++i];
        std::optional<long> number;
        // The number is parsed inside the condition, so a value out of range makes this branch
        // false. No later branch matches the same option, and the chain ends in the usage error.
        if (option == "--rows" && (number = parseNumber(value, 1, 50000000))) {
            args.rows = static_cast<int>(*number);
        } else if (option == "--repeat" && (number = parseNumber(value, 1, 100))) {
            args.repeat = static_cast<int>(*number);
        } else if (option == "--list-mode" && (number = parseNumber(value, 0, 4))) {
            args.listMode = static_cast<int>(*number);
        } else if (option == "--tree") {
            args.tree = value;
        } else if (option == "--modes") {
            auto modes = parseModes(value);
            if (!modes) {
                return std::nullopt;
            }
            args.modes = *modes;
        } else {
            return std::nullopt;
        }
    }
    return args;
}

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double peakMegabytes() {
    // ru_maxrss is a high-water mark of the whole process, in kilobytes on Linux. It never falls,
    // so a later figure includes the peaks of all earlier steps.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::u16string ascii(const char* text) {
    std::u16string out;
    while (*text != '\0') {
        // Each byte becomes one UTF-16 unit, which is right for ASCII only; the size text with its
        // Japanese unit goes through fromUtf8 instead. The step over unsigned char keeps a high
        // byte from being sign-extended.
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text++)));
    }
    return out;
}

// The rows a descending GetFileLST gives for a tree of 1,000 files per leaf folder: relative
// names, a size text, a type, a date, the two keys and the folder ending in "/". Sizes and
// dates are random (seeded), so the sort by size meets many equal sizes that the date decides.
void fillSynthetic(WorkTable& list, int rows) {
    list.deleteAll();
    // The fixed seed makes every call with the same row count produce identical rows. The digest
    // taken after the first fill stays valid for later runs only because of this.
    std::mt19937_64 random(20240501);
    static constexpr const char* kExtensions[] = {".txt", ".log", ".dat", ".jpg", ".tmp", ""};
    // Runs parallel to kExtensions: one index picks both, so an entry added to one list needs its
    // partner in the other.
    static constexpr const char16_t* kTypes[] = {u"txt ファイル", u"log ファイル", u"dat ファイル",
                                                 u"jpg ファイル", u"tmp ファイル", u"ファイル"};
    constexpr int kFilesPerFolder = 1000;
    constexpr std::int64_t kTimeBase = 1640995200; // 2022-01-01
    constexpr std::int64_t kTimeSpan = 3LL * 365 * 24 * 3600;
    std::u16string folder;
    std::u16string relative;
    char text[80];
    for (int row = 0; row < rows; ++row) {
        // Row 1234567 has leaf 1234 and position 567, which gives the folder "a12/b03/c04/" and a
        // file name starting with "f000567".
        const int leaf = row / kFilesPerFolder;
        const int position = row % kFilesPerFolder;
        // The folder texts change only every 1,000 rows, so they are built at the first row of a
        // folder and reused for the rest.
        if (position == 0) {
            std::snprintf(text, sizeof text, "a%02d/b%02d/c%02d/", leaf / 100 % 100, leaf / 10 % 10,
                          leaf % 10);
            relative = ascii(text);
            folder = u"/tmp/dustra-bench/tree/" + relative;
        }
        const auto kind = static_cast<std::size_t>(random() % std::size(kExtensions));
        // About one row in ten is empty and the others have 1 to 65,536 bytes. With a million rows
        // that is some 100,000 rows of size 0 and around 14 for each other size, so ties are
        // frequent.
        const std::uint64_t size = random() % 10 == 0 ? 0 : 1 + random() % (64 * 1024);
        const auto seconds = static_cast<std::time_t>(
            kTimeBase +
            static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(kTimeSpan)));

        std::snprintf(text, sizeof text, "f%06d%s", position, kExtensions[kind]);
        const int at = list.insertRow(list.count(), relative + ascii(text));
        if (size >= 1024) {
            std::snprintf(text, sizeof text, "%.2f KB", static_cast<double>(size) / 1024.0);
        } else {
            std::snprintf(text, sizeof text, "%" PRIu64 " バイト", size);
        }
        list.setCell(at, listing::kSizeText, platform::fromUtf8(text));
        list.setCell(at, listing::kTypeText, kTypes[kind]);
        std::tm tm{};
        // UTC keeps the date texts independent of the time zone of the machine.
        gmtime_r(&seconds, &tm);
        // Fixed widths from year down to second make the order of the texts the order of the
        // times, which the comparison of this column as text relies on.
        std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900,
                      tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
        list.setCell(at, listing::kModified, ascii(text));
        // Zero padding to 32 digits makes text order equal to numeric order; unpadded, "1024"
        // would sort before "9".
        std::snprintf(text, sizeof text, "%032" PRIu64, size);
        list.setCell(at, listing::kSizeKey, ascii(text));
        // Position 0 gives "200000003". The count restarts in each folder, so rows of different
        // folders share keys and the name has to decide between them in mode 0.
        std::snprintf(text, sizeof text, "2%08d", position + 3); // after "." and ".."
        list.setCell(at, listing::kOrderKey, ascii(text));
        list.setCell(at, listing::kPath, folder);
    }
}

std::u16string searchPatternOf(const std::string& tree) {
    std::u16string pattern = platform::fromNativeName(tree);
    if (!pattern.ends_with(u'/')) {
        pattern += u'/';
    }
    return pattern + u"*.*";
}

bool fillFromTree(const ListingRoutines& routines, WorkTable& list, const std::string& tree,
                  int mode) {
    char16_t pattern[platform::kPathCapacity] = {};
    char16_t prefix[platform::kPathCapacity] = {};
    // A path that does not fit is refused before the listing routine is called, so the list gets
    // no rows from this call.
    if (!platform::copyToBuffer(searchPatternOf(tree), pattern)) {
        std::fprintf(stderr, "sort-bench: the tree path is too long\n");
        return false;
    }
    ListOptions options;
    options.descend = 1;
    std::int32_t code = 0;
    routines.getFileList(&list, nullptr, pattern, prefix, mode, 1, 0, 0, 0, &code, &options);
    return true;
}

// An order-independent digest of the cells the rebuild writes back from the records, to see
// that no row was lost, duplicated or mixed with another.
struct Digest {
    // Both fields combine the rows with commutative operations, so the order of the rows does not
    // matter. The XOR alone would miss a row that turns up two extra times, since equal values
    // cancel in pairs; the sum and the row count cover such cases.
    std::uint64_t sum = 0;
    std::uint64_t mix = 0;
    int rows = 0;
    friend bool operator==(const Digest&, const Digest&) = default;
};

Digest digestOf(const WorkTable& list) {
    // The size text is left out of the digest, so a change in that column alone is not noticed.
    constexpr int kColumns[] = {listing::kName,    listing::kTypeText, listing::kModified,
                                listing::kSizeKey, listing::kOrderKey, listing::kPath};
    Digest digest;
    const std::hash<std::u16string_view> hash;
    for (int row = 0; row < list.count(); ++row) {
        std::uint64_t value = 0;
        for (int column : kColumns) {
            // Multiplying before each addition makes the position of a cell count, so two cells
            // swapped within a row change the value.
            value = value * 0x9E3779B97F4A7C15ULL + hash(list.cell(row, column));
        }
        digest.sum += value;
        digest.mix ^= value * 0xBF58476D1CE4E5B9ULL;
    }
    digest.rows = list.count();
    return digest;
}

const char* modeName(int mode) {
    switch (mode) {
    case 0:
        return "order key, then name";
    case 1:
        return "size key, then modified";
    case 2:
        return "type";
    default:
        return "modified";
    }
}

// -1, 0 or 1 as a comes before, with or after b in the ascending order of the mode.
int compareRows(const WorkTable& list, int a, int b, int mode) {
    auto text = [&](int row, int column) { return list.cell(row, column); };
    auto compare = [](std::u16string_view x, std::u16string_view y) {
        return platform::compareIgnoringAsciiCase(x, y);
    };
    int result = 0;
    switch (mode) {
    case 0:
        result = compare(text(a, listing::kOrderKey), text(b, listing::kOrderKey));
        return result != 0 ? result : compare(text(a, listing::kName), text(b, listing::kName));
    case 1:
        result = compare(text(a, listing::kSizeKey), text(b, listing::kSizeKey));
        return result != 0 ? result
                           : compare(text(a, listing::kModified), text(b, listing::kModified));
    case 2:
        return compare(text(a, listing::kTypeText), text(b, listing::kTypeText));
    default:
        return compare(text(a, listing::kModified), text(b, listing::kModified));
    }
}

// The first row out of order, or -1.
int firstDisorder(const WorkTable& list, int mode) {
    // Comparing neighbours is enough because the order is transitive. Equal rows may stand either
    // way round, since only a result above 0 counts as disorder, and the row returned is the later
    // one of the pair.
    for (int row = 1; row < list.count(); ++row) {
        if (compareRows(list, row - 1, row, mode) > 0) {
            return row;
        }
    }
    return -1;
}

struct Run {
    double sort = 0;
    double rebuild = 0;
    double release = 0;
    // The release time is kept apart and reported separately; it does not influence which run is
    // the median.
    double total() const { return sort + rebuild; }
};

} // namespace

int main(int argc, char** argv) {
    const auto args = parseArguments(argc, argv);
    if (!args) {
        std::fputs("usage: sort-bench [--rows N] [--tree DIR] [--list-mode N] [--modes 1,0,3]"
                   " [--repeat N]\n",
                   stderr);
        return 2;
    }
    platform::SharedLibrary library;
    const auto routines = bindListingRoutines(library, "sort-bench");
    if (!routines) {
        return 1;
    }
    const bool fromTree = !args->tree.empty();
    const std::u16string folder = fromTree ? platform::fromNativeName(args->tree) : u"/tmp/";
    char16_t folderBuffer[platform::kPathCapacity] = {};
    if (!platform::copyToBuffer(folder, folderBuffer)) {
        std::fprintf(stderr, "sort-bench: the folder is too long\n");
        return 2;
    }

    WorkTable list;
    double fillSeconds = 0;
    // The filling time is overwritten on each call, but only the one from the first fill is
    // printed.
    auto fill = [&]() {
        const auto start = Clock::now();
        if (fromTree) {
            fillFromTree(*routines, list, args->tree, args->listMode);
        } else {
            fillSynthetic(list, args->rows);
        }
        fillSeconds = secondsSince(start);
    };
    fill();
    if (list.count() == 0) {
        std::fprintf(stderr, "sort-bench: the listing has no rows\n");
        return 1;
    }
    // Taken before any sort, as the reference that each later run is compared with.
    const Digest expected = digestOf(list);
    if (fromTree) {
        std::printf("sort-bench: %d rows listed from %s with GetFileLST (mode %d) in %.3f s\n",
                    list.count(), args->tree.c_str(), args->listMode, fillSeconds);
    } else {
        std::printf("sort-bench: %d synthetic rows filled in %.3f s\n", list.count(), fillSeconds);
    }
    std::printf("peak memory after the listing: %.1f MB\n", peakMegabytes());

    bool allGood = true;
    bool first = true;
    for (const int mode : args->modes) {
        std::vector<Run> runs;
        bool ordered = true;
        bool complete = true;
        for (int repeat = 0; repeat < args->repeat; ++repeat) {
            // The first run uses the rows already filled for the digest. All others, also the
            // first run of a later mode, must refill, because the table was left sorted.
            if (!first) {
                fill();
            }
            first = false;
            ListOptions options;
            options.descend = 1;
            // Zero asks for ascending order, the only order firstDisorder accepts.
            std::uint8_t descending = 0;
            std::int32_t code = 0;
            SortArray* array = nullptr;
            Run run;
            auto start = Clock::now();
            const bool sorted = routines->sortItems(&list, folderBuffer, mode, &descending, &array,
                                                    &code, &options) != 0;
            run.sort = secondsSince(start);
            if (!sorted || array == nullptr) {
                std::fprintf(stderr, "sort-bench: bSortItem failed, code %d\n", code);
                return 1;
            }
            start = Clock::now();
            routines->rebuildList(&list, nullptr, &array, 1, &code, &options);
            run.rebuild = secondsSince(start);
            start = Clock::now();
            // Comes after the rebuild, which still takes the array, and is timed on its own.
            ReleaseSortArray(array);
            run.release = secondsSince(start);
            runs.push_back(run);
            if (repeat == 0 && mode == args->modes.front()) {
                std::printf("peak memory after sort and rebuild: %.1f MB\n", peakMegabytes());
            }
            // A failed check is printed and remembered, but the remaining runs and modes still go
            // on.
            const int disorder = firstDisorder(list, mode);
            if (disorder >= 0) {
                ordered = false;
                std::fprintf(stderr, "sort-bench: mode %d: row %d is out of order\n", mode,
                             disorder);
            }
            if (!(digestOf(list) == expected)) {
                complete = false;
                std::fprintf(stderr, "sort-bench: mode %d: the rows changed in the sort\n", mode);
            }
        }
        std::sort(runs.begin(), runs.end(),
                  [](const Run& a, const Run& b) { return a.total() < b.total(); });
        // For 3 runs this is index 1; for 4 runs it is index 2, the slower of the middle two. The
        // repeat count is at least 1, so the vector is not empty. All times shown for the median
        // come from this one run, so sort and rebuild add up to the total.
        const Run& median = runs[runs.size() / 2];
        std::printf("mode %d (%s): sort %.3f s  rebuild %.3f s  total %.3f s  (best total %.3f s,"
                    " %zu runs; release %.3f s)  order %s, rows %s\n",
                    mode, modeName(mode), median.sort, median.rebuild, median.total(),
                    runs.front().total(), runs.size(), median.release, ordered ? "ok" : "WRONG",
                    complete ? "complete" : "CHANGED");
        std::printf("RESULT source=%s mode=%d rows=%d sort=%.3f rebuild=%.3f total=%.3f "
                    "order=%s\n",
                    fromTree ? "tree" : "synthetic", mode, list.count(), median.sort,
                    median.rebuild, median.total(), ordered && complete ? "ok" : "wrong");
        // Pushes the lines of a finished mode out at once, even when the output goes to a pipe or
        // file.
        std::fflush(stdout);
        allGood = allGood && ordered && complete;
    }
    std::printf("peak memory: %.1f MB\n", peakMegabytes());
    return allGood ? 0 : 1;
}
