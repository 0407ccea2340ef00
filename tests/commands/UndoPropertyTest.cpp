// SPDX-License-Identifier: GPL-3.0-or-later
// Undo over generated trees: on each tree every cleaning command runs as a journalled run into
// the trash, one after another, and then every run is undone, the newest first. The tree is
// then what it was (names, types, contents, modes, extended attributes, file times, hard
// links), apart from exactly the items the undo reports name as deleted for good; every report
// is complete, and no trash holds anything of the tree.
#include "ScopedEnvironment.h"
#include "TempTree.h"
#include "commands/CmdSZ.h"
#include "commands/CommandSet.h"
#include "core/RunJournal.h"
#include "core/RunUndo.h"
#include "platform/Text.h"
#include "settings/SettingsData.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using core::CommandId;
using testing_support::ScopedEnvironment;
using testing_support::TempTree;

constexpr unsigned kSeeds[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                               11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
constexpr std::time_t kDay = 86400;
constexpr CommandId kCommands[] = {CommandId::WF, CommandId::FF, CommandId::EM,
                                   CommandId::EX, CommandId::BL, CommandId::SZ,
                                   CommandId::TR, CommandId::PK, CommandId::SW};
// Folders of the tree no command touches: the list files, the trash and the journals.
const std::set<std::string> kNotSnapshotted = {"data", "home", "journal"};

// Choices from one seed. mt19937's sequence is fixed by the standard, the library's
// distributions are not: they are not used, so that a seed gives the same tree everywhere.
class Dice {
public:
    explicit Dice(unsigned seed) : engine_(seed) {}
    std::size_t below(std::size_t n) { return engine_() % n; }
    bool chance(unsigned percent) { return below(100) < percent; }
    template <typename T> const T& pick(const std::vector<T>& items) {
        return items[below(items.size())];
    }
    template <typename T> void shuffle(std::vector<T>& items) {
        for (std::size_t i = items.size(); i > 1; --i) {
            std::swap(items[i - 1], items[below(i)]);
        }
    }

private:
    std::mt19937 engine_;
};

// ---- The snapshot -------------------------------------------------------------------------

struct Item {
    char type = '?';          // f file, d folder, l link, ? anything else
    unsigned mode = 0;        // permission bits
    std::string bytes;        // a file's contents, a link's target
    std::string attributes;   // the extended attributes, "name=value;" by name
    std::time_t modified = 0; // of files and links (a folder's changes with its entries)
    std::string firstName;    // a file's first path among its hard links
    nlink_t links = 0;        // of files

    bool operator==(const Item&) const = default;
};

std::string describe(const Item& item) {
    std::ostringstream out;
    out << item.type << " mode " << std::oct << item.mode << std::dec << " bytes "
        << item.bytes.size() << " [" << item.attributes << "]";
    if (item.type != 'd') {
        out << " modified " << item.modified;
    }
    if (item.type == 'f') {
        out << " links " << item.links << " first " << item.firstName;
    }
    return out.str();
}

using Snapshot = std::map<std::string, Item>; // by path relative to the tree's root

std::string attributesOf(const std::string& path) {
    std::string names(4096, '\0');
    const ssize_t length = ::llistxattr(path.c_str(), names.data(), names.size());
    std::set<std::string> sorted;
    for (std::size_t at = 0; length > 0 && at < static_cast<std::size_t>(length);) {
        const std::string name(names.c_str() + at);
        at += name.size() + 1;
        std::string value(256, '\0');
        const ssize_t size = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        value.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
        sorted.insert(name + "=" + value);
    }
    std::string joined;
    for (const std::string& attribute : sorted) {
        joined += attribute + ";";
    }
    return joined;
}

std::string contentsOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

Item itemAt(const std::string& path, const struct stat& status) {
    Item item;
    item.mode = status.st_mode & 07777;
    item.attributes = attributesOf(path);
    if (S_ISDIR(status.st_mode)) {
        item.type = 'd';
        return item;
    }
    item.modified = status.st_mtime;
    if (S_ISLNK(status.st_mode)) {
        item.type = 'l';
        item.bytes = std::filesystem::read_symlink(path).native();
    } else if (S_ISREG(status.st_mode)) {
        item.type = 'f';
        item.bytes = contentsOf(path);
        item.links = status.st_nlink;
    }
    return item;
}

// Every item below the tree's root but the folders no command touches, links not followed.
Snapshot snapshotOf(const TempTree& tree) {
    Snapshot snapshot;
    std::map<std::pair<dev_t, ino_t>, std::vector<std::string>> names;
    const std::filesystem::path root(tree.native());
    for (auto entry = std::filesystem::recursive_directory_iterator(root);
         entry != std::filesystem::recursive_directory_iterator(); ++entry) {
        const std::string relative = entry->path().lexically_relative(root).native();
        if (entry.depth() == 0 && kNotSnapshotted.contains(relative)) {
            entry.disable_recursion_pending();
            continue;
        }
        struct stat status {};
        if (::lstat(entry->path().c_str(), &status) != 0) {
            ADD_FAILURE() << "cannot look at " << relative;
            continue;
        }
        snapshot[relative] = itemAt(entry->path().native(), status);
        if (S_ISREG(status.st_mode)) {
            names[{status.st_dev, status.st_ino}].push_back(relative);
        }
    }
    for (const auto& [identity, paths] : names) {
        const std::string first = *std::min_element(paths.begin(), paths.end());
        for (const std::string& path : paths) {
            snapshot[path].firstName = first;
        }
    }
    return snapshot;
}

// What differs between before and after, the items in excused left out.
std::vector<std::string> differences(const Snapshot& before, const Snapshot& after,
                                     const std::set<std::string>& excused) {
    std::vector<std::string> found;
    for (const auto& [path, item] : before) {
        if (excused.contains(path)) {
            continue;
        }
        const auto now = after.find(path);
        if (now == after.end()) {
            found.push_back("missing: " + path + " (" + describe(item) + ")");
        } else if (!(now->second == item)) {
            found.push_back("changed: " + path + " was " + describe(item) + ", is " +
                            describe(now->second));
        }
    }
    for (const auto& [path, item] : after) {
        if (!before.contains(path)) {
            found.push_back("new: " + path + " (" + describe(item) + ")");
        }
    }
    return found;
}

std::string listing(const Snapshot& snapshot) {
    std::string text;
    for (const auto& [path, item] : snapshot) {
        text += "  " + path + "  " + describe(item) + "\n";
    }
    return text;
}

// ---- The trash ----------------------------------------------------------------------------

std::vector<std::string> namesInFolder(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().native());
    }
    return names;
}

