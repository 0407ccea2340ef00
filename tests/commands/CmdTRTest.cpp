// SPDX-License-Identifier: GPL-3.0-or-later
// TR end to end in real folders: which names move where, what stays, and that nothing is ever
// moved onto or into itself.
#include "commands/CmdTR.h"

#include "TempTree.h"
#include "platform/Text.h"
#include "settings/SettingsData.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {

using testing_support::TempTree;

// Moves files and whole folders between real folders and checks what arrived, what stayed and what
// was counted. A test lays out "task" and perhaps "spare" as sources, enables categories with a
// destination and a keyword table on the fixture's record, and runs it. Snapshots of all relative
// paths show that nothing else changed. Two tests step into the process: one calls the selection
// and the move separately, the other aborts through the status view. The last compares a dry run's
// printed lines with the real run.
enum class Category { Music, Image, Video, Other };

// Keywords go into slots 1 to 5 and extensions into slots 0 to 4, as the keyword editor stores
// them.
settings::KeywordTable tableOf(std::initializer_list<std::u16string_view> keywords,
                               std::initializer_list<std::u16string_view> extensions) {
    // Value-initialised, so slots that are not filled hold empty text.
    settings::KeywordTable table{};
    std::size_t slot = 1;
    for (const std::u16string_view keyword : keywords) {
        settings::setFieldText(table.slots[slot++].keyword, keyword);
    }
    // Keywords and extensions are independent lists: an extension is not tied to the keyword in
    // the same slot, as the two start at different slots.
    slot = 0;
    for (const std::u16string_view extension : extensions) {
        settings::setFieldText(table.slots[slot++].extension, extension);
    }
    return table;
}

struct TR {
    // Has to precede services and command, which are constructed from it.
    core::CTempDialog lists;
    core::CVimoLibrary library;
    core::CCmnFunc services{lists};
    commands::CCmdTR command{{library, services, lists}};
    // Kept in the fixture because the constructor, spare() and enable() each fill in a part of it
    // before run() passes it on.
    core::TaskRecord task;

    // The task's folder is "task" of the tree, stored without its separator as the settings
    // keep it.
    explicit TR(const TempTree& tree, std::u16string_view common = {}) {
        EXPECT_TRUE(platform::copyToBuffer(tree.path("task"), task.folderPath));
        EXPECT_TRUE(platform::copyToBuffer(common, task.commonKeyword));
    }

    // Adds a second source folder, searched in addition to "task".
    void spare(const TempTree& tree) {
        EXPECT_TRUE(platform::copyToBuffer(tree.path("spare"), task.sparePath));
    }

    // Can be called once per category. The record copies the table, so a temporary will do; a
    // second call for the same category replaces the first.
    void enable(Category category, std::u16string_view destination,
                const settings::KeywordTable& table) {
        // The reference to an array keeps the field's length in its type, which a plain pointer
        // would lose.
        const auto set = [&](std::int32_t& enabled, char16_t(&field)[core::kPathUnits],
                             settings::KeywordTable& keywords) {
            enabled = 1;
            EXPECT_TRUE(platform::copyToBuffer(destination, field));
            keywords = table;
        };
        switch (category) {
        case Category::Music:
            return set(task.musicEnabled, task.musicDestination, task.musicKeywords);
        case Category::Image:
            return set(task.imageEnabled, task.imageDestination, task.imageKeywords);
        case Category::Video:
            return set(task.videoEnabled, task.videoDestination, task.videoKeywords);
        case Category::Other:
            return set(task.otherEnabled, task.otherDestination, task.otherKeywords);
        }
    }

    void run() {
        // Drops what an earlier run or selection left in the lists.
        lists.clearTaskLists();
        command.Run(task);
    }
};

// Every entry below the tree's root, by relative path; links are not followed.
std::set<std::string> entriesOf(const TempTree& tree) {
    std::set<std::string> entries;
    const std::filesystem::path root(tree.native());
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        // Computed from the text of the paths alone. A relative path that resolved links would
        // report a link under its target's name.
        entries.insert(entry.path().lexically_relative(root).string());
    }
    return entries;
}

