// SPDX-License-Identifier: GPL-3.0-or-later
// stop-bench: how soon a task ends once it is asked to stop, in each of its phases. A command's
// task runs on a worker thread, as the window runs it; the bench's own thread plays the window:
// when the phase's status text first appears it waits a while (a share of how long the phase
// lasts when nobody stops it, so that the request lands in the middle of the phase) and then
// sets abortRequested. The time from that request to the end of the task is what is measured.
//
//   stop-bench [--dir DIR] [--files N] [--runs N] [--at FRACTION] [--phases LIST]
//
//   --dir DIR       work folder (default /tmp/dustra-stop-bench); its trees are built anew for
//                   every run and removed at the end
//   --files N       files of the duplicate and move trees (default 20000)
//   --runs N        stopped runs per phase (default 5); median and maximum are printed
//   --at FRACTION   where in the phase the stop is asked, 0 to 1 (default 0.4)
//   --phases LIST   of listing, listing-flat, sorting, comparing, comparing-onesize,
//                   comparing-large, deleting, trashing, moving, removing-folders (default all)
//
// The phases and their trees (N = --files): listing, sorting, comparing, deleting and trashing
// run SW over N small files in folders of 100, every content twice, of sizes that make groups
// of about forty; listing-flat runs WF over N such files in one folder; comparing-onesize runs
// SW over N files of 4,096 bytes, one size group compared on several threads; comparing-large
// runs WF over two sparse files of 2 GB, compared block by block; moving runs TR over N files
// "live*.mp3"; removing-folders runs EM over N/4 empty folders. The trash is the work folder's
// own (HOME and XDG_DATA_HOME point into it).
//
// Every stopped run is checked: the items still on disk and the task's doneCount add up to
// what the tree held, and its result row ends with （中断）. One line per phase, also as a
// "RESULT" line for scripts.
#include "commands/CommandSet.h"
#include "core/ResultRow.h"
#include "platform/Text.h"
#include "settings/SettingsData.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
using core::CommandId;

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Arguments {
    std::string dir = "/tmp/dustra-stop-bench";
    int files = 20000;
    int runs = 5;
    double at = 0.4;
    std::vector<std::string> phases = {
        "listing",         "listing-flat", "sorting",  "comparing", "comparing-onesize",
        "comparing-large", "deleting",     "trashing", "moving",    "removing-folders"};
};