// The top of the file system the path lies on.
std::string fileSystemTop(std::string path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return "/";
    }
    while (path != "/") {
        const std::string parent = std::filesystem::path(path).parent_path().native();
        struct stat up {};
        if (::stat(parent.c_str(), &up) != 0 || up.st_dev != status.st_dev) {
            break;
        }
        path = parent;
    }
    return path;
}

// The records of the trash folders at the top of the tree's file system that name an item of
// the tree (other programs may use those trash folders meanwhile).
std::vector<std::string> topTrashRecordsOf(const TempTree& tree) {
    const std::string top = fileSystemTop(tree.native());
    const std::string uid = std::to_string(::getuid());
    const std::string root = tree.native() + "/";
    std::vector<std::string> records;
    for (const std::string& trash : {top + "/.Trash-" + uid, top + "/.Trash/" + uid}) {
        for (const std::string& name : namesInFolder(trash + "/info")) {
            std::ifstream in(trash + "/info/" + name);
            for (std::string line; std::getline(in, line);) {
                if (!line.starts_with("Path=")) {
                    continue;
                }
                std::string path = platform::percentDecoded(line.substr(5)).value_or("");
                if (!path.starts_with("/")) {
                    path = top + "/" + path;
                }
                if (path.starts_with(root)) {
                    records.push_back(trash + "/info/" + name);
                }
            }
        }
    }
    return records;
}

// ---- The plans ----------------------------------------------------------------------------

