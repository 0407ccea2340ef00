// SPDX-License-Identifier: GPL-3.0-or-later
// A folder of the task's tree replaced by a link to a folder outside it at the worst moment:
// right before an item is deleted, trashed, reset or moved (the services' before-action hook),
// or before the task runs at all. Whatever the command, nothing outside is deleted, moved or
// changed; and a deletion that fails is reported only when the item did not simply change.
#include "CommandFixture.h"
#include "ScopedEnvironment.h"
#include "TempTree.h"
#include "commands/CmdSZ.h"
#include "commands/CommandSet.h"
#include "core/CmnFunc.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "settings/SettingsData.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using core::CommandId;
using testing_support::ScopedEnvironment;
using testing_support::TempTree;

constexpr unsigned kReadOnlyMode = 0444;
constexpr uid_t kNobody = 65534;

std::string contentOf(const std::string& native) {
    std::ifstream in(native, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

unsigned modeOf(const std::string& native) {
    struct stat st {};
    return ::lstat(native.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Every entry below folder with what a deletion, move or reset would change: kind and mode,
// DOS flags and contents. Links are not followed.
std::map<std::string, std::string> stateOf(const TempTree& tree, std::string_view folder) {
    std::map<std::string, std::string> state;
    const std::filesystem::path root(tree.native(folder));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string native = entry.path().string();
        struct stat st {};
        ::lstat(native.c_str(), &st);
        char attributes[64];
        std::snprintf(attributes, sizeof attributes, "mode %o, flags %#x", st.st_mode,
                      platform::readDosFlags(native));
        std::string description = attributes;
        if (S_ISREG(st.st_mode)) {
            description += ", \"" + contentOf(native) + "\"";
        }
        state[entry.path().lexically_relative(root).string()] = description;
    }
    return state;
}

// Whether the tree's file system keeps user.DOSATTRIB; without it the DOS flag checks are left
// out.
bool keepsDosFlags(TempTree& tree) {
    tree.file("xattr-probe");
    const bool kept =
        platform::writeDosFlags(tree.native("xattr-probe"), platform::attr::kReadOnly);
    ::unlink(tree.native("xattr-probe").c_str());
    return kept;
}

// The task's tree inside/ and a tree outside/ of the same names and contents, a home of its own
// (so the trash is the tree's, and everyone may trash there) and the list files EX ("txt" kept)
// and BL ("tmp" deleted) read. The swap moves a folder away to away/ and puts a link to
// outside/ in its place.
struct SwapTrees {
    TempTree tree;
    ScopedEnvironment home{"HOME", tree.native("home")};
    ScopedEnvironment dataHome{"XDG_DATA_HOME", tree.native("home/data")};
    bool dosFlags = keepsDosFlags(tree);

    SwapTrees() {
        tree.folder("home");
        tree.setMode("home", 0777);
        tree.file("data/type.txt", "txt\n");
        tree.file("data/del.txt", "tmp\n");
    }

    // Three empty folders a, b, c and three equal files a.tmp, b.tmp, c.tmp: what every
    // deleting command selects (WF and SW the copies, FF the files named like a folder, EM
    // the folders, the others the files); read-only ones with their DOS flag too.
    void populate(std::string_view folder, bool readOnly) {
        for (const char* name : {"a", "b", "c"}) {
            const std::string path = std::string(folder) + "/" + name;
            tree.folder(path);
            tree.file(path + ".tmp", "the same content");
            if (readOnly) {
                tree.setMode(path + ".tmp", kReadOnlyMode);
                if (dosFlags) {
                    tree.setDosFlags(path + ".tmp", platform::attr::kReadOnly);
                }
            }
        }
    }
    // The same folders, and the files of from under their names again: one file each, so
    // that only where it is reached from tells the two names apart.
    void hardLink(std::string_view from, std::string_view to) {
        for (const char* name : {"a", "b", "c"}) {
            tree.folder(std::string(to) + "/" + name);
            const std::string file = std::string("/") + name + ".tmp";
            if (::link(tree.native(std::string(from) + file).c_str(),
                       tree.native(std::string(to) + file).c_str()) != 0) {
                throw std::runtime_error("link " + std::string(to) + file);
            }
        }
    }
    void replaceByLink(std::string_view folder, std::string_view target) {
        std::filesystem::rename(tree.native(folder), tree.native("away"));
        tree.link(folder, target);
    }
};

// Every command as the dispatcher runs it: through the command set's table, so that each run
// holds its task's folders and checks them first.
struct Commands : testing_support::DataFolderOf,
                  testing_support::CommandFixture<commands::CommandSet> {
    explicit Commands(const TempTree& tree) : DataFolderOf(tree) {}
    core::CommandTable table = command.table();

    void run(CommandId id, core::TaskRecord& task) {
        table.at(static_cast<std::int32_t>(id))(task);
    }
    // A task for folder, a subfolder task of registered when that is given.
    core::TaskRecord task(const TempTree& tree, std::string_view folder,
                          std::string_view registered = {}) {
        core::TaskRecord record = CommandFixture::task(tree, folder);
        if (!registered.empty()) {
            EXPECT_TRUE(
                platform::copyToBuffer(tree.path(registered) + u"/", record.registeredFolder));
        }
        return record;
    }
};

void everySize(core::TaskRecord& task) {
    task.sizeUnit = commands::size_unit::kBytes;
    task.sizeCompare = commands::size_compare::kAtLeast;
}

struct DeletingCommand {
    const char* name;
    CommandId id;
    int deletes; // of what SwapTrees::populate made, in a run that nothing disturbs
    bool entersSubfolders = false;
    void (*configure)(core::TaskRecord&) = nullptr;
};

const DeletingCommand kDeletingCommands[] = {
    {"WF", CommandId::WF, 2}, {"SW", CommandId::SW, 2, true},
    {"FF", CommandId::FF, 3}, {"EX", CommandId::EX, 3},
    {"BL", CommandId::BL, 3}, {"SZ", CommandId::SZ, 3, false, everySize},
    {"PK", CommandId::PK, 3}, {"EM", CommandId::EM, 3},
};

// What outside/ holds: copies of the files in sub/, the same copies read-only (with read-only
// items included, so that each deletion first resets its item to normal), or further names of
// the very files in sub/, which no check of an item's identity tells apart.
const struct {
    const char* what;
    bool readOnly;
    bool sameFiles;
} kOutsides[] = {
    {"copies", false, false},
    {"read-only copies", true, false},
    {"the same files", false, true},
};

// sub/ is replaced at the first item that passed every check: that item is already held and
// may still go (from where sub/ was moved to), but every later one would be reached through the
// link. A command that enters subfolders runs on inside/, the others on inside/sub as a
// subfolder task of inside/.
TEST(TreeSwapDelete, AFolderReplacedByALinkRightBeforeADeletionLeadsNothingOutside) {
    for (const DeletingCommand& command : kDeletingCommands) {
        for (const int useRecycleBin : {0, 1}) {
            for (const auto& outside : kOutsides) {
                SCOPED_TRACE(testing::Message()
                             << command.name << (useRecycleBin != 0 ? ", trash, " : ", delete, ")
                             << outside.what);
                SwapTrees trees;
                trees.populate("inside/sub", outside.readOnly);
                if (outside.sameFiles) {
                    trees.hardLink("inside/sub", "outside");
                } else {
                    trees.populate("outside", outside.readOnly);
                }
                const auto outsideBefore = stateOf(trees.tree, "outside");
                Commands commands(trees.tree);
                int actions = 0;
                commands.services.setBeforeActionHook([&](std::u16string_view) {
                    if (actions++ == 0) {
                        trees.replaceByLink("inside/sub", "../outside");
                    }
                });
                core::TaskRecord task = command.entersSubfolders
                                            ? commands.task(trees.tree, "inside")
                                            : commands.task(trees.tree, "inside/sub", "inside");
                task.useRecycleBin = useRecycleBin;
                task.includeReadOnly = outside.readOnly ? 1 : 0;
                if (command.configure != nullptr) {
                    command.configure(task);
                }
                commands.run(command.id, task);

                // WF and SW leave a copy whole while a name outside the task's folder keeps
                // its file: deleting the names inside would free nothing.
                if (outside.sameFiles &&
                    (command.id == CommandId::WF || command.id == CommandId::SW)) {
                    EXPECT_EQ(actions, 0);
                    EXPECT_EQ(task.doneCount, 0);
                    EXPECT_EQ(stateOf(trees.tree, "outside"), outsideBefore);
                    continue;
                }
                ASSERT_GE(actions, 1) << "the run never reached a deletion";
                EXPECT_EQ(stateOf(trees.tree, "outside"), outsideBefore)
                    << "an item outside the task's folder was deleted or changed";
                EXPECT_LE(task.doneCount, 1) << "only the item held before the swap may go";
            }
        }
    }
}

// A subfolder task whose folder was replaced by a link (or a task whose registered folder was)
// before it runs: the run checks the folder first and does nothing at all.
TEST(TreeSwapSubfolderTask, ATaskFolderReplacedByALinkBeforeTheRunDoesNothing) {
    const struct {
        const char* what;
        const char* taskFolder;
        const char* registered; // empty: the task's folder is its registered folder
        const char* linkTarget;
    } swaps[] = {
        {"the subfolder of a subfolder task", "inside/sub", "inside", "../outside"},
        {"the registered folder itself", "inside", "", "outside"},
    };
    for (const auto& swap : swaps) {
        for (const DeletingCommand& command : kDeletingCommands) {
            SCOPED_TRACE(testing::Message() << command.name << ", " << swap.what);
            SwapTrees trees;
            trees.populate(swap.taskFolder, false);
            trees.populate("outside", false);
            trees.replaceByLink(swap.taskFolder, swap.linkTarget);
            const auto outsideBefore = stateOf(trees.tree, "outside");
            Commands commands(trees.tree);
            int actions = 0;
            commands.services.setBeforeActionHook([&](std::u16string_view) { ++actions; });
            core::TaskRecord task = commands.task(trees.tree, swap.taskFolder, swap.registered);
            if (command.configure != nullptr) {
                command.configure(task);
            }
            commands.run(command.id, task);

            EXPECT_EQ(task.result, core::kNotARealFolder);
            EXPECT_EQ(std::u16string_view(task.failedItem),
                      trees.tree.path(swap.taskFolder) + u"/");
            EXPECT_EQ(task.doneCount, 0);
            EXPECT_EQ(actions, 0);
            EXPECT_EQ(commands.lists.PrimaryList.count(), 0) << "nothing was listed";
            EXPECT_EQ(commands.lists.TargetList.count(), 0);
            EXPECT_EQ(stateOf(trees.tree, "outside"), outsideBefore);
        }
    }
}

TEST(TreeSwapSubfolderTask, AnIntactSubfolderTaskRunsNormally) {
    for (const DeletingCommand& command : kDeletingCommands) {
        SCOPED_TRACE(command.name);
        SwapTrees trees;
        trees.populate("inside/sub", false);
        trees.populate("outside", false);
        const auto outsideBefore = stateOf(trees.tree, "outside");
        Commands commands(trees.tree);
        core::TaskRecord task = commands.task(trees.tree, "inside/sub", "inside");
        if (command.configure != nullptr) {
            command.configure(task);
        }
        commands.run(command.id, task);

        // 1011 "nothing found" is a success too: SW's listing ends with it after the empty
        // folders.
        EXPECT_TRUE(task.result == 0 || task.result == 1011) << task.result;
        EXPECT_EQ(task.failedItem[0], u'\0');
        EXPECT_EQ(task.doneCount, command.deletes);
        EXPECT_EQ(stateOf(trees.tree, "outside"), outsideBefore);
    }
}

// Keywords go into slots 1 to 5 and extensions into slots 0 to 4, as the keyword editor stores
// them.
settings::KeywordTable tableOf(std::u16string_view keyword, std::u16string_view extension) {
    settings::KeywordTable table{};
    settings::setFieldText(table.slots[1].keyword, keyword);
    settings::setFieldText(table.slots[0].extension, extension);
    return table;
}

// TR moves a folder whole (its files one by one, then the emptied folder goes with its
// Thumbs.db) or the files of a subfolder task; the folder they come from is replaced by a link
// at the first move. outside/ has a plain Thumbs.db that removing the emptied folder's cache
// through the link would delete.
TEST(TreeSwapMove, AFolderReplacedByALinkRightBeforeAMoveMovesNothingFromOutside) {
    const struct {
        const char* what;
        const char* taskFolder;
        const char* registered;
        std::u16string_view extension;
    } cases[] = {
        {"a folder moved whole", "task", "", u"フォルダ"},
        {"the files of a subfolder task", "task/photos", "task", u"jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SwapTrees trees;
        for (const char* name : {"photo-a.jpg", "photo-b.jpg", "photo-c.jpg"}) {
            trees.tree.file(std::string("task/photos/") + name, "inside");
            trees.tree.file(std::string("outside/") + name, "outside");
        }
        trees.tree.file("outside/Thumbs.db", "outside's cache");
        const auto outsideBefore = stateOf(trees.tree, "outside");
        Commands commands(trees.tree);
        int actions = 0;
        commands.services.setBeforeActionHook([&](std::u16string_view) {
            if (actions++ == 0) {
                trees.replaceByLink("task/photos", "../outside");
            }
        });
        core::TaskRecord task = commands.task(trees.tree, c.taskFolder, c.registered);
        task.imageEnabled = 1;
        EXPECT_TRUE(platform::copyToBuffer(trees.tree.path("images"), task.imageDestination));
        task.imageKeywords = tableOf(u"photo", c.extension);
        commands.run(CommandId::TR, task);

        ASSERT_GE(actions, 1) << "the run never reached a move";
        EXPECT_EQ(stateOf(trees.tree, "outside"), outsideBefore)
            << "an item outside the task's folder was moved or deleted";
        EXPECT_LE(task.doneCount, 1) << "only the item held before the swap may go";
        EXPECT_TRUE(std::filesystem::is_symlink(trees.tree.native("task/photos")));
    }
}

// A deletion the permissions refuse, for real: the test drops to nobody, and locked/ is a folder
// only root may write. Its root-owned file and its read-only file of nobody's own (which the
// deletion first resets to normal, and must put back) both fail with EACCES and are reported;
// a file that vanished right before its deletion only changed since it was selected, and is not.
TEST(TreeSwapFailureReport, APermissionFailureIsReportedAndLeavesTheItemAsItWas) {
    for (const int useRecycleBin : {0, 1}) {
        SCOPED_TRACE(useRecycleBin != 0 ? "trash" : "delete");
        SwapTrees trees;
        TempTree& tree = trees.tree;
        tree.file("d/locked/roots", "root's");
        tree.file("d/locked/read-only", "nobody's");
        ASSERT_EQ(::lchown(tree.native("d/locked/read-only").c_str(), kNobody, kNobody), 0);
        tree.setMode("d/locked/read-only", kReadOnlyMode);
        if (trees.dosFlags) {
            tree.setDosFlags("d/locked/read-only", platform::attr::kReadOnly);
        }
        tree.file("d/open/vanishing", "x");
        tree.setMode("d/open", 0777);

        core::CTempDialog lists;
        core::CCmnFunc services{lists};
        core::TaskRecord task;
        EXPECT_TRUE(platform::copyToBuffer(tree.path("d") + u"/", task.folderPath));
        task.includeReadOnly = 1;
        task.useRecycleBin = useRecycleBin;
        for (const char* name : {"d/locked/roots", "d/locked/read-only", "d/open/vanishing"}) {
            lists.TargetList.insertRow(lists.TargetList.count(), tree.path(name));
        }
        using Action = core::CCmnFunc::FailedAction;
        struct Report {
            Action action;
            std::u16string path;
            int error;
            bool operator==(const Report&) const = default;
        };
        std::vector<Report> reports;
        services.setFailureReport([&](Action action, std::u16string_view path, int error) {
            reports.push_back({action, std::u16string(path), error});
        });
        const std::u16string vanishing = tree.path("d/open/vanishing");
        services.setBeforeActionHook([&](std::u16string_view path) {
            if (path == vanishing) {
                ::unlink(tree.native("d/open/vanishing").c_str());
            }
        });
        const Action tried = useRecycleBin != 0 ? Action::Trash : Action::Delete;
        const std::vector<Report> expected = {{tried, tree.path("d/locked/roots"), EACCES},
                                              {tried, tree.path("d/locked/read-only"), EACCES}};

        const bool asExpected = testing_support::runWithoutPrivileges([&] {
            EXPECT_TRUE(services.DeleteTargetFiles(task));
            if (reports == expected && task.doneCount == 0) {
                return true;
            }
            // The child's own view, for the failure message.
            for (const Report& report : reports) {
                std::fprintf(
                    stderr, "reported: action %d, %s, %s\n", static_cast<int>(report.action),
                    platform::toDisplayUtf8(report.path).c_str(), std::strerror(report.error));
            }
            return false;
        });
        EXPECT_TRUE(asExpected)
            << "exactly the two locked files are reported, with what was tried and EACCES";
        EXPECT_FALSE(tree.exists("d/open/vanishing")) << "the hook ran";
        EXPECT_EQ(tree.read("d/locked/roots"), "root's");
        EXPECT_EQ(tree.read("d/locked/read-only"), "nobody's");
        EXPECT_EQ(modeOf(tree.native("d/locked/read-only")), kReadOnlyMode);
        if (trees.dosFlags) {
            EXPECT_EQ(platform::readDosFlags(tree.native("d/locked/read-only")),
                      platform::attr::kReadOnly);
        }
    }
}

} // namespace