std::optional<Arguments> parseArguments(int argc, char** argv) {
    Arguments args;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) {
            return std::nullopt;
        }
        const std::string value = argv[++i];
        if (option == "--dir") {
            args.dir = value;
        } else if (option == "--files") {
            args.files = std::max(100, std::atoi(value.c_str()));
        } else if (option == "--runs") {
            args.runs = std::clamp(std::atoi(value.c_str()), 1, 100);
        } else if (option == "--at") {
            args.at = std::clamp(std::atof(value.c_str()), 0.0, 1.0);
        } else if (option == "--phases") {
            args.phases.clear();
            std::size_t start = 0;
            while (start <= value.size()) {
                const std::size_t comma = std::min(value.find(',', start), value.size());
                args.phases.push_back(value.substr(start, comma - start));
                start = comma + 1;
            }
        } else {
            return std::nullopt;
        }
    }
    return args;
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Reproducible bytes of one seed.
std::string contentOf(unsigned seed, std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t state = seed * 2654435761U + 1;
    for (char& byte : bytes) {
        state = state * 1664525U + 1013904223U;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

// files small files in folders of 100, every content twice (half of them copies), of sizes
// that make groups of about forty files of one size.
void buildDuplicates(const fs::path& root, int files) {
    for (int i = 0; i < files; ++i) {
        const fs::path folder = root / ("d" + std::to_string(i / 100));
        if (i % 100 == 0) {
            fs::create_directories(folder);
        }
        const auto seed = static_cast<unsigned>(i % (files / 2));
        writeFile(folder / ("f" + std::to_string(i) + ".dat"), contentOf(seed, 1000 + seed % 250));
    }
}

// files in one folder: a listing reads them in batches described on several threads.
void buildFlat(const fs::path& root, int files) {
    fs::create_directories(root);
    for (int i = 0; i < files; ++i) {
        const auto seed = static_cast<unsigned>(i % (files / 2));
        writeFile(root / ("f" + std::to_string(i) + ".dat"), contentOf(seed, 1000 + seed % 250));
    }
}

// files of 4,096 bytes in folders of 100, every content twice: one size group, compared in one
// call on several threads.
void buildOneSize(const fs::path& root, int files) {
    for (int i = 0; i < files; ++i) {
        const fs::path folder = root / ("d" + std::to_string(i / 100));
        if (i % 100 == 0) {
            fs::create_directories(folder);
        }
        writeFile(folder / ("f" + std::to_string(i) + ".dat"),
                  contentOf(static_cast<unsigned>(i % (files / 2)), 4096));
    }
}

// Two files of 2 GB with equal bytes (sparse: reading them costs no disk), compared block by
// block.
void buildLargePair(const fs::path& root) {
    fs::create_directories(root);
    for (const char* name : {"a.img", "b.img"}) {
        writeFile(root / name, "");
        fs::resize_file(root / name, 2ULL * 1024 * 1024 * 1024);
    }
}

void buildMusic(const fs::path& root, int files) {
    fs::create_directories(root);
    fs::create_directories(root.parent_path() / "music");
    for (int i = 0; i < files; ++i) {
        writeFile(root / ("live" + std::to_string(i) + ".mp3"), "x");
    }
}

void buildEmptyFolders(const fs::path& root, int folders) {
    for (int i = 0; i < folders; ++i) {
        fs::create_directories(root / ("e" + std::to_string(i)));
    }
}

int countFiles(const fs::path& root) {
    int found = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        found += it->is_regular_file(error) ? 1 : 0;
    }
    return found;
}

int countFolders(const fs::path& root) {
    int found = 0;
    std::error_code error;
    for (auto it = fs::directory_iterator(root, error); it != fs::directory_iterator();
         it.increment(error)) {
        found += it->is_directory(error) ? 1 : 0;
    }
    return found;
}

// One phase: which command runs on which tree, and the status texts that begin and end it. A
// size group is compared before its text is shown, so that a comparison of one large group
// lies between the sort's text and the group's.
struct Phase {
    std::string name;
    CommandId command;
    std::u16string_view start;                 // the text shown first in the phase
    std::u16string_view end;                   // the text of the next phase; empty: the end
    std::function<int(const fs::path&)> build; // builds the tree, returns the items that may go
    std::function<void(core::TaskRecord&, const fs::path&)> configure;
    std::function<int(const fs::path&)> left; // items that may go still on disk
    bool changesDisk = true;                  // whether the task's items go in this phase
};

// Passes the task's status texts on, timing the first appearance of each phase.
class PhaseWatch final : public core::StatusView {
public:
    void showStatus(std::u16string_view text) override {
        const std::lock_guard lock(mutex_);
        for (const std::u16string_view phase : phases()) {
            if (text.starts_with(phase) && !firstSeen_.contains(std::u16string(phase))) {
                firstSeen_.emplace(std::u16string(phase), Clock::now());
                changed_.notify_all();
            }
        }
    }
    // Waits until phase has been shown or the task has ended; the time it was first shown.
    std::optional<Clock::time_point> waitFor(std::u16string_view phase,
                                             const std::atomic<bool>& ended) {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (const auto found = firstSeen_.find(std::u16string(phase));
                found != firstSeen_.end()) {
                return found->second;
            }
            if (ended.load()) {
                return std::nullopt;
            }
            changed_.wait_for(lock, std::chrono::milliseconds(1));
        }
    }
    std::optional<Clock::time_point> firstSeen(std::u16string_view phase) const {
        const std::lock_guard lock(mutex_);
        const auto found = firstSeen_.find(std::u16string(phase));
        return found != firstSeen_.end() ? std::optional(found->second) : std::nullopt;
    }

    // The phase texts a task shows.
    static std::vector<std::u16string_view> phases() {
        namespace p = core::phase;
        return {p::kSearchingFiles, p::kSearchingFolders,   p::kSearchingMusic,
                p::kSortingFiles,   p::kCheckingDuplicates, p::kCheckingEmptyFolders,
                p::kDeletingFiles,  p::kDeletingFolders,    p::kMovingFiles};
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::u16string, Clock::time_point> firstSeen_;
};

struct Program {
    core::CTempDialog lists;
    core::CVimoLibrary library;
    core::CCmnFunc services{lists};
    commands::CommandSet set{{library, services, lists}};
    core::CommandTable table = set.table();
};

struct RunResult {
    bool stopped = false;          // the request came before the task ended
    double latencyMs = 0;          // from the request to the task's end
    double phaseMs = 0;            // from the phase's start to its end, unstopped
    std::uint64_t done = 0;        // doneCount
    int itemsBefore = 0, left = 0; // items that may go, before and after
    bool consistent = true;        // left + done == before, and the row says （中断）
};

// Runs the phase's task on a worker thread; stopAfter: how long after the phase's start the
// stop is asked (nothing: never).
RunResult runOnce(const Phase& phase, const fs::path& tree,
                  std::optional<std::chrono::microseconds> stopAfter) {
    fs::remove_all(tree);
    fs::create_directories(tree);
    RunResult result;
    result.itemsBefore = phase.build(tree);
    Program program;
    PhaseWatch watch;
    core::TaskRecord task;
    settings::setFieldText(task.folderPath, platform::fromNativeName((tree / "t").string()) + u"/");
    phase.configure(task, tree);
    task.statusView = &watch;
    std::atomic<bool> ended{false};
    Clock::time_point endedAt;
    const Clock::time_point started = Clock::now();
    std::thread worker([&] {
        program.table.at(static_cast<std::int32_t>(phase.command))(task);
        endedAt = Clock::now();
        ended.store(true);
    });
    Clock::time_point requestedAt;
    if (stopAfter) {
        if (const auto shown = watch.waitFor(phase.start, ended)) {
            while (!ended.load() && Clock::now() < *shown + *stopAfter) {
                std::this_thread::yield();
            }
            if (!ended.load()) {
                requestedAt = Clock::now();
                task.abortRequested.store(1);
                result.stopped = true;
            }
        }
    }
    worker.join();
    if (result.stopped) {
        result.latencyMs = millisecondsBetween(requestedAt, endedAt);
    }
    const auto phaseStart = watch.firstSeen(phase.start);
    const auto next = phase.end.empty() ? std::nullopt : watch.firstSeen(phase.end);
    result.phaseMs = millisecondsBetween(phaseStart.value_or(started), next.value_or(endedAt));
    result.done = task.doneCount;
    result.left = phase.left(tree);
    if (result.stopped) {
        const core::ResultRow row =
            core::MakeResultRow(core::DoneCodeOf(static_cast<std::int32_t>(phase.command), task),
                                task, core::CurrentLocalTime());
        result.consistent = static_cast<std::uint64_t>(result.left) + result.done ==
                                static_cast<std::uint64_t>(result.itemsBefore) &&
                            row.status.ends_with(core::kStoppedMark);
        if (!phase.changesDisk) {
            result.consistent = result.consistent && result.done == 0;
        }
    }
    return result;
}

std::vector<Phase> phasesOf(int files) {
    namespace p = core::phase;
    const auto duplicates = [files](const fs::path& tree) {
        buildDuplicates(tree / "t", files);
        return files;
    };
    const auto filesLeft = [](const fs::path& tree) { return countFiles(tree / "t"); };
    const auto sw = [](int useRecycleBin) {
        return [useRecycleBin](core::TaskRecord& task, const fs::path&) {
            task.useRecycleBin = useRecycleBin;
        };
    };
    const auto music = [](core::TaskRecord& task, const fs::path& tree) {
        settings::setFieldText(task.musicDestination,
                               platform::fromNativeName((tree / "music").string()));
        task.musicEnabled = 1;
        settings::setFieldText(task.musicKeywords.slots[1].keyword, u"live");
        settings::setFieldText(task.musicKeywords.slots[0].extension, u"mp3");
    };
    return {
        {"listing", CommandId::SW, p::kSearchingFiles, p::kSortingFiles, duplicates, sw(0),
         filesLeft, false},
        {"listing-flat", CommandId::WF, p::kSearchingFiles, p::kSortingFiles,
         [files](const fs::path& tree) {
             buildFlat(tree / "t", files);
             return files;
         },
         sw(0), filesLeft, false},
        {"sorting", CommandId::SW, p::kSortingFiles, p::kCheckingDuplicates, duplicates, sw(0),
         filesLeft, false},
        {"comparing", CommandId::SW, p::kCheckingDuplicates, p::kDeletingFiles, duplicates, sw(0),
         filesLeft, false},
        {"comparing-onesize", CommandId::SW, p::kSortingFiles, p::kCheckingDuplicates,
         [files](const fs::path& tree) {
             buildOneSize(tree / "t", files);
             return files;
         },
         sw(0), filesLeft, false},
        {"comparing-large", CommandId::WF, p::kSortingFiles, p::kCheckingDuplicates,
         [](const fs::path& tree) {
             buildLargePair(tree / "t");
             return 2;
         },
         sw(0), filesLeft, false},
        {"deleting", CommandId::SW, p::kDeletingFiles, {}, duplicates, sw(0), filesLeft},
        {"trashing", CommandId::SW, p::kDeletingFiles, {}, duplicates, sw(1), filesLeft},
        {"moving",
         CommandId::TR,
         p::kMovingFiles,
         {},
         [files](const fs::path& tree) {
             buildMusic(tree / "t", files);
             return files;
         },
         music,
         filesLeft},
        {"removing-folders",
         CommandId::EM,
         p::kDeletingFolders,
         {},
         [files](const fs::path& tree) {
             buildEmptyFolders(tree / "t", files / 4);
             return files / 4;
         },
         sw(0),
         [](const fs::path& tree) { return countFolders(tree / "t"); }},
    };
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : (n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

} // namespace

int main(int argc, char** argv) {
    const auto args = parseArguments(argc, argv);
    if (!args) {
        std::fputs("usage: stop-bench [--dir DIR] [--files N] [--runs N] [--at FRACTION] "
                   "[--phases LIST]\n",
                   stderr);
        return 2;
    }
    const fs::path work(args->dir);
    fs::create_directories(work / "home" / "data");
    // The trash of the work folder's own file system, emptied before every run.
    setenv("HOME", (work / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (work / "home" / "data").c_str(), 1);
    const fs::path tree = work / "tree";
    std::printf("%-17s %-3s %7s %11s %12s %12s %14s %s\n", "phase", "cmd", "items", "phase ms",
                "median ms", "max ms", "done at stop", "check");
    bool allConsistent = true;
    for (const Phase& phase : phasesOf(args->files)) {
        if (std::find(args->phases.begin(), args->phases.end(), phase.name) == args->phases.end()) {
            continue;
        }
        fs::remove_all(work / "home" / "data" / "Trash");
        // An unstopped run tells how long the phase lasts.
        const RunResult whole = runOnce(phase, tree, std::nullopt);
        const auto delay =
            std::chrono::microseconds(static_cast<std::int64_t>(whole.phaseMs * args->at * 1000.0));
        std::vector<double> latencies;
        std::vector<std::uint64_t> done;
        bool consistent = true;
        int notStopped = 0;
        for (int run = 0; run < args->runs; ++run) {
            fs::remove_all(work / "home" / "data" / "Trash");
            const RunResult stopped = runOnce(phase, tree, delay);
            if (!stopped.stopped) {
                ++notStopped;
                continue;
            }
            latencies.push_back(stopped.latencyMs);
            done.push_back(stopped.done);
            consistent = consistent && stopped.consistent;
        }
        allConsistent = allConsistent && consistent;
        std::sort(done.begin(), done.end());
        const std::string doneText =
            done.empty() ? "-" : std::to_string(done.front()) + "-" + std::to_string(done.back());
        const double maxLatency =
            latencies.empty() ? 0 : *std::max_element(latencies.begin(), latencies.end());
        const char* command = phase.command == CommandId::SW   ? "SW"
                              : phase.command == CommandId::WF ? "WF"
                              : phase.command == CommandId::TR ? "TR"
                                                               : "EM";
        std::printf(
            "%-17s %-3s %7d %11.1f %12.3f %12.3f %14s %s%s\n", phase.name.c_str(), command,
            whole.itemsBefore, whole.phaseMs, median(latencies), maxLatency, doneText.c_str(),
            consistent ? "ok" : "MISMATCH",
            notStopped > 0
                ? (" (" + std::to_string(notStopped) + " runs ended before the request)").c_str()
                : "");
        std::printf("RESULT phase=%s command=%s items=%d phase_ms=%.1f median_ms=%.3f "
                    "max_ms=%.3f runs=%zu consistent=%d\n",
                    phase.name.c_str(), command, whole.itemsBefore, whole.phaseMs,
                    median(latencies), maxLatency, latencies.size(), consistent ? 1 : 0);
        std::fflush(stdout);
    }
    fs::remove_all(tree);
    fs::remove_all(work / "home");
    return allConsistent ? 0 : 1;
}