// One run: a command over the registered folder "r", and over each of its subfolders too when
// it takes them, as the scheduler queues a folder whose command includes its subfolders.
struct RunPlan {
    CommandId command = CommandId::WF;
    bool withSubfolders = false;
    bool includeReadOnly = false;
};

// The settings every task takes, and the runs in their order.
struct Plan {
    core::TaskRecord settings;
    std::vector<RunPlan> runs;
};

// The settings of a task in "r" of the tree that goes into the trash.
core::TaskRecord trashingSettings(const TempTree& tree) {
    core::TaskRecord settings;
    settings.useRecycleBin = 1;
    EXPECT_TRUE(platform::copyToBuffer(tree.path("r") + u"/", settings.registeredFolder));
    return settings;
}

// TR's settings of one category.
struct Category {
    std::int32_t* enabled;
    char16_t* destination;
    settings::KeywordTable* keywords;
};

// Keywords go into slots 1 to 5 and extensions into slots 0 to 4, as the keyword editor stores
// them.
settings::KeywordTable tableOf(std::initializer_list<std::u16string_view> keywords,
                               std::initializer_list<std::u16string_view> extensions) {
    settings::KeywordTable table{};
    std::size_t slot = 1;
    for (const std::u16string_view keyword : keywords) {
        settings::setFieldText(table.slots[slot++].keyword, keyword);
    }
    slot = 0;
    for (const std::u16string_view extension : extensions) {
        settings::setFieldText(table.slots[slot++].extension, extension);
    }
    return table;
}

// One generated tree in "r" (the registered folder), with TR's destinations in "r" and in
// "out" (some there already, some to be made), sometimes a spare path "spare"; and a plan that
// runs every command once, in an order of its own.
class Scenario {
public:
    Scenario(TempTree& tree, unsigned seed) : tree_(tree), dice_(seed) {
        tree_.folder("r");
        makeFolders();
        makeThumbnailCaches();
        makeFiles();
        makeCopies();
        makeFilesNamedLikeFolders();
        makeLinks();
        makeSpare();
        chooseTransfer();
        markFolders();
        writeLists();
        chooseThresholds();
        chooseRuns();
    }

    const Plan& plan() const { return plan_; }

private:
    static std::size_t depthOf(const std::string& folder) {
        return static_cast<std::size_t>(std::count(folder.begin(), folder.end(), '/'));
    }

    void makeFolders() {
        static const std::vector<std::string> names = {
            "Photos", "archive", "music",  "docs",     "old",         "live_set",
            "backup", "sub",     ".cache", "Empty",    "photo album", "tmp",
            "Report", "nested",  "copy",   "\xff\xfe", "フォルダー名"};
        const std::size_t count = 3 + dice_.below(6);
        for (std::size_t made = 0; made < count * 3 && folders_.size() < count; ++made) {
            std::vector<std::string> parents = {"r"};
            for (const std::string& folder : folders_) {
                if (depthOf(folder) < 3) {
                    parents.push_back(folder);
                }
            }
            const std::string folder = dice_.pick(parents) + "/" + dice_.pick(names);
            if (!tree_.exists(folder)) {
                tree_.folder(folder);
                folders_.push_back(folder);
            }
        }
    }

    void makeThumbnailCaches() {
        for (const std::string& folder : folders_) {
            if (!dice_.chance(30)) {
                continue;
            }
            const std::string cache = folder + "/Thumbs.db";
            tree_.file(cache, "thumbnails");
            if (dice_.chance(50)) {
                tree_.setDosFlags(cache, dice_.chance(50) ? 0x4 : 0x6);
            }
        }
    }

    std::string anyFolder() {
        if (folders_.empty() || dice_.chance(50)) {
            return "r";
        }
        return dice_.pick(folders_);
    }

    std::string contents() {
        static const std::vector<std::string> shared = {
            "the same bytes", "", std::string(1500, 'd'), "another shared content",
            std::string(2048, 'z')};
        if (dice_.chance(40)) {
            return dice_.pick(shared);
        }
        std::string bytes(dice_.below(3000), '\0');
        for (char& byte : bytes) {
            byte = static_cast<char>('a' + dice_.below(26));
        }
        return bytes;
    }