// Keyword and extension both ignore case, hence Live.MP3 moves, and a hidden name moves as well.
// Each file that stays misses one condition: the system flag, the extension, the keyword, or lying
// directly in the folder.
TEST(CmdTR, MovesRootFilesHoldingAKeywordAndEndingInAnExtension) {
    TempTree tree;
    for (const char* name : {"live_01.mp3", "Live.MP3", ".live_hidden.mp3", "live_system.mp3",
                             "live.wav", "concert.mp3", "sub/live_02.mp3"}) {
        // The content is the file's own name, so reading a moved file shows which one arrived.
        tree.file(std::string("task/") + name, name);
    }
    // Its name matches keyword and extension, so the flag is all that keeps it.
    tree.setDosFlags("task/live_system.mp3", 0x4);
    TR tr(tree);
    tr.enable(Category::Music, tree.path("music"), tableOf({u"live"}, {u"mp3"}));
    tr.run();

    EXPECT_EQ(tr.task.result, 0);
    EXPECT_EQ(tr.task.doneCount, 3);
    for (const char* moved : {"live_01.mp3", "Live.MP3", ".live_hidden.mp3"}) {
        EXPECT_EQ(tree.read(std::string("music/") + moved), moved);
        EXPECT_FALSE(tree.exists(std::string("task/") + moved));
    }
    for (const char* kept : {"live_system.mp3", "live.wav", "concert.mp3", "sub/live_02.mp3"}) {
        EXPECT_TRUE(tree.exists(std::string("task/") + kept)) << kept;
    }
}

