// SPDX-License-Identifier: GPL-3.0-or-later
// SZ: which sizes each unit and comparison selects, and what a run deletes in a real folder.
#include "commands/CmdSZ.h"

#include "TempTree.h"
#include "platform/Text.h"

#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <set>
#include <string>
#include <utility>

namespace {

using testing_support::TempTree;
using namespace commands::size_unit;
using namespace commands::size_compare;

// Checks first which sizes a limit, unit and comparison select, using values on both sides of the
// rounding limits, and then what whole runs delete in a real folder. The table tests call the size
// functions directly. The run tests fill folder "d", build a record and hand it to a fixture that
// empties its lists before each run. To step in during a run, a test hangs a status view on the
// record, which acts once when a given phase is shown.
constexpr std::uint64_t kOneGiB = std::uint64_t{1} << 30;
// 4,294,967,295, the highest limit the 32-bit field holds. As bytes it is one short of 4 GiB, so a
// 5 GiB file still exceeds it.
constexpr std::uint32_t kLargestLimit = std::numeric_limits<std::uint32_t>::max();

// The expected ranges are those of rounding to a tenth and then to a whole number: 101,837 / 1024
// is 99.4502, which gives 99.5 and then 100, while 101,836 / 1024 is 99.4492, which gives 99.4 and
// then 99. A range thus runs from 0.55 below the limit to just under 0.45 above it.
TEST(CmdSZ, SelectsBySizeRoundedInTheUnit) {
    const struct {
        std::uint64_t bytes;
        std::uint32_t limit;
        std::uint8_t unit;
        std::uint8_t comparison;
        bool selected;
    } cases[] = {
        // 100 KByte: 101,837 to 102,860 bytes round to 100.
        {101'836, 100, kKiB, kEqual, false},
        {101'837, 100, kKiB, kEqual, true},
        {102'860, 100, kKiB, kEqual, true},
        {102'861, 100, kKiB, kEqual, false},
        {0, 100, kKiB, kAtMost, true},
        {102'860, 100, kKiB, kAtMost, true},
        {102'861, 100, kKiB, kAtMost, false},
        {101'836, 100, kKiB, kAtLeast, false},
        {101'837, 100, kKiB, kAtLeast, true},
        // 1 MByte: 471,860 to 1,520,435 bytes.
        {471'859, 1, kMiB, kEqual, false},
        {471'860, 1, kMiB, kEqual, true},
        {1'520'435, 1, kMiB, kEqual, true},
        {1'520'436, 1, kMiB, kEqual, false},
        // 0 KByte: up to 460 bytes, empty files too.
        {0, 0, kKiB, kAtMost, true},
        {460, 0, kKiB, kAtMost, true},
        {461, 0, kKiB, kAtMost, false},
        // Bytes compare exactly.
        {999, 1000, kBytes, kEqual, false},
        {1000, 1000, kBytes, kEqual, true},
        {1001, 1000, kBytes, kEqual, false},
        {1001, 1000, kBytes, kAtMost, false},
        // 5 GiB: more than 32 bits of bytes (cut to 32 bits it would be 1 GiB).
        {5 * kOneGiB, kLargestLimit, kBytes, kAtLeast, true},
        {5 * kOneGiB, kLargestLimit, kBytes, kAtMost, false},
        {5 * kOneGiB, 1 << 30, kBytes, kEqual, false},
        {5 * kOneGiB, 5, kGiB, kEqual, true},
        {4 * kOneGiB + 483'183'820, 5, kGiB, kEqual, false}, // 4.4499999 GiB
        {4 * kOneGiB + 483'183'821, 5, kGiB, kEqual, true},
        // Codes that are none select nothing, not even with a limit every size meets.
        {1000, 0, 4, kAtLeast, false},
        {0, 0, 255, kAtMost, false},
        {1000, 0, kBytes, 3, false},
    };
    for (const auto& c : cases) {
        // The casts to int are needed because a uint8_t is streamed as a character.
        SCOPED_TRACE(testing::Message() << c.bytes << " bytes, limit " << c.limit << ", unit "
                                        << int{c.unit} << ", comparison " << int{c.comparison});
        EXPECT_EQ(commands::SizeSelects(c.bytes, c.limit, c.unit, c.comparison), c.selected);
    }
}

TEST(CmdSZ, RoundedSizeStaysExactBeyondDoublePrecision) {
    constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
    // A double has 53 bits of precision, so this value and the one below it would both become 2^64
    // and could not be told apart.
    EXPECT_EQ(commands::RoundedSize(kLargest, kBytes), kLargest);
    EXPECT_EQ(commands::RoundedSize(kLargest - 1, kBytes), kLargest - 1);
    // The quotient lies just under 2^54 and rounds up to it. Adding half a unit before dividing
    // would overflow 64 bits.
    EXPECT_EQ(commands::RoundedSize(kLargest, kKiB), std::uint64_t{1} << 54);
    // A code that is no unit yields no value, so it cannot be taken for a size of 0.
    EXPECT_EQ(commands::RoundedSize(1000, 4), std::nullopt);
}

// SZ with its own lists and services.
struct SZ {
    // Declared before services and command, which are built from it.
    core::CTempDialog lists;
    core::CVimoLibrary library;
    core::CCmnFunc services{lists};
    commands::CCmdSZ command{{library, services, lists}};

    // Returns the record without running it, so a test can still attach a status view.
    static core::TaskRecord task(const TempTree& tree, std::uint32_t limit, std::uint8_t unit,
                                 std::uint8_t comparison) {
        core::TaskRecord task;
        EXPECT_TRUE(platform::copyToBuffer(tree.path("d") + u"/", task.folderPath));
        task.sizeValue = limit;
        task.sizeUnit = unit;
        task.sizeCompare = comparison;
        return task;
    }
    void run(core::TaskRecord& task) {
        // Empties the lists so that no file from an earlier run is selected again.
        lists.clearTaskLists();
        command.Run(task);
    }
};

TEST(CmdSZ, DeletesTheSelectedFilesDirectlyInTheFolder) {
    const struct {
        std::uint32_t limit;
        std::uint8_t unit;
        std::uint8_t comparison;
        // Names relative to "d". Every other name in the list below has to survive, so a case also
        // fails when too much is deleted.
        std::set<std::string> deleted;
    } cases[] = {
        {100, kKiB, kEqual, {"101837", "102860", "system"}},
        {kLargestLimit, kBytes, kAtLeast, {"5GiB"}},
        {5, kGiB, kEqual, {"5GiB"}},
        {0, kKiB, kAtMost, {"tiny", "link"}}, // the link itself, not the file it names
        {0, 4, kAtLeast, {}},
        {0, kBytes, 3, {}},
    };
    const char* const names[] = {"101836", "101837", "102860", "102861", ".hidden",
                                 "system", "5GiB",   "tiny",   "link",   "sub/inner"};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "limit " << c.limit << ", unit " << int{c.unit}
                                        << ", comparison " << int{c.comparison});
        // Each case needs the full set of files again, since the previous run deleted some.
        TempTree tree;
        for (const std::uint64_t size : {101'836, 101'837, 102'860, 102'861}) {
            tree.sizedFile("d/" + std::to_string(size), size);
        }
        // 102,000 bytes are 99.6 KByte and round to 100, so size alone would select both this file
        // and the next. The hidden one stays, the one flagged as system goes.
        tree.sizedFile("d/.hidden", 102'000);
        tree.sizedFile("d/system", 102'000);
        tree.setDosFlags("d/system", platform::attr::kSystem);
        tree.sizedFile("d/5GiB", 5 * kOneGiB);
        tree.sizedFile("d/tiny", 100);
        // A link's own size is the length of its target text, 6 bytes here, so it falls under 0
        // KByte. If it were followed, it would count as 102,860 bytes and go in the first case.
        tree.link("d/link", "102860");
        // Small enough for the 0 KByte case, but kept because subfolders are not searched.
        tree.sizedFile("d/sub/inner", 100);

        SZ sz;
        core::TaskRecord task = SZ::task(tree, c.limit, c.unit, c.comparison);
        sz.run(task);
        EXPECT_EQ(task.doneCount, c.deleted.size());
        for (const char* name : names) {
            // In the first case the link's target is deleted and the link must still count as
            // present, so the check has to look at the entry itself and not at what it names.
            EXPECT_EQ(tree.exists(std::string("d/") + name), !c.deleted.contains(name)) << name;
        }
    }
}

// Acts once, when the status first shows the given phase.
struct AtPhase final : core::StatusView {
    std::u16string_view phase;
    std::function<void()> action;
    void showStatus(std::u16string_view text) override {
        // Compares only the beginning, so text may follow the phase. The test for an empty action
        // matters because calling an empty std::function throws.
        if (action && text.starts_with(phase)) {
            // The action is cleared before it is called, so a status shown during or after it
            // cannot set it off again.
            std::exchange(action, nullptr)();
        }
    }
};

TEST(CmdSZ, AFileReplacedAfterItsSelectionIsKept) {
    TempTree tree;
    tree.sizedFile("d/a", 2000);
    tree.sizedFile("d/b", 2000);
    SZ sz;
    // The replacement made below has 2000 bytes too, so neither its name nor its size tells it
    // from the selected file.
    core::TaskRecord task = SZ::task(tree, 2000, kBytes, kEqual);
    // After the first deletion the other file is replaced by a new one of the same name.
    AtPhase replace;
    replace.phase = core::phase::kDeletingFiles;
    replace.action = [&] {
        // Takes whichever file is still there, so the test does not depend on the order of
        // deletion.
        const std::string other = tree.exists("d/a") ? "d/a" : "d/b";
        tree.sizedFile("d/new", 2000); // made while the other exists, so it is another file
        // The rename puts a different file under the selected name in one step, without a moment
        // in which the name is missing.
        ASSERT_EQ(std::rename(tree.native("d/new").c_str(), tree.native(other).c_str()), 0);
    };
    task.statusView = &replace;
    sz.run(task);
    EXPECT_EQ(task.doneCount, 1);
    // The two values differ only when exactly one of the files is left.
    EXPECT_NE(tree.exists("d/a"), tree.exists("d/b")) << "one deleted, the replaced one kept";
}

TEST(CmdSZ, AnAbortDuringTheSelectionDeletesNothing) {
    TempTree tree;
    tree.sizedFile("d/a", 10);
    tree.sizedFile("d/b", 20);
    SZ sz;
    // At least 0 bytes selects every file, so without the abort both would be deleted.
    core::TaskRecord task = SZ::task(tree, 0, kBytes, kAtLeast);
    AtPhase stop;
    stop.phase = core::phase::kCheckingSizes;
    // Sets the flag from within the run, at the first status of the size check, before any
    // deletion.
    stop.action = [&] { task.abortRequested = 1; };
    task.statusView = &stop;
    sz.run(task);
    EXPECT_EQ(task.doneCount, 0);
    EXPECT_TRUE(tree.exists("d/a"));
    EXPECT_TRUE(tree.exists("d/b"));
}

} // namespace