    void makeFiles() {
        static const std::vector<std::string> stems = {
            "report", "photo_01", "live_2008", "notes", "backup~$x", "copy",    "tmp_data",
            "mytmp",  "Photos",   "archive",   "music", "docs",      ".hidden", "2008 &live",
            "readme", "abc",      "Old",       "photo", "\xff\xfd",  "写真"};
        static const std::vector<std::string> extensions = {".txt", ".doc", ".mp3", ".jpg", ".tmp",
                                                            ".zip", "",     ".log", ".JPG", ".7z"};
        static const std::vector<unsigned> modes = {0644, 0644, 0600, 0755, 0444, 0640};
        static const std::vector<std::time_t> ages = {0, 1, 2, 45, 120, 400, -30};
        static const std::vector<std::uint32_t> dosFlags = {0x1, 0x2, 0x4, 0x20};
        const std::size_t count = 20 + dice_.below(41);
        const std::time_t now = std::time(nullptr);
        for (std::size_t tries = 0; tries < count * 4 && files_.size() < count; ++tries) {
            std::string name = dice_.pick(stems);
            if (dice_.chance(30)) {
                name += std::to_string(dice_.below(3));
            }
            const std::string path = anyFolder() + "/" + name + dice_.pick(extensions);
            if (tree_.exists(path)) {
                continue;
            }
            tree_.file(path, contents());
            tree_.setMode(path, dice_.pick(modes));
            tree_.setModified(path, now - dice_.pick(ages) * kDay -
                                        static_cast<std::time_t>(dice_.below(3600)));
            if (dice_.chance(12)) {
                tree_.setDosFlags(path, dice_.pick(dosFlags));
            }
            files_.push_back(path);
            if (dice_.chance(6)) {
                const std::string second = path + ".hardlink";
                ASSERT_EQ(::link(tree_.native(path).c_str(), tree_.native(second).c_str()), 0);
                files_.push_back(second);
            }
        }
    }

    // Copies of some files beside them, as WF looks for; SW also finds those across folders.
    void makeCopies() {
        const std::time_t now = std::time(nullptr);
        for (std::size_t n = 2 + dice_.below(5); n > 0 && !files_.empty(); --n) {
            const std::string original = dice_.pick(files_);
            const std::string copy = original.substr(0, original.rfind('/') + 1) + "copy " +
                                     std::to_string(n) + " of " +
                                     original.substr(original.rfind('/') + 1);
            if (tree_.exists(copy) || tree_.read(original).empty()) {
                continue;
            }
            tree_.file(copy, tree_.read(original));
            tree_.setModified(copy, now - static_cast<std::time_t>(dice_.below(100)) * kDay);
            files_.push_back(copy);
        }
    }

    // Beside a folder, an archive of its name in some case, as FF looks for.
    void makeFilesNamedLikeFolders() {
        static const std::vector<std::string> extensions = {".zip", ".7z", ".ZIP", "", "."};
        for (const std::string& folder : folders_) {
            if (!dice_.chance(40)) {
                continue;
            }
            const std::size_t slash = folder.rfind('/');
            std::string name = folder.substr(slash + 1);
            if (dice_.chance(50)) {
                std::transform(name.begin(), name.end(), name.begin(), [](char c) {
                    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
                });
            }
            const std::string path = folder.substr(0, slash) + "/" + name + dice_.pick(extensions);
            if (!tree_.exists(path)) {
                tree_.file(path, contents());
            }
        }
    }

    void makeLinks() {
        static const std::vector<std::string> names = {"shortcut.lnk", "live_link.mp3", "tmp-link",
                                                       "photo.jpg.link"};
        static const std::vector<std::string> targets = {"../out", "nowhere", "readme.txt",
                                                         "/etc/hostname"};
        tree_.file("out/target.txt", "outside the registered folder");
        for (std::size_t n = dice_.below(3); n > 0; --n) {
            const std::string path = anyFolder() + "/" + dice_.pick(names);
            if (!tree_.exists(path)) {
                tree_.link(path, dice_.pick(targets));
            }
        }
    }