TEST(CmdTR, KeywordFormsDecideWhichNamesMove) {
    // Examples: "!tmp" holds back a_TMP.txt although "a" matches, since case is ignored; "*" also
    // takes the name "a", which has no extension. With common keyword 2008, "&live.mp3" stays
    // because 2008 is missing from it. Without a common keyword the & is an ordinary character, so
    // "x&live.mp3" moves and "live.mp3" stays.
    const struct {
        const char* what;
        std::u16string_view common;
        std::initializer_list<std::u16string_view> keywords;
        std::initializer_list<std::u16string_view> extensions;
        std::vector<std::string> files;
        // The subset of files expected to move; the others have to stay in place.
        std::set<std::string> moved;
    } cases[] = {
        {"no keyword at all", u"", {}, {u"txt"}, {"a.txt"}, {}},
        {"the common keyword is a keyword", u"a", {}, {u"txt"}, {"a.txt", "b.txt"}, {"a.txt"}},
        {"a keyword without extension", u"", {u"a"}, {}, {"a.txt"}, {}},
        {"* ends any name", u"", {u"a"}, {u"*"}, {"a.txt", "a", "b.txt"}, {"a.txt", "a"}},
        {"! excludes", u"", {u"a", u"!tmp"}, {u"txt"}, {"a.txt", "a_TMP.txt"}, {"a.txt"}},
        {"! alone excludes everything", u"", {u"a", u"!"}, {u"txt"}, {"a.txt"}, {}},
        {"full-width ！ is no exclusion",
         u"",
         {u"！tmp"},
         {u"txt"},
         {"！tmp.txt", "a.txt"},
         {"！tmp.txt"}},
        // Both orders. The common keyword is a keyword of its own as well, so it moves
        // "live 2008.mp3" by itself.
        {"& with the common keyword",
         u"2008",
         {u"&live"},
         {u"mp3"},
         {"2008 &live.mp3", "&live 2008.mp3", "&live.mp3", "live.mp3", "live 2008.mp3"},
         {"2008 &live.mp3", "&live 2008.mp3", "live 2008.mp3"}},
        // "task/*sub/" would be searched, and its live.mp3 taken for the task folder's.
        {"a keyword holding a separator",
         u"",
         {u"sub/live"},
         {u"mp3"},
         {"*sub/live.mp3", "live.mp3"},
         {}},
        {"& without common keyword",
         u"",
         {u"&live"},
         {u"mp3"},
         {"x&live.mp3", "live.mp3"},
         {"x&live.mp3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Several cases use the same names, so each gets a tree without earlier moves.
        TempTree tree;
        for (const std::string& name : c.files) {
            tree.file("task/" + name, name);
        }
        TR tr(tree, c.common);
        tr.enable(Category::Other, tree.path("other"), tableOf(c.keywords, c.extensions));
        tr.run();
        // Matching nothing, or having no usable keyword, is still a success.
        EXPECT_EQ(tr.task.result, 0);
        EXPECT_EQ(tr.task.doneCount, c.moved.size());
        for (const std::string& name : c.files) {
            const bool moved = c.moved.contains(name);
            // Both places are checked, so a file that was copied but not removed, or lost on the
            // way, fails too.
            EXPECT_EQ(tree.exists("other/" + name), moved) << name;
            EXPECT_EQ(tree.exists("task/" + name), !moved) << name;
        }
    }
}

TEST(CmdTR, TheCommonKeywordIsNotCutToAKeywordField) {
    TempTree tree;
    const std::string common(100, 'c');
    tree.file("task/" + common + ".txt");
    // Its name is the first 63 characters of the other. If the common keyword were cut to a
    // 64-unit field with its terminator, both files would match and two would move.
    tree.file("task/" + common.substr(0, 63) + ".txt");
    TR tr(tree, platform::fromUtf8(common));
    tr.enable(Category::Other, tree.path("other"), tableOf({}, {u"txt"}));
    tr.run();
    // One move means that the shorter name stayed.
    EXPECT_EQ(tr.task.doneCount, 1);
    EXPECT_TRUE(tree.exists("other/" + common + ".txt"));
}

TEST(CmdTR, AKeywordFieldWithoutTerminatorEndsAtItsField) {
    TempTree tree;
    const std::string keyword(64, 'k');
    tree.file("task/" + keyword + ".mp3");
    settings::KeywordTable table = tableOf({}, {u"mp3"});
    // All 64 units are filled, which leaves no room for a terminator.
    std::fill(std::begin(table.slots[1].keyword), std::end(table.slots[1].keyword), u'k');
    // Reading past the keyword's end would continue into this text and give a keyword ending in
    // "txt", which the file's name does not contain.
    settings::setFieldText(table.slots[1].extension, u"txt"); // what follows in memory
    TR tr(tree);
    tr.enable(Category::Music, tree.path("music"), table);
    tr.run();
    EXPECT_TRUE(tree.exists("music/" + keyword + ".mp3"));
}

TEST(CmdTR, TheFolderMarkerMovesMatchingFoldersWhole) {
    // The marker is accepted in full-width and in half-width katakana, and both have to act alike.
    for (const std::u16string_view marker : {u"フォルダ", u"ﾌｫﾙﾀﾞ"}) {
        SCOPED_TRACE(platform::toDisplayUtf8(marker));
        TempTree tree;
        tree.file("task/MyPhotos/a.jpg", "a");
        tree.file("task/MyPhotos/sub/b.jpg", "b");
        tree.folder("task/MyPhotos/empty");
        tree.file("outside.txt", "precious");
        // The target is relative to the link's folder and leads to outside.txt. The link itself
        // has to move, without the file it names being touched.
        tree.link("task/MyPhotos/out", "../../outside.txt");
        tree.file("task/photo.jpg", "top");
        tree.file("elsewhere/x.jpg", "x");
        // Its name holds the keyword and it leads to a folder, but only real folders count for the
        // marker.
        tree.link("task/photo-link", "../elsewhere");
        // The matching folder holds no file directly, only one a level further down.
        tree.file("spare/photos/deep/c.jpg", "c");
        TR tr(tree);
        tr.spare(tree);
        // The marker stands where an extension would. The keyword matches MyPhotos whatever its
        // case.
        tr.enable(Category::Image, tree.path("images"), tableOf({u"photo"}, {marker}));
        tr.run();

        EXPECT_EQ(tr.task.result, 0);
        EXPECT_EQ(tree.read("images/MyPhotos/a.jpg"), "a");
        EXPECT_EQ(tree.read("images/MyPhotos/sub/b.jpg"), "b");
        EXPECT_TRUE(std::filesystem::is_symlink(tree.native("images/MyPhotos/out")));
        // Shows that the move did not go through the link to the file behind it.
        EXPECT_EQ(tree.read("outside.txt"), "precious");
        EXPECT_EQ(tree.read("images/photos/deep/c.jpg"), "c");
        EXPECT_FALSE(tree.exists("images/MyPhotos/empty")) << "empty folders are not recreated";
        EXPECT_FALSE(tree.exists("task/MyPhotos"));
        EXPECT_FALSE(tree.exists("spare/photos")) << "the spare path's emptied folders go too";
        EXPECT_EQ(tree.read("task/photo.jpg"), "top") << "the marker moves no files";
        EXPECT_TRUE(std::filesystem::is_symlink(tree.native("task/photo-link")));
        EXPECT_EQ(tree.read("elsewhere/x.jpg"), "x") << "a link to a folder is not entered";
        // Only the emptied folders inside the spare path are removed, not the path itself.
        EXPECT_TRUE(tree.exists("spare"));
    }
}

TEST(CmdTR, BothRootsFeedOneDestinationAndStayThemselves) {
    TempTree tree;
    tree.file("task/report.mp3", "from the task's folder");
    // Both sources hold the same name for the same destination, so one of them needs a new name
    // there.
    tree.file("spare/report.mp3", "from the spare path");
    TR tr(tree);
    tr.spare(tree);
    tr.enable(Category::Music, tree.path("music"), tableOf({u"report"}, {u"mp3"}));
    tr.run();
    EXPECT_EQ(tr.task.doneCount, 2);
    // The spare path's file arrives first and keeps its name; the other gets "(2)" instead of
    // overwriting it.
    EXPECT_EQ(tree.read("music/report.mp3"), "from the spare path");
    EXPECT_EQ(tree.read("music/report(2).mp3"), "from the task's folder");
    // is_empty throws for a missing path, so these lines also demand that both source folders
    // still exist.
    EXPECT_TRUE(std::filesystem::is_empty(tree.native("task")));
    EXPECT_TRUE(std::filesystem::is_empty(tree.native("spare")));
}

TEST(CmdTR, ANameOfTwoCategoriesGoesToTheLaterOne) {
    TempTree tree;
    tree.file("task/live.mp3", "x");
    TR tr(tree);
    // Both categories match live.mp3. Only one move may be counted, so the file must not go to
    // music first and on to other afterwards.
    tr.enable(Category::Music, tree.path("music"), tableOf({u"live"}, {u"mp3"}));
    tr.enable(Category::Other, tree.path("other"), tableOf({u"live"}, {u"*"}));
    tr.run();
    EXPECT_EQ(tr.task.doneCount, 1);
    EXPECT_TRUE(tree.exists("other/live.mp3"));
    EXPECT_FALSE(tree.exists("music/live.mp3"));
}

// A destination in a folder that the folder marker moves, the same through a link, and the
// task's folder as its own destination: what is there stays where it is.
TEST(CmdTR, NothingMovesOntoOrIntoItself) {
    const struct {
        const char* what;
        const char* destination;
    } cases[] = {
        {"inside the moved folder", "task/music"},
        {"inside it through a link", "music-link"},
        {"deeper inside it", "task/music/new"},
        {"the task's folder itself", "task"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        tree.file("task/music/old.mp3", "old");
        tree.file("task/music/album/track.mp3", "track");
        tree.file("task/music.mp3", "top");
        tree.link("music-link", "task/music");
        // Taken before the run, links included, and compared with the state afterwards.
        const std::set<std::string> before = entriesOf(tree);
        TR tr(tree);
        // The marker selects the folder task/music and the extension selects task/music.mp3, so
        // each run has one item that could end up inside itself and one that may move.
        tr.enable(Category::Music, tree.path(c.destination),
                  tableOf({u"music"}, {u"フォルダ", u"mp3"}));
        tr.run();
        std::set<std::string> after = entriesOf(tree);
        // With the task's folder as destination, music.mp3 is already where it belongs and nothing
        // may move.
        const bool fileMoves = std::string_view(c.destination) != "task";
        if (fileMoves) {
            EXPECT_EQ(tr.task.doneCount, 1);
            EXPECT_EQ(tree.read(std::string(c.destination) + "/music.mp3"), "top");
            // Takes back the one expected move, so that whatever still differs is an error.
            // Erasing a missing entry does nothing, so the same lines serve all three
            // destinations, including the "new" folder that only one of them creates.
            after.insert("task/music.mp3");
            after.erase("task/music/music.mp3");
            after.erase("task/music/new");
            after.erase("task/music/new/music.mp3");
        }
        EXPECT_EQ(after, before);
    }
}

TEST(CmdTR, AnUnusableDestinationLeavesEverySourceInPlace) {
    TempTree tree;
    tree.file("task/live.mp3", "mine");
    tree.file("task/MyPhotos/a.jpg", "a");
    tree.file("dest-file", "a file");
    tree.folder("read-only");
    // Mode 0555 allows listing the folder but not adding anything to it.
    tree.setMode("read-only", 0555);
    // The sources are open to everyone, so when a move fails without privileges, the destination
    // is the cause.
    tree.setMode("task", 0777);
    tree.setMode("task/MyPhotos", 0777);
    for (const char* destination : {"dest-file", "read-only"}) {
        SCOPED_TRACE(destination);
        TR tr(tree);
        std::vector<int> failures;
        // Collects only the error numbers; the action and the path are ignored.
        tr.services.setFailureReport([&failures](core::CCmnFunc::FailedAction, std::u16string_view,
                                                 int error) { failures.push_back(error); });
        tr.enable(Category::Music, tree.path(destination), tableOf({u"live"}, {u"mp3"}));
        // This destination lies one level deeper and does not exist, so it would have to be
        // created inside the unusable one.
        tr.enable(Category::Image, tree.path(destination) + u"/img",
                  tableOf({u"photo"}, {u"フォルダ"}));
        // Mode bits do not hold back a privileged user, so the read-only case means something only
        // after privileges are dropped.
        const bool asExpected = testing_support::runWithoutPrivileges([&] {
            tr.run();
            // Each item that could not reach its destination is said, with the reason.
            const int reason = std::string_view(destination) == "dest-file" ? ENOTDIR : EACCES;
            // Two reports, one for the file and one for the folder. Only one has to carry the
            // expected reason, as the two may fail at different steps. The run itself still ends
            // with result 0.
            return tr.task.result == 0 && tr.task.doneCount == 0 && failures.size() == 2 &&
                   std::count(failures.begin(), failures.end(), reason) >= 1;
        });
        EXPECT_TRUE(asExpected);
        EXPECT_EQ(tree.read("task/live.mp3"), "mine");
        EXPECT_EQ(tree.read("task/MyPhotos/a.jpg"), "a");
        EXPECT_EQ(tree.read("dest-file"), "a file");
    }
}

TEST(CmdTR, AnItemReplacedAfterItsSelectionIsNotMoved) {
    TempTree tree;
    tree.file("task/live.mp3", "selected");
    tree.file("task/live2.mp3", "stays selected");
    TR tr(tree);
    // Set directly, without enable(), because this test does not use Run but calls its two steps
    // itself, to change the folder in between.
    EXPECT_TRUE(platform::copyToBuffer(tree.path("music"), tr.task.musicDestination));
    commands::SelectedItems selected;
    ASSERT_TRUE(tr.command.CollectCategory(1, tree.path("music"), tableOf({u"live"}, {u"mp3"}),
                                           tr.task, selected));
    // Both files have to be selected, or the newcomer would be left alone for the wrong reason.
    ASSERT_EQ(tr.lists.TargetList.count(), 2);
    // The selected file stays alive elsewhere, so the newcomer cannot reuse its inode.
    std::filesystem::rename(tree.native("task/live.mp3"), tree.native("held.mp3"));
    tree.file("task/live.mp3", "a newcomer");
    // The check made from the selection recognises that another file now bears the selected name.
    // The item is passed over, and the call still succeeds.
    EXPECT_TRUE(tr.services.MoveTargets(tr.task, selected.check()));
    EXPECT_EQ(tr.task.doneCount, 1);
    EXPECT_EQ(tree.read("task/live.mp3"), "a newcomer");
    EXPECT_EQ(tree.read("held.mp3"), "selected");
    // The untouched item still moves, so one replaced file does not end the work.
    EXPECT_EQ(tree.read("music/live2.mp3"), "stays selected");
}

// Records each status text and requests an abort when the given phase appears. It holds a
// reference to the record, which therefore has to outlive it.
class AbortOnPhase final : public core::StatusView {
public:
    AbortOnPhase(core::TaskRecord& task, std::u16string_view phase) : task_(task), phase_(phase) {}
    void showStatus(std::u16string_view text) override {
        shown.emplace_back(text);
        // Compares the whole text, so a status that only begins with the phase does not trigger
        // the abort.
        if (text == phase_) {
            task_.abortRequested = 1;
        }
    }
    std::vector<std::u16string> shown;

private:
    core::TaskRecord& task_;
    std::u16string phase_;
};

TEST(CmdTR, AnAbortBeforeACategoryMovesNothing) {
    TempTree tree;
    tree.file("task/live.mp3");
    TR tr(tree);
    tr.enable(Category::Music, tree.path("music"), tableOf({u"live"}, {u"mp3"}));
    // Music has been searched by the time this phase is shown, so a file is already selected when
    // the abort comes.
    AbortOnPhase status(tr.task, core::phase::kSearchingImages);
    tr.task.statusView = &status;
    tr.run();
    // The exact list shows that no further phase was announced after the abort.
    EXPECT_EQ(status.shown,
              (std::vector<std::u16string>{std::u16string(core::phase::kSearchingMusic),
                                           std::u16string(core::phase::kSearchingImages)}));
    EXPECT_EQ(tr.task.doneCount, 0);
    EXPECT_TRUE(tree.exists("task/live.mp3"));
}

// The dry run prints what the real run then does: each move, each removed thumbnail cache and
// emptied folder, and nothing else.
TEST(CmdTR, ADryRunPrintsWhatTheRealRunDoes) {
    TempTree tree;
    tree.file("task/live.mp3", "task");
    // Same name as the task's file and as the one already in music, so two new names are needed
    // there.
    tree.file("spare/live.mp3", "spare");
    tree.file("task/photos/a.jpg", "a");
    tree.file("task/photos/inner/b.jpg", "b");
    // Does not move with its folder but is deleted, which lets the folder be removed once empty.
    tree.file("task/photos/inner/Thumbs.db", "cache");
    tree.setDosFlags("task/photos/inner/Thumbs.db", 0x6); // as Windows leaves it: never listed
    tree.folder("task/photos/empty");
    tree.file("task/keep.txt", "keep");
    tree.file("music/live.mp3", "taken");
    // One function sets up both runs, so they cannot differ in their settings.
    const auto configure = [&](TR& tr) {
        tr.spare(tree);
        tr.enable(Category::Music, tree.path("music"), tableOf({u"live"}, {u"mp3"}));
        tr.enable(Category::Image, tree.path("images"), tableOf({u"photo"}, {u"フォルダ"}));
    };
    // Serves twice: the dry run must leave exactly this, and the printed lines are applied to it.
    const std::set<std::string> before = entriesOf(tree);

    std::vector<std::u16string> lines;
    TR dry(tree);
    configure(dry);
    dry.services.setDryRun(
        core::DryRunLines([&](std::u16string_view line) { lines.emplace_back(line); }));
    dry.run();
    EXPECT_EQ(entriesOf(tree), before) << "a dry run changes nothing";

    // What the printed lines say the tree becomes.
    std::set<std::string> expected = before;
    const std::u16string root = tree.path() + u"/";
    // Turns a printed path into the form of the snapshot, and fails if the path lies outside the
    // tree.
    const auto relative = [&](std::u16string_view path) {
        EXPECT_TRUE(path.starts_with(root)) << platform::toDisplayUtf8(path);
        return platform::toDisplayUtf8(path.substr(root.size()));
    };
    for (const std::u16string& line : lines) {
        // A line is either "delete " and a path, or "move ", a path, " -> " and a path. The
        // offsets 7, 5 and 4 below are the lengths of these parts.
        if (line.starts_with(u"delete ")) {
            expected.erase(relative(std::u16string_view(line).substr(7)));
            continue;
        }
        ASSERT_TRUE(line.starts_with(u"move ")) << platform::toDisplayUtf8(line);
        const auto arrow = line.find(u" -> ");
        ASSERT_NE(arrow, std::u16string::npos);
        expected.erase(relative(std::u16string_view(line).substr(5, arrow - 5)));
        const std::string destination = relative(std::u16string_view(line).substr(arrow + 4));
        // Adds each parent folder of the destination: "images/photos/inner/b.jpg" yields images,
        // images/photos and images/photos/inner. Folders that exist already are in the set and
        // change nothing.
        for (auto cut = destination.find('/'); cut != std::string::npos;
             cut = destination.find('/', cut + 1)) {
            expected.insert(destination.substr(0, cut));
        }
        expected.insert(destination);
    }
    // The moves are the two live.mp3, a.jpg and b.jpg; the folders are inner, empty and photos.
    EXPECT_EQ(lines.size(), 8u) << "4 moves, the thumbnail cache, 3 emptied folders";

    // A new fixture, because the services of the first one are set to print instead of act.
    TR real(tree);
    configure(real);
    real.run();
    EXPECT_EQ(real.task.doneCount, dry.task.doneCount);
    EXPECT_EQ(entriesOf(tree), expected);
    EXPECT_EQ(tree.read("music/live(2).mp3"), "spare");
    // The dry run has to print this name as well, although "(2)" was not on disk at that time. It
    // must therefore remember the names it has already given out.
    EXPECT_EQ(tree.read("music/live(3).mp3"), "task");
}

} // namespace
