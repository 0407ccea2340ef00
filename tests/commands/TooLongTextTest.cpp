// SPDX-License-Identifier: GPL-3.0-or-later
// A folder of a task's record that does not fit its field (no terminator within it) makes the
// task's row an error that names the text, and the task acts on nothing: never a quiet "0件"
// for a folder that was not searched, nor an action in a folder cut short.
#include "CommandFixture.h"
#include "ScopedEnvironment.h"
#include "TempTree.h"
#include "commands/CommandSet.h"
#include "core/ResultRow.h"
#include "platform/Text.h"
#include "settings/SettingsData.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

using core::CommandId;
using testing_support::TempTree;

// The program's command set, each task run through BeginTask and EndTask as the dispatcher
// runs it, with the tree's data folder.
struct Program : testing_support::DataFolderOf {
    explicit Program(const TempTree& tree) : DataFolderOf(tree) {}

    core::CTempDialog lists;
    core::CVimoLibrary library;
    core::CCmnFunc services{lists};
    commands::CommandSet set{{library, services, lists}};
    core::CommandTable table = set.table();
};

template <std::size_t N> void fillWithoutTerminator(char16_t (&field)[N], char16_t unit) {
    std::fill(std::begin(field), std::end(field), unit);
}

struct Case {
    const char* what;
    CommandId command;
    std::function<void(TempTree&, core::TaskRecord&)> build;
    std::u16string failedEnd; // how the failed item's text ends
};

TEST(TooLongText, EndsTheTaskWithAnErrorRowThatNamesIt) {
    const Case cases[] = {
        {"a task folder without its terminator", CommandId::EX,
         [](TempTree& tree, core::TaskRecord& task) {
             tree.file("data/type.txt", "txt\n");
             fillWithoutTerminator(task.folderPath, u'a');
         },
         std::u16string(200, u'a')},
        {"a registered folder without its terminator", CommandId::WF,
         [](TempTree&, core::TaskRecord& task) {
             fillWithoutTerminator(task.registeredFolder, u'r');
         },
         std::u16string(200, u'r')},
        {"a spare path without its terminator", CommandId::TR,
         [](TempTree& tree, core::TaskRecord& task) {
             tree.folder("music");
             task.musicEnabled = 1;
             EXPECT_TRUE(settings::setFieldText(task.musicKeywords.slots[1].keyword, u"a"));
             EXPECT_TRUE(settings::setFieldText(task.musicKeywords.slots[1].extension, u"tmp"));
             ASSERT_TRUE(platform::copyToBuffer(tree.path("music") + u"/", task.musicDestination));
             fillWithoutTerminator(task.sparePath, u's');
         },
         std::u16string(200, u's')},
        {"a destination without its terminator", CommandId::TR,
         [](TempTree&, core::TaskRecord& task) {
             task.musicEnabled = 1;
             EXPECT_TRUE(settings::setFieldText(task.musicKeywords.slots[1].keyword, u"a"));
             EXPECT_TRUE(settings::setFieldText(task.musicKeywords.slots[1].extension, u"tmp"));
             fillWithoutTerminator(task.musicDestination, u'm');
         },
         std::u16string(200, u'm')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        tree.folder("data");
        tree.file("t/a.tmp", "would go"); // and b.tmp, its duplicate
        tree.file("t/b.tmp", "would go");
        Program program(tree);
        core::TaskRecord task{};
        ASSERT_TRUE(platform::copyToBuffer(tree.path("t") + u"/", task.folderPath));
        c.build(tree, task);
        program.lists.clearTaskLists();
        program.table.at(static_cast<std::int32_t>(c.command))(task);

        EXPECT_EQ(task.result, core::kTextTooLong);
        const std::u16string failed(settings::fieldText(task.failedItem));
        EXPECT_TRUE(failed.ends_with(c.failedEnd)) << platform::toDisplayUtf8(failed);
        EXPECT_EQ(
            core::ResultStatusText(static_cast<std::int32_t>(c.command), task, core::RunKind::Real),
            failed + u"：パスが長すぎるため処理できません");
        EXPECT_EQ(task.doneCount, 0U);
        EXPECT_TRUE(tree.exists("t/a.tmp") && tree.exists("t/b.tmp"));
    }
}

} // namespace