    void makeSpare() {
        if (!dice_.chance(40)) {
            return;
        }
        tree_.file("spare/live_spare.mp3", contents());
        tree_.file("spare/photo_spare.jpg", contents());
        tree_.file("spare/photos_old/a.jpg", contents());
        tree_.folder("spare/photos_old/empty");
        tree_.file("spare/notes.txt", contents());
        EXPECT_TRUE(platform::copyToBuffer(tree_.path("spare"), settings_.sparePath));
    }

    bool isFolderOrFree(const std::string& path) const {
        struct stat status {};
        return ::lstat(tree_.native(path).c_str(), &status) != 0 || S_ISDIR(status.st_mode);
    }

    // Whether every step of the path that exists is a folder (a generated file may have taken
    // the name of a step).
    bool nothingButFoldersOnTheWayTo(const std::string& folder) const {
        for (std::size_t cut = folder.find('/'); cut != std::string::npos;
             cut = folder.find('/', cut + 1)) {
            if (!isFolderOrFree(folder.substr(0, cut))) {
                return false;
            }
        }
        return isFolderOrFree(folder);
    }

    // The destination of a category: inside the registered folder or outside it, sometimes a
    // folder that exists and already holds a name a moved item has.
    std::u16string destination(const std::vector<std::string>& choices) {
        const std::string folder = dice_.pick(choices);
        if (dice_.chance(40) && nothingButFoldersOnTheWayTo(folder)) {
            tree_.file(folder + "/live_2008.mp3", "already there");
            tree_.file(folder + "/photo.jpg", "already there");
        }
        return tree_.path(folder);
    }

    void enable(const Category& category, std::u16string_view folder,
                const settings::KeywordTable& table) {
        *category.enabled = 1;
        EXPECT_TRUE(platform::copyToBuffer(folder, category.destination));
        *category.keywords = table;
    }

    void chooseTransfer() {
        core::TaskRecord& t = settings_;
        if (dice_.chance(40)) {
            EXPECT_TRUE(platform::copyToBuffer(u"2008", t.commonKeyword));
        }
        enable({&t.musicEnabled, t.musicDestination, &t.musicKeywords},
               destination({"r/sorted/music", "out/music", "r/music", "out"}),
               tableOf({u"live"}, {u"mp3"}));
        enable({&t.imageEnabled, t.imageDestination, &t.imageKeywords},
               destination({"r/sorted/images", "out/images", "out/deep/er/images"}),
               dice_.chance(50) ? tableOf({u"photo"}, {u"jpg", u"フォルダ"})
                                : tableOf({u"photo", u"!album"}, {u"フォルダ", u"JPG"}));
        if (dice_.chance(50)) {
            enable({&t.otherEnabled, t.otherDestination, &t.otherKeywords},
                   destination({"out/other", "r/other"}),
                   dice_.chance(50) ? tableOf({u"report"}, {u"*"})
                                    : tableOf({u"&live", u"old"}, {u"フォルダ", u"txt"}));
        }
        if (dice_.chance(30)) {
            enable({&t.videoEnabled, t.videoDestination, &t.videoKeywords},
                   destination({"out/video", "r/Photos/video"}), tableOf({u"copy"}, {u"doc"}));
        }
    }

    void markFolders() {
        static const std::vector<unsigned> modes = {0755, 0700, 0775, 0750, 0711};
        for (const std::string& folder : folders_) {
            if (dice_.chance(40)) {
                tree_.setMode(folder, dice_.pick(modes));
            }
            if (dice_.chance(10)) {
                tree_.setDosFlags(folder, dice_.chance(50) ? 0x2 : 0x4);
            }
        }
    }

