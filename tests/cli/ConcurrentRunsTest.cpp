// SPDX-License-Identifier: GPL-3.0-or-later
// dustra-cli processes of one user at the same time: their tasks act one at a time, a run that
// has to wait says so, and one data folder has one schedule.
#include "CliCommandLine.h"
#include "TempTree.h"
#include "platform/SharedLibrary.h"
#include "platform/Text.h"
#include "platform/UserLock.h"
#include "settings/SettingsData.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using testing_support::TempTree;

constexpr std::string_view kWaitingLine =
    "dustra-cli: waiting for another Dustra process to finish acting\n";
constexpr std::string_view kTimerLine = "dustra-cli: TIMER is 0, so the timetable queues nothing\n";

// dustra-cli started with arguments, its stdout into the file out and its stderr read as it
// comes (blocking: the program's end ends every read).
class Cli {
public:
    explicit Cli(std::vector<std::string> arguments, const std::string& out = "/dev/null") {
        const testing_support::CliCommandLine command(std::move(arguments));
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
        if (posix_spawn(&pid_, command.program(), &actions, nullptr, command.argv(), environ) !=
            0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        err_ = ends[0];
    }
    ~Cli() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (err_ >= 0) {
            ::close(err_);
        }
    }
    Cli(const Cli&) = delete;
    Cli& operator=(const Cli&) = delete;

