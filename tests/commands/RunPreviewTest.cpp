// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/RunPreview.h"

#include "CommandFixture.h"
#include "TempTree.h"
#include "commands/CmdWF.h"
#include "core/VimoLibrary.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

using commands::PreviewItem;
using testing_support::TempTree;

// A folder of three equal files, a.txt the oldest, registered with WF.
std::unique_ptr<settings::SettingsData> threeCopies(TempTree& tree) {
    tree.file("w/a.txt", "same");
    tree.setModified("w/a.txt", 1000);
    tree.file("w/b.txt", "same");
    tree.setModified("w/b.txt", 2000);
    tree.file("w/c.txt", "same");
    tree.setModified("w/c.txt", 3000);
    auto image = std::make_unique<settings::SettingsData>();
    // Takes slot 0 and raises entryCount to 1, so the checks on entries[0] below look at this
    // entry.
    settings::FolderEntry& entry = image->entries[image->entryCount++];
    EXPECT_TRUE(settings::setFieldText(entry.executionPath, tree.path("w") + u"/"));
    entry.wf.head.execute = 1;
    return image;
}

TEST(RunPreviewTest, ListsWhatTheRunWouldDeleteWithItsKeptFileAndChangesNothing) {
    TempTree tree;
    const auto image = threeCopies(tree);
    core::CVimoLibrary library;
    ASSERT_TRUE(library.Load());
    const std::vector<PreviewItem> items =
        commands::PreviewRun(library, *image, core::CommandId::WF, 0);
    // Three equal files make one group: one is kept, so two are listed. The ASSERT ends the test
    // here on any other count.
    ASSERT_EQ(items.size(), 2u);
    for (const PreviewItem& item : items) {
        EXPECT_EQ(item.action, PreviewItem::Action::Delete);
        // Either order is accepted, but a.txt, the oldest, must not be listed.
        EXPECT_TRUE(item.path == tree.path("w/b.txt") || item.path == tree.path("w/c.txt"));
        EXPECT_FALSE(item.kept.empty());
        EXPECT_NE(item.kept, item.path);
        // The content "same" is 4 bytes long.
        EXPECT_EQ(item.size, 4u);
    }
    for (const char* name : {"w/a.txt", "w/b.txt", "w/c.txt"}) {
        EXPECT_TRUE(tree.exists(name)) << name;
    }
    // The image starts zeroed by make_unique, so a nonzero time here would mean that the preview
    // had written to its input.
    EXPECT_EQ(image->entries[0].wf.head.lastQueuedTime, 0u) << "the image is not touched";
    EXPECT_EQ(library.SortDirection(1), 0) << "the run previewed sorts as the preview did";
}

// A run limited to the items kept ticked deletes those and leaves every other item it
// selects, uncounted.
TEST(RunPreviewTest, ARunLimitedToTheTickedItemsLeavesTheOthers) {
    TempTree tree;
    // Only the files on disk matter here; the returned settings are dropped because the task comes
    // from the fixture.
    threeCopies(tree);
    testing_support::CommandFixture<commands::CCmdWF> wf;
    ASSERT_TRUE(wf.library.Load());
    // The set must be in place before the run, and its command must match the one given to
    // BeginTask for the limit to apply.
    wf.services.setPermittedItems(core::CCmnFunc::ItemSet{tree.path("w/c.txt")},
                                  core::CommandId::WF);
    core::TaskRecord task = wf.task(tree, "w");
    EXPECT_TRUE(wf.services.BeginTask(task, core::CommandId::WF));
    wf.command.Run(task);
    wf.services.EndTask();
    // WF selects b.txt and c.txt, but only c.txt is in the set: the count is 1, not 2.
    EXPECT_EQ(task.doneCount, 1);
    EXPECT_FALSE(tree.exists("w/c.txt"));
    EXPECT_TRUE(tree.exists("w/a.txt"));
    EXPECT_TRUE(tree.exists("w/b.txt")) << "not ticked";

    // A task of another command is not limited by the preview of this one.
    tree.file("w/c.txt", "same");
    // An empty set permits nothing, so if it applied to WF the count below would be 0; if the
    // earlier set still held, it would be 1.
    wf.services.setPermittedItems(core::CCmnFunc::ItemSet{}, core::CommandId::SW);
    core::TaskRecord other = wf.task(tree, "w");
    EXPECT_TRUE(wf.services.BeginTask(other, core::CommandId::WF));
    wf.command.Run(other);
    wf.services.EndTask();
    EXPECT_EQ(other.doneCount, 2);
}

} // namespace