    void writeLists() {
        static const std::vector<std::string> kept = {"txt", "doc", "mp3", "jpg",
                                                      "tmp", "zip", "log", "7z"};
        static const std::vector<std::string> black = {"tmp", "~$", "copy", "a?c", "backup"};
        std::string types;
        std::string blacklist;
        for (const std::string& extension : kept) {
            types += dice_.chance(60) ? extension + "\n" : "";
        }
        for (const std::string& entry : black) {
            blacklist += dice_.chance(50) ? entry + "\n" : "";
        }
        tree_.file("data/type.txt", types.empty() ? "txt\n" : types);
        tree_.file("data/del.txt", blacklist.empty() ? "tmp\n" : blacklist);
    }

    void chooseThresholds() {
        using namespace commands::size_unit;
        using namespace commands::size_compare;
        static const struct {
            std::uint32_t value;
            std::uint8_t unit;
            std::uint8_t compare;
        } sizes[] = {{2000, kBytes, kAtLeast},
                     {100, kBytes, kAtMost},
                     {1, kKiB, kEqual},
                     {1500, kBytes, kEqual},
                     {2, kKiB, kAtLeast}};
        const auto& size = sizes[dice_.below(std::size(sizes))];
        settings_.sizeValue = size.value;
        settings_.sizeUnit = size.unit;
        settings_.sizeCompare = size.compare;
        settings_.dayCount = static_cast<std::int32_t>(dice_.pick(std::vector<int>{10, 100, 300}));
        settings_.subfolderDepth =
            static_cast<std::int32_t>(dice_.pick(std::vector<int>{0, 0, 1, 2}));
    }

    // TR and SW take the registered folder alone.
    void chooseRuns() {
        std::vector<CommandId> order(std::begin(kCommands), std::end(kCommands));
        dice_.shuffle(order);
        for (const CommandId command : order) {
            const bool whole = command == CommandId::TR || command == CommandId::SW;
            plan_.runs.push_back({command, !whole && dice_.chance(75), dice_.chance(50)});
        }
    }

    TempTree& tree_;
    Dice dice_;
    std::vector<std::string> folders_;
    std::vector<std::string> files_;
    Plan plan_{trashingSettings(tree_), {}};
    core::TaskRecord& settings_ = plan_.settings;
};

// ---- The runs -----------------------------------------------------------------------------

// The program's commands, as one long-lived set shares its services and lists.
struct Program {
    core::CTempDialog lists;
    core::CVimoLibrary library;
    core::CCmnFunc services{lists};
    commands::CommandSet commandSet{{library, services, lists}};
    core::CommandTable table = commandSet.table();
};

// The real, non-hidden subfolders of folder, each one's own subfolders before it.
void addSubfoldersDeepestFirst(const std::string& folder, std::vector<std::string>& into) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().native();
        if (!name.starts_with(".") && entry.is_directory() && !entry.is_symlink()) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        addSubfoldersDeepestFirst(folder + "/" + name, into);
        into.push_back(folder + "/" + name);
    }
}

// The folders of a run's tasks, as they are when the run is queued.
std::vector<std::string> taskFoldersOf(const RunPlan& run, const TempTree& tree) {
    std::vector<std::string> folders;
    if (run.withSubfolders) {
        addSubfoldersDeepestFirst(tree.native("r"), folders);
    }
    folders.push_back(tree.native("r"));
    return folders;
}

// Makes one run, journalled in journals; the journal's path, empty when the run took no action.
std::string runJournalled(Program& program, const RunPlan& run, const Plan& plan,
                          const TempTree& tree, const std::string& journals, std::time_t started) {
    const std::u16string_view code = core::CommandCode(static_cast<std::int32_t>(run.command));
    core::RunJournal journal(journals, std::string(code.begin(), code.end()), started);
    program.services.setJournal(&journal);
    for (const std::string& folder : taskFoldersOf(run, tree)) {
        core::TaskRecord task = plan.settings;
        task.includeReadOnly = run.includeReadOnly ? 1 : 0;
        EXPECT_TRUE(
            platform::copyToBuffer(platform::fromNativeName(folder) + u"/", task.folderPath));
        program.lists.clearTaskLists();
        program.table.at(static_cast<std::int32_t>(run.command))(task);
    }
    program.services.setJournal(nullptr);
    EXPECT_FALSE(journal.failed()) << journal.error();
    return journal.path();
}

