// SPDX-License-Identifier: GPL-3.0-or-later
// FF end to end in real folders: which files named like a subfolder go, which stay, and that an
// abort or a file replaced meanwhile leaves everything in place.
#include "commands/CmdFF.h"

#include "CommandFixture.h"
#include "TempTree.h"
#include "platform/Text.h"

#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

using testing_support::TempTree;

constexpr std::uint32_t kDosHidden = 0x2;
constexpr std::uint32_t kDosSystem = 0x4;

// Calls back with every status text the task shows.
class StatusHook final : public core::StatusView {
public:
    explicit StatusHook(std::function<void(std::u16string_view)> onShow)
        : onShow_(std::move(onShow)) {}
    void showStatus(std::u16string_view text) override { onShow_(text); }

private:
    std::function<void(std::u16string_view)> onShow_;
};

using FF = testing_support::CommandFixture<commands::CCmdFF>;

TEST(CmdFF, DeletesTheFilesWhoseStemNamesASubfolderIgnoringCase) {
    TempTree tree;
    for (const char* folder : {"d/Photos", "d/archive", "d/backup.tar", "d/dos-hidden", "d/system",
                               "d/\xff\xfe", "elsewhere"}) {
        tree.folder(folder);
    }
    tree.setDosFlags("d/dos-hidden", kDosHidden);
    tree.setDosFlags("d/system", kDosSystem);
    tree.file("outside.txt", "target of a link");
    tree.link("d/album", "../elsewhere"); // a link to a folder is no subfolder
    const struct {
        const char* name;
        bool deleted;
        std::uint32_t dosFlags = 0;
    } files[] = {
        {"d/photos.zip", true},
        {"d/PHOTOS.7Z", true},
        {"d/photos", true}, // no extension: the whole name is the stem
        {"d/photos.", true},
        {"d/photo.zip", false},
        {"d/photos.zip.bak", false},
        {"d/archive.tar.gz", false}, // stem archive.tar
        {"d/backup.tar.gz", true},
        {"d/.photos", false}, // leading dot: hidden, and its stem is empty
        {"d/photos.rar", false, kDosHidden},
        {"d/photos.bak", true, kDosSystem}, // system files take part
        {"d/dos-hidden.zip", false},        // names only a hidden folder
        {"d/system.zip", true},             // system folders take part
        {"d/album.zip", false},
        {"d/\xff\xfe.zip", true}, // a name that is not UTF-8
        {"d/\xff\xfd.zip", false},
        {"d/Photos/Photos.zip", false}, // inside a subfolder: never looked at
        {"d/archive/archive.zip", false},
    };
    int expectedDeletions = 0;
    for (const auto& f : files) {
        tree.file(f.name, "x");
        if (f.dosFlags != 0) {
            tree.setDosFlags(f.name, f.dosFlags);
        }
        expectedDeletions += f.deleted ? 1 : 0;
    }
    tree.link("d/photos.lnk", "../outside.txt"); // goes as a link; its target stays

    FF ff;
    const core::TaskRecord task = ff.run(tree, "d");
    EXPECT_EQ(task.result, 0);
    EXPECT_EQ(task.doneCount, expectedDeletions + 1);
    for (const auto& f : files) {
        EXPECT_EQ(tree.exists(f.name), !f.deleted) << f.name;
    }
    EXPECT_FALSE(tree.exists("d/photos.lnk"));
    EXPECT_EQ(tree.read("outside.txt"), "target of a link");
    for (const char* folder : {"d/Photos", "d/archive", "d/album", "elsewhere"}) {
        EXPECT_TRUE(tree.exists(folder)) << folder;
    }
}

