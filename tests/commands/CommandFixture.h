// SPDX-License-Identifier: GPL-3.0-or-later
// One command as the program holds it, with a binder, services and work lists of its own: every
// fixture starts with the binder's first sort direction.
#pragma once

#include "ScopedEnvironment.h"
#include "TempTree.h"
#include "commands/CommandContext.h"
#include "platform/Text.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace testing_support {

template <typename Command> struct CommandFixture {
    explicit CommandFixture(std::string libraryFile = kVimoModuleFileName)
        : library(std::move(libraryFile)) {}

    core::CTempDialog lists;
    core::CVimoLibrary library;
    core::CCmnFunc services{lists};
    Command command{{library, services, lists}};

    // A zero-filled task for a folder of the tree, the task's lists emptied.
    core::TaskRecord task(const TempTree& tree, std::string_view folder) {
        core::TaskRecord record;
        EXPECT_TRUE(platform::copyToBuffer(tree.path(folder) + u"/", record.folderPath));
        lists.clearTaskLists();
        return record;
    }
    core::TaskRecord run(const TempTree& tree, std::string_view folder) {
        core::TaskRecord record = task(tree, folder);
        command.Run(record);
        return record;
    }
};

// The data folder "data" of the tree, where the list files are looked for.
struct DataFolderOf {
    explicit DataFolderOf(const TempTree& tree) : dataDir("DUSTRA_DATA_DIR", tree.native("data")) {}
    ScopedEnvironment dataDir;
};

} // namespace testing_support