std::string describe(const core::UndoReport& report) {
    std::string text;
    for (const auto& left : report.leftAlone) {
        text += "  left alone: " + left.path + ": " + left.reason + "\n";
    }
    for (const auto& damage : report.damaged) {
        text += "  damaged line " + std::to_string(damage.line) + ": " + damage.reason + "\n";
    }
    if (report.journalError != 0) {
        text += "  journal error " + std::to_string(report.journalError) + "\n";
    }
    return text;
}

// With the trash on, only thumbnail caches and the folders a move emptied go for good.
bool mayGoForGood(const Snapshot& before, const std::string& path) {
    const auto item = before.find(path);
    return item != before.end() && (item->second.type == 'd' ||
                                    std::filesystem::path(path).filename().native() == "Thumbs.db");
}

// Undoes every run, the newest first; the paths the reports name as deleted for good,
// relative to the tree's root.
std::set<std::string> undoNewestFirst(const std::vector<std::pair<CommandId, std::string>>& runs,
                                      const TempTree& tree, const Snapshot& before) {
    std::set<std::string> lost;
    const std::string root = tree.native() + "/";
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        const std::u16string_view code = core::CommandCode(static_cast<std::int32_t>(run->first));
        SCOPED_TRACE("undo of " + platform::toDisplayUtf8(code));
        const std::optional<core::JournalRun> journal = core::ReadJournal(run->second);
        if (!journal) {
            ADD_FAILURE() << "no journal at " << run->second;
            continue;
        }
        const core::UndoReport report = core::UndoRun(*journal, false, {});
        EXPECT_TRUE(report.complete()) << describe(report);
        EXPECT_TRUE(report.markedUndone);
        for (const std::string& path : report.lost) {
            EXPECT_TRUE(path.starts_with(root)) << path;
            const std::string relative = path.substr(std::min(root.size(), path.size()));
            EXPECT_TRUE(mayGoForGood(before, relative)) << "deleted for good: " << relative;
            lost.insert(relative);
        }
    }
    return lost;
}

// Makes the plan's runs over the tree, undoes them the newest first, and checks that the tree
// is what it was but for what went for good, and that no trash keeps anything of it.
void checkUndoGivesTheTreeBack(const TempTree& tree, const Plan& plan) {
    const ScopedEnvironment home("HOME", tree.native("home"));
    const ScopedEnvironment dataHome("XDG_DATA_HOME", tree.native("home"));
    const ScopedEnvironment data("DUSTRA_DATA_DIR", tree.native("data"));
    const std::string journals = tree.native("journal");
    const Snapshot before = snapshotOf(tree);

    std::vector<std::pair<CommandId, std::string>> runs;
    {
        Program program;
        std::time_t started = std::time(nullptr);
        for (const RunPlan& run : plan.runs) {
            const std::string path = runJournalled(program, run, plan, tree, journals, started++);
            if (!path.empty()) {
                runs.emplace_back(run.command, path);
            }
        }
    }
    EXPECT_NE(snapshotOf(tree), before) << "the runs changed nothing";

    const std::set<std::string> lost = undoNewestFirst(runs, tree, before);
    const std::vector<std::string> found = differences(before, snapshotOf(tree), lost);
    EXPECT_TRUE(found.empty()) << [&] {
        std::string text;
        for (const std::string& line : found) {
            text += line + "\n";
        }
        return text + "the tree before:\n" + listing(before);
    }();
    EXPECT_EQ(namesInFolder(tree.native("home/Trash/info")), std::vector<std::string>{});
    EXPECT_EQ(namesInFolder(tree.native("home/Trash/files")), std::vector<std::string>{});
    EXPECT_EQ(topTrashRecordsOf(tree), std::vector<std::string>{});
}

TEST(UndoPropertyTest, UndoingEveryRunNewestFirstGivesBackTheTreeButWhatWentForGood) {
    for (const unsigned seed : kSeeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        TempTree tree;
        const Scenario scenario(tree, seed);
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
        checkUndoGivesTheTreeBack(tree, scenario.plan());
    }
}

} // namespace