TEST(CmdFF, AFolderWithoutFilesOrWithoutSubfoldersDeletesNothing) {
    const struct {
        const char* what;
        std::vector<const char*> files;
        std::vector<const char*> folders;
        std::int32_t result;
    } cases[] = {
        {"subfolders only", {"d/a/a.zip", "d/.a.zip"}, {"d/a", "d/b"}, 1011},
        {"files only", {"d/a.zip", "d/b"}, {}, 0},
        {"no folder at all", {}, {}, 1011},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        for (const char* folder : c.folders) {
            tree.folder(folder);
        }
        for (const char* file : c.files) {
            tree.file(file, "x");
        }
        FF ff;
        const core::TaskRecord task = ff.run(tree, "d");
        EXPECT_EQ(task.result, c.result);
        EXPECT_EQ(task.doneCount, 0);
        for (const char* file : c.files) {
            EXPECT_TRUE(tree.exists(file)) << file;
        }
    }
}

TEST(CmdFF, TheTaskFolderMayLackItsSeparatorAndAnEmptyOneIsNeverSearched) {
    const struct {
        const char* what;
        const char16_t* suffix; // after the tree's folder d; nullptr: an empty folder text
        std::int32_t result;
        int deleted;
    } cases[] = {
        {"with a separator", u"/", 0, 1},
        {"without a separator", u"", 0, 1},
        {"empty text", nullptr, 1011, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        tree.folder("d/a");
        tree.file("d/a.zip");
        FF ff;
        core::TaskRecord task = ff.task(tree, "d");
        const std::u16string folder = c.suffix == nullptr ? u"" : tree.path("d") + c.suffix;
        EXPECT_TRUE(platform::copyToBuffer(folder, task.folderPath));
        ff.command.Run(task);
        EXPECT_EQ(task.result, c.result);
        EXPECT_EQ(task.doneCount, c.deleted);
        EXPECT_EQ(tree.exists("d/a.zip"), c.deleted == 0);
    }
}

TEST(CmdFF, AnAbortBeforeTheDeletionLeavesEveryFile) {
    const struct {
        const char* what;
        std::u16string_view abortWhenShown; // empty: asked to stop before the run
    } cases[] = {
        {"before the run", u""},
        {"while searching folders", core::phase::kSearchingFolders},
        {"while searching files", core::phase::kSearchingFiles},
        {"at the first match check", u"同名ファイルをチェック中です 0/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        tree.folder("d/a");
        tree.folder("d/b");
        tree.file("d/a.zip");
        tree.file("d/b.zip");
        FF ff;
        core::TaskRecord task = ff.task(tree, "d");
        StatusHook hook([&](std::u16string_view text) {
            if (!c.abortWhenShown.empty() && text.starts_with(c.abortWhenShown)) {
                task.abortRequested = 1;
            }
        });
        task.statusView = &hook;
        task.abortRequested = c.abortWhenShown.empty() ? 1 : 0;
        ff.command.Run(task);
        EXPECT_EQ(task.doneCount, 0);
        EXPECT_TRUE(tree.exists("d/a.zip") && tree.exists("d/b.zip"));
    }
}

TEST(CmdFF, AFileReplacedAfterItWasChosenStays) {
    TempTree tree;
    tree.folder("d/a");
    tree.folder("d/b");
    tree.file("d/a.zip", "old");
    tree.file("d/b.zip", "old");
    FF ff;
    core::TaskRecord task = ff.task(tree, "d");
    // After the first deletion, the other chosen file is replaced by a new one of its name.
    bool replaced = false;
    StatusHook hook([&](std::u16string_view text) {
        if (replaced || !text.starts_with(core::phase::kDeletingFiles)) {
            return;
        }
        for (const char* name : {"d/a.zip", "d/b.zip"}) {
            if (tree.exists(name)) {
                tree.file("new", "new");
                ASSERT_EQ(std::rename(tree.native("new").c_str(), tree.native(name).c_str()), 0);
            }
        }
        replaced = true;
    });
    task.statusView = &hook;
    ff.command.Run(task);
    EXPECT_TRUE(replaced);
    EXPECT_EQ(task.doneCount, 1);
    EXPECT_NE(tree.exists("d/a.zip"), tree.exists("d/b.zip"));
    EXPECT_EQ(tree.read(tree.exists("d/a.zip") ? "d/a.zip" : "d/b.zip"), "new");
}

} // namespace
