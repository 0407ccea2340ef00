// dustra-cli folders on real data folders: what it prints and which files it touches.
#include "TempTree.h"
#include "platform/SharedLibrary.h"
#include "platform/Text.h"
#include "settings/SettingsData.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace {

using testing_support::TempTree;

struct CliRun {
    int status;
    std::string out;
};

CliRun runCli(const std::string& arguments) {
    const std::string command =
        "'" + platform::programFolder() + "dustra-cli' " + arguments + " 2>/dev/null";
    CliRun run{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        run.out.append(buffer, got);
    }
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string dataDir(const TempTree& tree) { return "--data-dir '" + tree.native("data") + "' "; }

void addFolder(settings::SettingsData& image, std::u16string_view path,
               std::initializer_list<core::CommandId> switchedOn) {
    settings::FolderEntry& entry = image.entries[image.entryCount++];
    ASSERT_TRUE(settings::setFieldText(entry.executionPath, path));
    for (const core::CommandId command : switchedOn) {
        entry.head(command)->execute = 1;
    }
}

TEST(DustraCliFolders, ListsEachFolderWithItsCommands) {
    TempTree tree;
    tree.folder("data");
    const auto image = settings::NewSettingsImage();
    addFolder(*image, u"/home/u/Downloads/",
              {core::CommandId::PK, core::CommandId::WF, core::CommandId::EM});
    addFolder(*image, platform::fromNativeName("/srv/caf\xE9/"), {core::CommandId::SW});
    addFolder(*image, u"/idle/", {});
    ASSERT_TRUE(settings::WriteSettingsFile(
        *image, tree.path("data") + u"/" + std::u16string(settings::kSettingsFileName)));

    const CliRun run = runCli(dataDir(tree) + "folders");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "entryCount 3\n"
                       "0 /home/u/Downloads/ WF EM PK\n"
                       "1 /srv/caf\xE9/ SW\n"
                       "2 /idle/\n");
}

TEST(DustraCliFolders, AnEmptyDataFolderHasNoFolders) {
    TempTree tree;
    const CliRun run = runCli(dataDir(tree) + "folders");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "entryCount 0\n");
    EXPECT_TRUE(tree.exists("data/Dustra_INF V2.dat"));
}

TEST(DustraCliFolders, ConvertsAnOldDataFileOnlyWhenTold) {
    TempTree tree;
    tree.folder("data");
    auto old = std::make_unique<settings::SettingsDataV1>();
    old->entryCount = 1;
    ASSERT_TRUE(settings::setFieldText(old->entries[0].executionPath, u"/old/"));
    old->entries[0].wf.head.execute = 1;
    const std::string bytes(reinterpret_cast<const char*>(old.get()), sizeof *old);
    tree.file("data/Dustra_INF.dat", bytes);

    const CliRun declined = runCli(dataDir(tree) + "folders");
    EXPECT_EQ(declined.status, 0);
    EXPECT_EQ(declined.out, "entryCount 0\n");
    EXPECT_EQ(tree.read("data/Dustra_INF V2.dat"), "") << "declining changes nothing";

    const CliRun accepted = runCli(dataDir(tree) + "--yes folders");
    EXPECT_EQ(accepted.status, 0);
    EXPECT_EQ(accepted.out, "entryCount 1\n0 /old/ WF\n");
    EXPECT_EQ(tree.read("data/Dustra_INF V2.dat").size(), sizeof(settings::SettingsData));
    EXPECT_EQ(tree.read("data/Dustra_INF.dat"), bytes) << "the old file stays";
}

// A data folder whose one execution folder has WF and SW switched on, holding duplicates.
void prepareDuplicates(TempTree& tree) {
    tree.folder("data");
    tree.file("work/a.txt", "same");
    tree.setModified("work/a.txt", 1000);
    tree.file("work/b.txt", "same");
    tree.setModified("work/b.txt", 2000);
    tree.file("work/sub/c.txt", "same");
    tree.setModified("work/sub/c.txt", 3000);
    tree.file("work/other.txt", "diff");
    const auto image = settings::NewSettingsImage();
    addFolder(*image, tree.path("work") + u"/", {core::CommandId::WF, core::CommandId::SW});
    ASSERT_TRUE(settings::WriteSettingsFile(
        *image, tree.path("data") + u"/" + std::u16string(settings::kSettingsFileName)));
}

TEST(DustraCliRun, DryRunListsWhatWouldGoAndChangesNothing) {
    TempTree tree;
    prepareDuplicates(tree);
    const CliRun run = runCli(dataDir(tree) + "run SW --dry-run");
    EXPECT_EQ(run.status, 0);
    const std::string deleteB = "delete " + tree.native("work/b.txt") + "\n";
    const std::string deleteC = "delete " + tree.native("work/sub/c.txt") + "\n";
    EXPECT_NE(run.out.find(deleteB), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(deleteC), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(",サブフォルダ重複ファイル削除,"), std::string::npos) << run.out;
    for (const char* name : {"work/a.txt", "work/b.txt", "work/sub/c.txt", "work/other.txt"}) {
        EXPECT_TRUE(tree.exists(name)) << name;
    }
}

TEST(DustraCliRun, RunsTheCommandForEveryFolderAndPrintsItsResultRow) {
    TempTree tree;
    prepareDuplicates(tree);
    const CliRun run = runCli(dataDir(tree) + "run WF");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find(",重複ファイル削除,"), std::string::npos) << run.out;
    EXPECT_TRUE(tree.exists("work/a.txt")) << "the oldest stays";
    EXPECT_FALSE(tree.exists("work/b.txt"));
    EXPECT_TRUE(tree.exists("work/sub/c.txt")) << "WF stays in its folder";
    EXPECT_EQ(runCli(dataDir(tree) + "run XX").status, 2);
}

TEST(DustraCliFolders, RefusesBadUsage) {
    EXPECT_EQ(runCli("").status, 2);
    EXPECT_EQ(runCli("nonsense").status, 2);
    EXPECT_EQ(runCli("--data-dir").status, 2);
}

} // namespace