    // Reads stderr until it holds text; false when the program ended first.
    bool errorsReach(std::string_view text) {
        while (err.find(text) == std::string::npos) {
            if (!readSome()) {
                return false;
            }
        }
        return true;
    }
    // Reads stderr to its end and awaits the program: its exit status, -1 after a signal.
    int finish() {
        while (readSome()) {
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void signal(int number) const { ::kill(pid_, number); }

    std::string err;

private:
    bool readSome() {
        char buffer[4096];
        const ssize_t got = ::read(err_, buffer, sizeof buffer);
        if (got <= 0) {
            return false;
        }
        err.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    pid_t pid_ = -1;
    int err_ = -1;
};

// A data folder of the tree whose execution folders (in this order) have WF switched on,
// deleting for good.
void writeDataFolder(TempTree& tree, const std::string& data,
                     const std::vector<std::string>& folders) {
    tree.folder(data);
    const auto image = settings::NewSettingsImage();
    for (const std::string& folder : folders) {
        settings::FolderEntry& entry = image->entries[image->entryCount++];
        ASSERT_TRUE(settings::setFieldText(entry.executionPath, tree.path(folder) + u"/"));
        entry.head(settings::CommandId::WF)->execute = 1;
    }
    ASSERT_TRUE(settings::WriteSettingsFile(
        *image, tree.path(data) + u"/" + std::u16string(settings::kSettingsFileName)));
}

constexpr int kPairs = 12;

std::string older(int pair) { return "w/p" + std::to_string(pair) + "-old"; }
std::string newer(int pair) { return "w/p" + std::to_string(pair) + "-new"; }

// kPairs pairs of copies in w/, each pair with a content (and size) of its own, one copy older
// than the other.
void makePairs(TempTree& tree) {
    for (int pair = 0; pair < kPairs; ++pair) {
        const std::string content(static_cast<std::size_t>(10 + pair), 'a');
        tree.file(older(pair), content);
        tree.setModified(older(pair), 1000);
        tree.file(newer(pair), content);
        tree.setModified(newer(pair), 2000);
    }
}

// Two data folders over w/ whose sorts run in opposite directions: "up" has w/ alone and sorts
// it ascending (the older copy stays), "down" has a one-file folder before it, whose sort turns
// the direction, so that w/'s sort runs descending (the newer copy stays).
void makeOppositeDataFolders(TempTree& tree) {
    tree.file("one/only", "alone");
    writeDataFolder(tree, "up", {"w"});
    writeDataFolder(tree, "down", {"one", "w"});
}

std::vector<std::string> runWF(const TempTree& tree, const char* data) {
    return {"--data-dir", tree.native(data), "--quiet", "run", "WF"};
}

TEST(ConcurrentRuns, TheSortsRunInOppositeDirections) {
    for (const char* data : {"up", "down"}) {
        SCOPED_TRACE(data);
        TempTree tree;
        makePairs(tree);
        makeOppositeDataFolders(tree);
        Cli cli(runWF(tree, data));
        ASSERT_EQ(cli.finish(), 0) << cli.err;
        const bool up = std::string_view(data) == "up";
        for (int pair = 0; pair < kPairs; ++pair) {
            EXPECT_EQ(tree.exists(older(pair)), up) << pair;
            EXPECT_EQ(tree.exists(newer(pair)), !up) << pair;
        }
    }
}

// Each would keep the copy the other deletes: run at once, their tasks act one after the other,
// so the second finds no copies left, and every pair keeps exactly one file.
TEST(ConcurrentRuns, TwoRunsInOppositeDirectionsNeverDeleteBothCopies) {
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempTree tree;
        makePairs(tree);
        makeOppositeDataFolders(tree);
        Cli up(runWF(tree, "up"));
        Cli down(runWF(tree, "down"));
        ASSERT_EQ(up.finish(), 0) << up.err;
        ASSERT_EQ(down.finish(), 0) << down.err;
        int bothGone = 0;
        for (int pair = 0; pair < kPairs; ++pair) {
            const int left =
                (tree.exists(older(pair)) ? 1 : 0) + (tree.exists(newer(pair)) ? 1 : 0);
            EXPECT_EQ(left, 1) << "pair " << pair;
            bothGone += left == 0 ? 1 : 0;
        }
        ASSERT_EQ(bothGone, 0);
    }
}

// While another holds the acting lock, a run says once that it waits and touches nothing; when
// the other lets go it does its work.
TEST(ConcurrentRuns, ARunThatMustWaitSaysSoOnceAndActsAfterTheOther) {
    TempTree tree;
    makePairs(tree);
    writeDataFolder(tree, "up", {"w"});
    platform::UserLock other = platform::UserLock::tryTake(platform::kActingLock);
    ASSERT_TRUE(other.held()) << other.error();

    Cli cli(runWF(tree, "up"));
    ASSERT_TRUE(cli.errorsReach(kWaitingLine)) << cli.err;
    for (int pair = 0; pair < kPairs; ++pair) {
        EXPECT_TRUE(tree.exists(newer(pair))) << "nothing goes while the other acts";
    }
    other.release();

    EXPECT_EQ(cli.finish(), 0) << cli.err;
    EXPECT_EQ(cli.err, kWaitingLine);
    for (int pair = 0; pair < kPairs; ++pair) {
        EXPECT_TRUE(tree.exists(older(pair)));
        EXPECT_FALSE(tree.exists(newer(pair)));
    }
}

// A run that waits is stopped by SIGINT as a running task is, wherever its tasks run (OPTION 1:
// the main thread, 2: the worker): it ends the wait, nothing goes, and the row says stopped.
TEST(ConcurrentRuns, ASignalEndsTheWaitOfARunWithNothingDone) {
    for (const char* option : {"1", "2"}) {
        SCOPED_TRACE(std::string("OPTION=") + option);
        TempTree tree;
        makePairs(tree);
        writeDataFolder(tree, "up", {"w"});
        tree.file("up/Dustra.ini", std::string("[Dustra]\nOPTION=") + option + "\n");
        const platform::UserLock other = platform::UserLock::tryTake(platform::kActingLock);
        ASSERT_TRUE(other.held()) << other.error();

        Cli cli(runWF(tree, "up"), tree.native("out"));
        ASSERT_TRUE(cli.errorsReach(kWaitingLine)) << cli.err;
        cli.signal(SIGINT);
        EXPECT_EQ(cli.finish(), 130) << cli.err;

        for (int pair = 0; pair < kPairs; ++pair) {
            EXPECT_TRUE(tree.exists(older(pair)) && tree.exists(newer(pair))) << pair;
        }
        EXPECT_NE(tree.read("out").find("0件のファイルを削除しました（中断）"), std::string::npos)
            << tree.read("out");
    }
}

// A second schedule on a data folder, by whatever path, is refused with status 2 and one line;
// one on another data folder runs, and so does one after the first has ended.
TEST(ConcurrentRuns, ASecondScheduleOnOneDataFolderIsRefused) {
    TempTree tree;
    tree.folder("data");
    tree.folder("other");
    tree.link("alias", tree.native("data"));
    const auto schedule = [&](const char* data) {
        return std::vector<std::string>{"--data-dir", tree.native(data), "--quiet", "schedule"};
    };
    auto first = std::make_unique<Cli>(schedule("data"));
    ASSERT_TRUE(first->errorsReach(kTimerLine)) << first->err;

    for (const char* data : {"data", "alias"}) {
        SCOPED_TRACE(data);
        Cli second(schedule(data));
        EXPECT_EQ(second.finish(), 2);
        EXPECT_EQ(second.err, "dustra-cli: another schedule is running for this data folder\n");
    }
    Cli elsewhere(schedule("other"));
    EXPECT_TRUE(elsewhere.errorsReach(kTimerLine)) << elsewhere.err;
    elsewhere.signal(SIGTERM);
    elsewhere.finish();

    first->signal(SIGTERM);
    first->finish();
    first.reset();
    Cli again(schedule("data"));
    EXPECT_TRUE(again.errorsReach(kTimerLine)) << again.err;
    again.signal(SIGTERM);
    again.finish();
}

} // namespace
