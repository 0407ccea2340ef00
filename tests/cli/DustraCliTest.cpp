// SPDX-License-Identifier: GPL-3.0-or-later
// dustra-cli on real data folders: what it prints and which files it touches.
#include "CliCommandLine.h"
#include "ScopedEnvironment.h"
#include "TempTree.h"
#include "platform/SharedLibrary.h"
#include "platform/Text.h"
#include "settings/SettingsData.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using testing_support::namesIn;
using testing_support::TempTree;

// The outcome of one finished run. status is the exit code, or -1 when the command could not be
// started or did not exit normally; out holds the raw bytes printed, which may include NULs and
// bytes that are not UTF-8.
struct CliRun {
    int status;
    std::string out;
};

// Runs a shell command line, reading its standard output.
CliRun runShell(const std::string& command) {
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

// Runs dustra-cli with arguments after prefix (a command it runs under, as setpriv), with its
// standard error in out too when withErrors is set.
CliRun runCliUnder(const std::string& prefix, const std::string& arguments, bool withErrors) {
    return runShell(prefix + "'" + platform::programFolder() + "dustra-cli' " + arguments +
                    (withErrors ? " 2>&1" : " 2>/dev/null"));
}

// Standard error is dropped, so tests can compare out with the exact text of standard output.
// Tests that look for an error message call runCliUnder with withErrors instead.
CliRun runCli(const std::string& arguments) { return runCliUnder("", arguments, false); }

// Ends with a space so that a command or a further option can be appended directly. The single
// quotes keep the path one shell word.
std::string dataDir(const TempTree& tree) { return "--data-dir '" + tree.native("data") + "' "; }

// Each line of out as a JSON object; a line that is not one fails the test.
std::vector<QJsonObject> jsonObjects(const std::string& out) {
    std::vector<QJsonObject> objects;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        QJsonParseError error{};
        const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        // An EXPECT does not stop the loop, so a line that fails still adds an empty object. The
        // number of objects therefore equals the number of lines, and the message shows the
        // offending line.
        EXPECT_TRUE(document.isObject()) << error.errorString().toStdString() << ": " << line;
        objects.push_back(document.object());
    }
    return objects;
}

// A name field's file-name bytes: its base64 "<field>Bytes" when there is one, else its text.
std::string nameBytes(const QJsonObject& object, const char* field) {
    const QString bytes = QString::fromLatin1(field) + QStringLiteral("Bytes");
    if (object.contains(bytes)) {
        return QByteArray::fromBase64(object.value(bytes).toString().toLatin1()).toStdString();
    }
    return object.value(QString::fromLatin1(field)).toString().toStdString();
}

std::vector<QJsonObject> eventsOf(const std::vector<QJsonObject>& objects, const char* event) {
    std::vector<QJsonObject> found;
    for (const QJsonObject& object : objects) {
        // An object without an event field yields an empty text here and is simply not selected.
        // The order of the output is kept.
        if (object.value(QStringLiteral("event")).toString() == QString::fromLatin1(event)) {
            found.push_back(object);
        }
    }
    return found;
}

// Writes image as the settings file of the tree's data folder.
bool writeSettings(const TempTree& tree, const settings::SettingsData& image) {
    return settings::WriteSettingsFile(image, tree.path("data") + u"/" +
                                                  std::u16string(settings::kSettingsFileName));
}

// Appends a folder entry, so folders are numbered in the order of the calls, from 0. The caller
// must stay within the size of entries. A failed ASSERT here leaves just this helper: the test is
// marked failed but goes on.
void addFolder(settings::SettingsData& image, std::u16string_view path,
               std::initializer_list<settings::CommandId> switchedOn) {
    // The slot is taken and the count raised in one step: with entryCount 2 the entry is slot 2
    // and the count becomes 3.
    settings::FolderEntry& entry = image.entries[image.entryCount++];
    ASSERT_TRUE(settings::setFieldText(entry.executionPath, path));
    for (const settings::CommandId command : switchedOn) {
        entry.head(command)->execute = 1;
    }
}

// The first folder gets PK, WF and EM in that order but is printed as WF EM PK, so the output
// order does not depend on the order of switching on. A folder without commands ends right after
// its path, with no trailing space.
TEST(DustraCliFolders, ListsEachFolderWithItsCommands) {
    TempTree tree;
    tree.folder("data");
    const auto image = settings::NewSettingsImage();
    addFolder(*image, u"/home/u/Downloads/",
              {settings::CommandId::PK, settings::CommandId::WF, settings::CommandId::EM});
    // The byte E9 followed by a slash is not valid UTF-8. The expected output holds the same
    // single byte, so the name must survive the way into the settings file and back out.
    addFolder(*image, platform::fromNativeName("/srv/caf\xE9/"), {settings::CommandId::SW});
    addFolder(*image, u"/idle/", {});
    ASSERT_TRUE(writeSettings(tree, *image));

    const CliRun run = runCli(dataDir(tree) + "folders");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "entryCount 3\n"
                       "0 /home/u/Downloads/ WF EM PK\n"
                       "1 /srv/caf\xE9/ SW\n"
                       "2 /idle/\n");
}

// The data folder exists but holds no settings file: that is a normal state with status 0, unlike
// a missing data folder, which ends with status 2.
TEST(DustraCliFolders, AnEmptyDataFolderHasNoFolders) {
    TempTree tree;
    tree.folder("data");
    const CliRun run = runCli(dataDir(tree) + "folders");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "entryCount 0\n");
}

// With --null (-0) every line of standard output ends with a NUL: a folder whose name holds a
// line feed is still one record.
TEST(DustraCliFolders, NullEndsEveryLineWithANul) {
    TempTree tree;
    tree.folder("data");
    const auto image = settings::NewSettingsImage();
    addFolder(*image, u"/srv/two\nlines/", {settings::CommandId::WF});
    ASSERT_TRUE(writeSettings(tree, *image));
    for (const char* option : {"-0", "--null"}) {
        SCOPED_TRACE(option);
        const CliRun run = runCli(dataDir(tree) + option + " folders");
        EXPECT_EQ(run.status, 0);
        // The NULs are added as single characters because a string literal turned into a
        // std::string stops at its first NUL. The line feed inside the folder name stays as it is.
        const std::string expected =
            std::string("entryCount 1") + '\0' + "0 /srv/two\nlines/ WF" + '\0';
        EXPECT_EQ(run.out, expected);
    }
}

// A mistyped --data-dir is an error, not a new empty data folder.
// A mistyped data folder, given either way, is an error for every command: none makes it and
// runs without the user's settings.
TEST(DustraCliFolders, AMissingDataFolderIsAnError) {
    for (const bool fromEnvironment : {false, true}) {
        for (const char* command : {"folders", "run WF", "history", "undo"}) {
            SCOPED_TRACE(std::string(fromEnvironment ? "DUSTRA_DATA_DIR " : "--data-dir ") +
                         command);
            TempTree tree;
            const CliRun run =
                fromEnvironment
                    ? runCliUnder("DUSTRA_DATA_DIR='" + tree.native("data") + "' ", command, true)
                    : runCliUnder("", dataDir(tree) + command, true);
            EXPECT_EQ(run.status, 2);
            EXPECT_NE(run.out.find("does not exist"), std::string::npos) << run.out;
            EXPECT_FALSE(tree.exists("data"));
        }
    }
}

// Undo with nothing to undo only looks: a fresh home gets no data folder.
TEST(DustraCliUndo, NothingToUndoCreatesNothing) {
    TempTree tree;
    const CliRun run = runCliUnder("env -u DUSTRA_DATA_DIR HOME='" + tree.native() +
                                       "' XDG_DATA_HOME='" + tree.native("share") + "' ",
                                   "undo", true);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("nothing left to undo"), std::string::npos) << run.out;
    EXPECT_FALSE(tree.exists("share")) << run.out;
}

// Takes one old file through three runs: without --yes it is ignored, with --yes folders shows its
// entry but writes nothing, and run stores the new file. The order matters, since the checks that
// no V2 file exists would fail after the run.
TEST(DustraCliFolders, ConvertsAnOldDataFileOnlyWhenTold) {
    TempTree tree;
    tree.folder("data");
    // make_unique value-initialises the image, so fields not set below hold defined values before
    // its bytes are copied into the file.
    auto old = std::make_unique<settings::SettingsDataV1>();
    old->entryCount = 1;
    ASSERT_TRUE(settings::setFieldText(old->entries[0].executionPath, u"/old/"));
    old->entries[0].wf.head.execute = 1;
    // The old file is the plain memory image of the struct, so its bytes are written unchanged.
    // They are kept in bytes to prove at the end that the conversion left the old file alone.
    const std::string bytes(reinterpret_cast<const char*>(old.get()), sizeof *old);
    tree.file("data/Dustra_INF.dat", bytes);

    const CliRun declined = runCli(dataDir(tree) + "folders");
    EXPECT_EQ(declined.status, 0);
    EXPECT_EQ(declined.out, "entryCount 0\n");
    EXPECT_FALSE(tree.exists("data/Dustra_INF V2.dat")) << "folders only looks";

    const CliRun accepted = runCli(dataDir(tree) + "--yes folders");
    EXPECT_EQ(accepted.status, 0);
    EXPECT_EQ(accepted.out, "entryCount 1\n0 /old/ WF\n");
    EXPECT_FALSE(tree.exists("data/Dustra_INF V2.dat"))
        << "folders converts in memory; a command that writes stores the upgrade";

    // The folder /old/ does not come from this tree; the run is here for its side effect, storing
    // the upgraded file. Its size must be exactly that of the current settings struct.
    EXPECT_EQ(runCli(dataDir(tree) + "--yes run WF").status, 0);
    EXPECT_EQ(tree.read("data/Dustra_INF V2.dat").size(), sizeof(settings::SettingsData));
    EXPECT_EQ(tree.read("data/Dustra_INF.dat"), bytes) << "the old file stays";
}

// A data folder whose one execution folder has WF and SW switched on, holding duplicates.
void prepareDuplicates(TempTree& tree) {
    // a.txt is the oldest of three equal files, so it is the one kept. b.txt lies beside it and
    // c.txt in a subfolder, which separates WF from SW. other.txt has the same length of four
    // bytes but other content, so a comparison by size alone would wrongly count it.
    tree.folder("data");
    tree.file("work/a.txt", "same");
    tree.setModified("work/a.txt", 1000);
    tree.file("work/b.txt", "same");
    tree.setModified("work/b.txt", 2000);
    tree.file("work/sub/c.txt", "same");
    tree.setModified("work/sub/c.txt", 3000);
    tree.file("work/other.txt", "diff");
    const auto image = settings::NewSettingsImage();
    addFolder(*image, tree.path("work") + u"/", {settings::CommandId::WF, settings::CommandId::SW});
    ASSERT_TRUE(writeSettings(tree, *image));
}

const std::string asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";

// Why dustra-cli cannot be run as the user nobody, for a test to skip; empty when it can.
std::string whyNotAsNobody() {
    const std::string program = platform::programFolder() + "dustra-cli";
    if (::geteuid() != 0 || std::system("command -v setpriv >/dev/null") != 0) {
        return "needs root and setpriv to run as another user";
    }
    if (std::system((asNobody + "test -x '" + program + "'").c_str()) != 0) {
        return "the user nobody cannot reach " + program;
    }
    return {};
}

// An item that cannot be deleted (here: its folder is root's, the run is nobody's) is named on
// stderr with its reason, and the run ends with status 1; the result row is printed as ever.
TEST(DustraCliRun, AnItemThatCannotBeDeletedIsNamedAndFailsTheRun) {
    if (const std::string why = whyNotAsNobody(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    TempTree tree;
    prepareDuplicates(tree);
    tree.setMode("", 0755);
    tree.setMode("work", 0755);
    tree.setMode("data", 0777);
    const CliRun run = runCliUnder(asNobody, dataDir(tree) + "run WF", true);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("dustra-cli: cannot delete " + tree.native("work/b.txt") + ": " +
                           std::strerror(EACCES)),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(",重複ファイル削除,"), std::string::npos) << run.out;
    EXPECT_TRUE(tree.exists("work/b.txt"));
}

// A journal that cannot be written and a folder that cannot be listed (both root's, the run
// nobody's) are named on stderr and as JSON failures, and fail the run. An action whose
// journal line could not be written is not taken.
TEST(DustraCliRun, AJournalThatCannotBeWrittenOrAFolderThatCannotBeReadFailsTheRun) {
    if (const std::string why = whyNotAsNobody(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const struct {
        const char* code;
        // Root's, with a mode that keeps the user nobody from writing a journal into it or
        // from listing it.
        const char* lockedFolder;
        unsigned mode;
        const char* message; // "cannot WORDS PATH", PATH beneath the locked folder
        const char* jsonAction;
        const char* untouched; // an item the run must leave, or nullptr
    } cases[] = {
        {"WF", "data/journal", 0755, "cannot write the journal ", "journal", "work/b.txt"},
        {"SW", "work/sub", 0700, "cannot read ", "read", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        TempTree tree;
        prepareDuplicates(tree);
        tree.folder("data/journal");
        tree.setMode("", 0755);
        tree.setMode("work", 0777);
        tree.setMode("data", 0777);
        tree.setMode("data/journal", 0777);
        tree.setMode(c.lockedFolder, c.mode);
        const std::string locked = tree.native(c.lockedFolder);

        const CliRun run = runCliUnder(asNobody, dataDir(tree) + "run " + c.code, true);
        EXPECT_EQ(run.status, 1) << run.out;
        const std::string named = "dustra-cli: " + std::string(c.message) + locked;
        EXPECT_NE(run.out.find(named), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(std::string(": ") + std::strerror(EACCES) + "\n"), std::string::npos)
            << run.out;

        const CliRun json = runCliUnder(asNobody, dataDir(tree) + "--json run " + c.code, false);
        EXPECT_EQ(json.status, 1) << json.out;
        const auto failures = eventsOf(jsonObjects(json.out), "failure");
        ASSERT_FALSE(failures.empty()) << json.out;
        EXPECT_EQ(failures[0].value(QLatin1String("action")).toString(),
                  QString::fromLatin1(c.jsonAction));
        EXPECT_EQ(nameBytes(failures[0], "path").rfind(locked, 0), 0U) << json.out;
        if (c.untouched != nullptr) {
            EXPECT_TRUE(tree.exists(c.untouched));
        }
    }
}

// Checks the preview of SW: b.txt and c.txt are each listed with a.txt as the file they equal, and
// the result row counts 2 files. The deletion line and the indented line below it are searched as
// one string, so they must be adjacent.
TEST(DustraCliRun, DryRunListsWhatWouldGoAndChangesNothing) {
    TempTree tree;
    prepareDuplicates(tree);
    const CliRun run = runCli(dataDir(tree) + "run SW --dry-run");
    EXPECT_EQ(run.status, 0);
    const std::string deleteB = "delete " + tree.native("work/b.txt") + "\n";
    const std::string deleteC = "delete " + tree.native("work/sub/c.txt") + "\n";
    const std::string keptA = "  same as " + tree.native("work/a.txt") + "\n";
    EXPECT_NE(run.out.find(deleteB + keptA), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(deleteC + keptA), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(",サブフォルダ重複ファイル削除,"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(",2件のファイルを削除します（プレビュー）,"), std::string::npos)
        << run.out;
    // This is the ending of the messages that report finished work, as in 削除しました; its absence
    // shows that the preview does not claim to have deleted something.
    EXPECT_EQ(run.out.find("しました"), std::string::npos) << "nothing was done: " << run.out;
    for (const char* name : {"work/a.txt", "work/b.txt", "work/sub/c.txt", "work/other.txt"}) {
        EXPECT_TRUE(tree.exists(name)) << name;
    }
}

// With -0 standard output is the paths alone, as find -print0 gives them, for xargs -0; the
// result row goes to stderr. A real run prints the paths it acted on.
TEST(DustraCliRun, NullPrintsOnlyThePathsEachEndedByANul) {
    TempTree tree;
    prepareDuplicates(tree);
    const std::string paths =
        tree.native("work/b.txt") + '\0' + tree.native("work/sub/c.txt") + '\0';
    for (const char* arguments : {"-0 run SW --dry-run", "-0 run SW"}) {
        SCOPED_TRACE(arguments);
        // The shell's own redirection of stderr follows the exit.
        const CliRun run = runCliUnder(
            "", dataDir(tree) + arguments + " 2>'" + tree.native("stderr") + "'; exit $?", false);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, paths);
        EXPECT_NE(tree.read("stderr").find(",サブフォルダ重複ファイル削除,"), std::string::npos)
            << tree.read("stderr");
    }
}

// On a terminal that shows both streams, the progress line is erased before a line of
// standard output, which would otherwise run on after it.
TEST(DustraCliRun, TheProgressLineIsErasedBeforeALineOnTheSameTerminal) {
    TempTree tree;
    prepareDuplicates(tree);
    const std::string command = "TERM=xterm '" + platform::programFolder() + "dustra-cli' " +
                                dataDir(tree) + "run SW --dry-run";
    const CliRun run = runShell("script -q -e -c \"" + command + "\" /dev/null");
    ASSERT_EQ(run.status, 0) << run.out;
    ASSERT_NE(run.out.find("\033[K"), std::string::npos) << "a progress line was drawn";
    for (std::size_t at = run.out.find("delete /"); at != std::string::npos;
         at = run.out.find("delete /", at + 1)) {
        const bool erased = at >= 3 && run.out.compare(at - 3, 3, "\033[K") == 0;
        EXPECT_TRUE(erased || (at > 0 && run.out[at - 1] == '\n')) << run.out;
    }
}

TEST(DustraCliRun, RunsTheCommandForEveryFolderAndPrintsItsResultRow) {
    TempTree tree;
    prepareDuplicates(tree);
    const CliRun run = runCli(dataDir(tree) + "run WF");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find(",重複ファイル削除,"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("delete "), std::string::npos) << "without -v only the rows";
    EXPECT_TRUE(tree.exists("work/a.txt")) << "the oldest stays";
    EXPECT_FALSE(tree.exists("work/b.txt"));
    EXPECT_TRUE(tree.exists("work/sub/c.txt")) << "WF stays in its folder";
    EXPECT_EQ(runCli(dataDir(tree) + "run XX").status, 2);
}

// Every path of the tree, folders with a trailing "/", with each file's content.
std::map<std::string, std::string> snapshot(const TempTree& tree) {
    std::map<std::string, std::string> entries;
    const std::filesystem::path base(tree.native());
    for (const auto& entry : std::filesystem::recursive_directory_iterator(base)) {
        const std::string relative = entry.path().lexically_relative(base).string();
        // is_directory follows links, so a link to a folder has to be ruled out separately. The
        // trailing slash keeps a folder and a file of the same name apart, so replacing one by the
        // other shows up as a difference.
        if (entry.is_directory() && !entry.is_symlink()) {
            entries[relative + "/"] = "";
        } else {
            // A link is recorded by the fixed word link and its target is not read, so a dangling
            // link does no harm.
            entries[relative] = entry.is_symlink() ? "link" : tree.read(relative);
        }
    }
    return entries;
}

// The dry run's "delete PATH" and "move SOURCE -> DEST" lines applied to a snapshot of root:
// what the real run must then leave.
std::map<std::string, std::string> predicted(std::map<std::string, std::string> entries,
                                             const std::string& out, const std::string& root) {
    const auto relative = [&](std::string path) {
        EXPECT_EQ(path.rfind(root + "/", 0), 0U) << path;
        return path.substr(root.size() + 1);
    };
    // Removes a file, or a folder with everything below it. The slash in the prefix test matters:
    // erasing w/photos takes w/photos/ and its contents but leaves w/photos.zip.
    const auto erase = [&](const std::string& item) {
        std::erase_if(entries, [&](const auto& entry) {
            return entry.first == item || entry.first == item + "/" ||
                   entry.first.rfind(item + "/", 0) == 0;
        });
    };
    // Lines are applied in the order printed, so a later one works on what earlier ones left.
    // Result rows and the indented lines about duplicates start differently and are passed over.
    // Names with a line feed cannot be used with this helper.
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("delete ", 0) == 0) {
            erase(relative(line.substr(7)));
        } else if (line.rfind("move ", 0) == 0) {
            // The first arrow splits the line, so a source name used here must not contain one.
            // The offsets are the lengths of the two markers, five characters for the word move
            // with its space and four for the arrow.
            const auto arrow = line.find(" -> ");
            const std::string from = relative(line.substr(5, arrow - 5));
            const std::string to = relative(line.substr(arrow + 4));
            // The content has to be read before the entry is erased. at() throws when the source
            // is not in the snapshot, which fails the test if the dry run names a file that an
            // earlier line already took away.
            const std::string content = entries.at(from);
            erase(from);
            // Adds the folders the move has to create: for w/music/live.mp3 these are w/ and
            // w/music/. Folders that are already there keep their empty value, so setting them
            // again changes nothing.
            for (auto cut = to.find('/'); cut != std::string::npos; cut = to.find('/', cut + 1)) {
                entries[to.substr(0, cut + 1)] = "";
            }
            entries[to] = content;
        }
    }
    return entries;
}

// The tree without the data folder (its result log lines differ in their dates) and without
// home/, where the trash of the undo tests lies.
bool isWorkEntry(const std::string& path) {
    // rfind with position 0 tests for a prefix without searching further. The entries data/ and
    // home/ themselves match too, so neither the folders nor their contents take part in a
    // comparison.
    return path.rfind("data/", 0) != 0 && path.rfind("home/", 0) != 0;
}

std::map<std::string, std::string> workTree(const TempTree& tree) {
    auto entries = snapshot(tree);
    std::erase_if(entries, [](const auto& e) { return !isWorkEntry(e.first); });
    return entries;
}

// The work tree as it is after a real run that did exactly what the dry run printed.
std::map<std::string, std::string>
predictedWorkTree(const std::map<std::string, std::string>& before, const std::string& dryRunOut,
                  const TempTree& tree) {
    // The prediction is made on the snapshot as given and filtered afterwards by the same rule as
    // workTree, so both sides of a comparison leave out the same entries.
    auto entries = predicted(before, dryRunOut, tree.native());
    std::erase_if(entries, [](const auto& e) { return !isWorkEntry(e.first); });
    return entries;
}

// Fills one slot of a keyword table with a keyword and an extension. The slot number is used as an
// index without a check, and a failed ASSERT ends this helper but not the calling test.
void setKeyword(settings::KeywordTable& table, int slot, std::u16string_view keyword,
                std::u16string_view extension) {
    ASSERT_TRUE(settings::setFieldText(table.slots[slot].keyword, keyword));
    ASSERT_TRUE(settings::setFieldText(table.slots[slot].extension, extension));
}

// One folder with one command switched on, files for it to act on, and its settings.
struct CommandCase {
    // prepare receives the entry after addFolder has filled it and before the settings are
    // written, so it can both create files and change the command's options.
    settings::CommandId command;
    std::function<void(TempTree&, settings::FolderEntry&)> prepare;
};

// The cases say what is there, not what should happen to it: the expected result comes from the
// dry run's own output. Each case must therefore give its command at least one item to act on,
// which the test checks.
const CommandCase kCommandCases[] = {
    {settings::CommandId::WF,
     [](TempTree& tree, settings::FolderEntry&) {
         tree.file("w/a.txt", "same");
         tree.setModified("w/a.txt", 1000);
         tree.file("w/b.txt", "same");
         tree.setModified("w/b.txt", 2000);
         tree.file("w/c.txt", "other");
     }},
    {settings::CommandId::SW,
     [](TempTree& tree, settings::FolderEntry&) {
         tree.file("w/a.txt", "same");
         tree.setModified("w/a.txt", 1000);
         tree.file("w/sub/b.txt", "same");
         tree.setModified("w/sub/b.txt", 2000);
     }},
    {settings::CommandId::FF,
     [](TempTree& tree, settings::FolderEntry&) {
         // Sets a folder and a zip file of the same name side by side, adds a file whose name
         // differs from the folder's just by case and lacks an extension, and an archive with no
         // folder to match.
         tree.folder("w/photos");
         tree.file("w/photos.zip", "z");
         tree.file("w/Photos", "no extension");
         tree.file("w/other.zip", "o");
     }},
    {settings::CommandId::EM,
     [](TempTree& tree, settings::FolderEntry&) {
         // Three kinds of folder: one with nothing in it, one whose single file carries the system
         // flag, and one with an ordinary file beside a Thumbs.db without that flag.
         tree.folder("w/empty");
         tree.file("w/cache/Thumbs.db", "t");
         tree.setDosFlags("w/cache/Thumbs.db", 0x4);
         tree.file("w/full/keep.txt", "k");
         tree.file("w/full/Thumbs.db", "t");
     }},
    // Subfolders are queued deepest first: each level's task finds the level below gone.
    {settings::CommandId::EM,
     [](TempTree& tree, settings::FolderEntry& entry) {
         entry.em.includeSubfolders = 1;
         tree.folder("w/a/b/c");
         tree.file("w/a/b/Thumbs.db", "t");
         tree.setDosFlags("w/a/b/Thumbs.db", 0x4); // a system file: b counts as empty
         tree.file("w/keep/x", "k");
     }},
    {settings::CommandId::EX,
     [](TempTree& tree, settings::FolderEntry&) {
         // The list of extensions is read from the data folder and has CRLF line ends, which must
         // not become part of an extension. drop.TXT differs from a listed extension in case, and
         // noext has none.
         tree.file("data/type.txt", "txt\r\njpg\r\n");
         tree.file("w/keep.txt", "k");
         tree.file("w/keep.jpg", "k");
         tree.file("w/drop.TXT", "d");
         tree.file("w/noext", "d");
     }},
    {settings::CommandId::BL,
     [](TempTree& tree, settings::FolderEntry&) {
         // The list repeats a word and uses a wildcard: a?c fits abc. a.TMP.doc holds a listed
         // word in capitals and in the middle of its name, and the folder tmp shows whether a
         // folder is treated like a file.
         tree.file("data/del.txt", "tmp\na?c\ntmp\n");
         tree.file("w/a.TMP.doc", "d");
         tree.file("w/abc.txt", "d");
         tree.file("w/keep.txt", "k");
         tree.folder("w/tmp");
     }},
    {settings::CommandId::SZ,
     [](TempTree& tree, settings::FolderEntry& entry) {
         // The limit is one KByte: 2000 bytes lie above it and 100 below it whether a KByte is
         // taken as 1000 or 1024 bytes, so the case does not depend on that.
         entry.sz.sizeValue = 1;
         entry.sz.sizeUnit = 1;    // KByte
         entry.sz.sizeCompare = 2; // at least
         tree.file("w/big", std::string(2000, 'b'));
         tree.file("w/small", std::string(100, 's'));
     }},
    {settings::CommandId::PK,
     [](TempTree& tree, settings::FolderEntry& entry) {
         // The old file is dated 90 days back, 90 times 86400 seconds, well past the limit of 30;
         // the new one keeps the time of its creation. Neither is near the limit, so the hour of
         // the test run does not matter.
         entry.pk.dayCount = 30;
         tree.file("w/old", "o");
         tree.setModified("w/old", std::time(nullptr) - 90 * 86400);
         tree.file("w/new", "n");
     }},
    {settings::CommandId::TR,
     [](TempTree& tree, settings::FolderEntry& entry) {
         // The destination lies inside the folder being sorted and already holds a live_01.mp3, so
         // a moved file meets a taken name and files already there must not be moved again.
         // concert.mp3 has the extension but not the keyword, and a second source folder is set as
         // sparePath.
         entry.musicEnabled = 1;
         ASSERT_TRUE(settings::setFieldText(entry.musicDestination, tree.path("w/music") + u"/"));
         setKeyword(entry.musicKeywords, 1, u"live", u"mp3");
         tree.file("w/live_01.mp3", "1");
         tree.file("w/Live.MP3", "2");
         tree.file("w/music/live_01.mp3", "taken");
         tree.file("w/concert.mp3", "stays");
         tree.file("spare/live.mp3", "3");
         tree.file("spare/Thumbs.db", "t");
         ASSERT_TRUE(settings::setFieldText(entry.sparePath, tree.path("spare") + u"/"));
     }},
};

// A registered folder as long as the settings allow (259 and 260 units with its separator)
// works with every command, TR with a long keyword too: the patterns built below it are not
// bound by a path buffer.
TEST(DustraCliRun, EveryCommandWorksInAFolderOfTheLongestLength) {
    const std::string keyword(60, 'k');
    for (const std::size_t length : {259U, 260U}) {
        TempTree tree;
        const std::size_t root = tree.native().size() + 1;
        ASSERT_LT(root + 2, length);
        const std::string name(length - root - 1, 'l'); // the folder's own name
        const std::string f = name + "/";
        tree.file(f + "a.txt", "same");
        tree.setModified(f + "a.txt", 1000);
        tree.file(f + "b.tmp", "same");
        tree.setModified(f + "b.tmp", 2000);
        tree.folder(f + "photos");
        tree.file(f + "photos.zip", "z");
        tree.folder(f + "empty");
        tree.file(f + "big", std::string(2000, 'b'));
        tree.setModified(f + "big", std::time(nullptr) - 90 * 86400);
        tree.file(f + keyword + ".mp3", "m");
        tree.file("data/del.txt", "tmp\n");
        tree.file("data/type.txt", "txt\n");
        auto image = settings::NewSettingsImage();
        const std::u16string folder = tree.path(name) + u"/";
        ASSERT_EQ(folder.size(), length);
        const auto commands = {
            settings::CommandId::WF, settings::CommandId::SW, settings::CommandId::FF,
            settings::CommandId::EM, settings::CommandId::EX, settings::CommandId::BL,
            settings::CommandId::SZ, settings::CommandId::PK, settings::CommandId::TR};
        addFolder(*image, folder, commands);
        settings::FolderEntry& entry = image->entries[0];
        entry.sz.sizeValue = 1;
        entry.sz.sizeUnit = 1;    // KByte
        entry.sz.sizeCompare = 2; // at least
        entry.pk.dayCount = 30;
        entry.musicEnabled = 1;
        ASSERT_TRUE(settings::setFieldText(entry.musicDestination, tree.path("music") + u"/"));
        setKeyword(entry.musicKeywords, 1, platform::fromUtf8(keyword), u"mp3");
        tree.folder("data");
        ASSERT_TRUE(writeSettings(tree, *image));
        for (const settings::CommandId command : commands) {
            const std::string code =
                platform::toDisplayUtf8(settings::CommandCode(static_cast<std::int32_t>(command)));
            SCOPED_TRACE(std::to_string(length) + " " + code);
            const CliRun run = runCli(dataDir(tree) + "run " + code + " --dry-run");
            EXPECT_EQ(run.status, 0) << run.out;
            EXPECT_NE(run.out.find("（プレビュー）"), std::string::npos) << run.out;
            EXPECT_EQ(run.out.find(",0件"), std::string::npos) << run.out;
        }
    }
}

// For every command: the dry run changes nothing, and the real run then does exactly what the
// dry run printed.
TEST(DustraCliRun, EachCommandDoesWhatItsDryRunSaid) {
    for (const CommandCase& c : kCommandCases) {
        const std::u16string_view name =
            settings::CommandCode(static_cast<std::int32_t>(c.command));
        // Narrows the UTF-16 code unit by unit, which is correct because the codes are plain ASCII
        // letters.
        const std::string code(name.begin(), name.end());
        SCOPED_TRACE(code);
        TempTree tree;
        tree.folder("data");
        const auto image = settings::NewSettingsImage();
        addFolder(*image, tree.path("w") + u"/", {c.command});
        c.prepare(tree, image->entries[0]);
        ASSERT_TRUE(writeSettings(tree, *image));
        // Taken after the settings are written and including the data folder, so the comparison
        // after the dry run also catches a changed settings file or a new log line.
        const auto before = snapshot(tree);

        const CliRun dry = runCli(dataDir(tree) + "run " + code + " --dry-run");
        EXPECT_EQ(dry.status, 0) << dry.out;
        EXPECT_EQ(snapshot(tree), before) << "a dry run changes nothing";
        // find gives npos for a missing word, so the two positions are equal just when both words
        // are missing. One kind of line is enough to pass, and a preview that lists nothing fails.
        EXPECT_NE(dry.out.find("delete "), dry.out.find("move ")) << "it acts on something";

        const CliRun real = runCli(dataDir(tree) + "run " + code);
        EXPECT_EQ(real.status, 0) << real.out;
        // data/ is left out on both sides because the real run writes its log there. The rest must
        // match in names and contents, so an unannounced change fails as much as an announced one
        // that did not happen.
        EXPECT_EQ(workTree(tree), predictedWorkTree(before, dry.out, tree)) << "dry run said:\n"
                                                                            << dry.out;
    }
}

// Queues whose tasks meet: the dry run must still say exactly what the real run then does,
// each task seeing what the earlier ones of the same run left.
struct QueueCase {
    // what labels the case in a failure message. Unlike CommandCase, prepare gets the whole
    // settings image and adds the folders itself, since their order in the queue is the point of
    // the case.
    const char* what;
    const char* code;
    std::function<void(TempTree&, settings::SettingsData&)> prepare;
};

// Four equal files whose ages run against their depth: the deepest, d.txt, is the oldest and the
// top one, a.txt, the newest. Which copy is the oldest thus depends on the folders a task covers:
// d.txt for w with its subfolders, but a.txt for w alone.
void addSameFiles(TempTree& tree) {
    const std::pair<const char*, std::time_t> files[] = {{"w/a.txt", 4000},
                                                         {"w/sub/b.txt", 3000},
                                                         {"w/sub/c.txt", 2000},
                                                         {"w/sub/deep/d.txt", 1000}};
    for (const auto& [name, time] : files) {
        tree.file(name, "same");
        tree.setModified(name, time);
    }
}

const QueueCase kQueueCases[] = {
    {"SW on a folder, then on its subfolder", "SW",
     [](TempTree& tree, settings::SettingsData& image) {
         addSameFiles(tree);
         addFolder(image, tree.path("w") + u"/", {settings::CommandId::SW});
         addFolder(image, tree.path("w/sub") + u"/", {settings::CommandId::SW});
     }},
    {"SW on a subfolder, then on its folder", "SW",
     [](TempTree& tree, settings::SettingsData& image) {
         addSameFiles(tree);
         addFolder(image, tree.path("w/sub") + u"/", {settings::CommandId::SW});
         addFolder(image, tree.path("w") + u"/", {settings::CommandId::SW});
     }},
    {"WF on a folder with its subfolders as tasks", "WF",
     [](TempTree& tree, settings::SettingsData& image) {
         addSameFiles(tree);
         // Written last and left with the current time, so it is newer than the dated files beside
         // it. With b.txt and c.txt this makes three equal files in w/sub, while w and w/sub/deep
         // hold one each.
         tree.file("w/sub/e.txt", "same");
         addFolder(image, tree.path("w") + u"/", {settings::CommandId::WF});
         image.entries[0].wf.includeSubfolders = 1;
     }},
    {"TR into a destination that is a file, and into one that is free", "TR",
     [](TempTree& tree, settings::SettingsData& image) {
         // w/blocked is a file, so the music destination cannot be made as a folder and live.mp3
         // has nowhere to go. pic.jpg in the same task has a free destination, which shows whether
         // one failure stops the rest.
         addFolder(image, tree.path("w") + u"/", {settings::CommandId::TR});
         settings::FolderEntry& entry = image.entries[0];
         entry.musicEnabled = 1;
         entry.imageEnabled = 1;
         ASSERT_TRUE(settings::setFieldText(entry.musicDestination, tree.path("w/blocked") + u"/"));
         ASSERT_TRUE(settings::setFieldText(entry.imageDestination, tree.path("w/images") + u"/"));
         setKeyword(entry.musicKeywords, 1, u"live", u"mp3");
         setKeyword(entry.imageKeywords, 1, u"pic", u"jpg");
         tree.file("w/blocked", "a file where the destination folder should be");
         tree.file("w/live.mp3", "1");
         tree.file("w/pic.jpg", "2");
     }},
    {"EM on a subfolder, then on its folder, whose subfolder tasks meet a removed folder", "EM",
     [](TempTree& tree, settings::SettingsData& image) {
         tree.folder("w/sub/e");
         tree.folder("w/sub/f/g");
         tree.file("w/sub/f/Thumbs.db", "t");
         tree.folder("w/other/e");
         addFolder(image, tree.path("w/sub") + u"/", {settings::CommandId::EM});
         image.entries[0].em.includeSubfolders = 1;
         addFolder(image, tree.path("w") + u"/", {settings::CommandId::EM});
         image.entries[1].em.includeSubfolders = 1;
     }},
    {"EM on a folder, then on its subfolder, which the first removed", "EM",
     [](TempTree& tree, settings::SettingsData& image) {
         tree.folder("w/sub/e");
         addFolder(image, tree.path("w") + u"/", {settings::CommandId::EM});
         image.entries[0].em.includeSubfolders = 1;
         addFolder(image, tree.path("w/sub") + u"/", {settings::CommandId::EM});
         image.entries[1].em.includeSubfolders = 1;
     }},
};

// The result rows a run printed ("date,name,info,status,path"), without their dates and with a
// dry run's wording as a real run's: what each task of the two runs said about its folder.
std::vector<std::string> resultRowsOf(const std::string& out) {
    const std::string preview = "します（プレビュー）";
    std::vector<std::string> rows;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.size() < 20 || line[4] != '/' || line[19] != ',') {
            continue;
        }
        std::string row = line.substr(20);
        if (const auto at = row.find(preview); at != std::string::npos) {
            row.replace(at, preview.size(), "しました");
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(DustraCliRun, QueuesWhoseTasksMeetDoWhatTheirDryRunSaid) {
    for (const QueueCase& c : kQueueCases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        tree.folder("data");
        const auto image = settings::NewSettingsImage();
        c.prepare(tree, *image);
        ASSERT_TRUE(writeSettings(tree, *image));
        const auto before = snapshot(tree);

        const CliRun dry = runCli(dataDir(tree) + "run " + c.code + " --dry-run");
        EXPECT_EQ(snapshot(tree), before) << "a dry run changes nothing";
        const CliRun real = runCli(dataDir(tree) + "run " + c.code);
        EXPECT_EQ(dry.status, real.status) << dry.out << real.out;
        EXPECT_EQ(resultRowsOf(dry.out), resultRowsOf(real.out)) << dry.out << real.out;
        EXPECT_EQ(workTree(tree), predictedWorkTree(before, dry.out, tree))
            << "dry run said:\n"
            << dry.out << "real run said:\n"
            << real.out;
    }
}

// ---- history and undo ----

// dustra-cli with the trash in the tree's home/, which snapshots of the work tree leave out.
CliRun runWithTrash(const TempTree& tree, const std::string& arguments, bool withErrors = false) {
    // On Linux desktops the user's trash lies below XDG_DATA_HOME. Pointing it into the tree keeps
    // the tests away from the trash of whoever runs them, and lets undo find what an earlier call
    // of this helper put there.
    return runCliUnder("env XDG_DATA_HOME='" + tree.native("home") + "' ",
                       dataDir(tree) + arguments, withErrors);
}

// Whether path names something (a link not followed).
bool isThere(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// A folder whose WF finds two duplicates of w/a.txt, one with a name that is not UTF-8, and
// trashes them or deletes them for good.
void prepareTwoDuplicates(TempTree& tree, bool intoTrash) {
    tree.folder("data");
    tree.folder("home");
    const auto image = settings::NewSettingsImage();
    addFolder(*image, tree.path("w") + u"/", {settings::CommandId::WF});
    image->entries[0].wf.useRecycleBin = intoTrash ? 1 : 0;
    tree.file("w/a.txt", "same");
    tree.setModified("w/a.txt", 1000);
    tree.file("w/b.txt", "same");
    tree.file("w/c\xff.txt", "same");
    ASSERT_TRUE(writeSettings(tree, *image));
}

const char* const kDuplicates[] = {"w/b.txt", "w/c\xff.txt"};

// A real run with --json or -v names each item it trashed (with where it lies in the trash)
// or deleted for good, and history counts them.
TEST(DustraCliRun, ReportsEachItemItActedOn) {
    const struct {
        bool intoTrash;
        bool json;
        const char* history; // the counts and state of history's line
    } cases[] = {
        {true, true, "trashed 2, moved 0, deleted for good 0  can be undone"},
        {true, false, "trashed 2, moved 0, deleted for good 0  can be undone"},
        {false, true, "trashed 0, moved 0, deleted for good 2  cannot be undone"},
        {false, false, "trashed 0, moved 0, deleted for good 2  cannot be undone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.intoTrash ? "trash" : "delete") + (c.json ? " --json" : " -v"));
        TempTree tree;
        prepareTwoDuplicates(tree, c.intoTrash);
        const CliRun run = runWithTrash(tree, c.json ? "run WF --json" : "run WF -v");
        EXPECT_EQ(run.status, 0) << run.out;
        const std::string kept = tree.native("w/a.txt");
        const std::string trashFiles = tree.native("home/Trash/files/");
        if (c.json) {
            const auto objects = jsonObjects(run.out);
            const auto items = eventsOf(objects, c.intoTrash ? "trash" : "delete");
            EXPECT_TRUE(eventsOf(objects, c.intoTrash ? "delete" : "trash").empty()) << run.out;
            std::set<std::string> named;
            for (const QJsonObject& item : items) {
                named.insert(nameBytes(item, "path"));
                EXPECT_EQ(nameBytes(item, "duplicateOf"), kept);
                if (c.intoTrash) {
                    const std::string inTrash = nameBytes(item, "trashPath");
                    EXPECT_EQ(inTrash.rfind(trashFiles, 0), 0U) << inTrash;
                    EXPECT_TRUE(isThere(inTrash)) << inTrash;
                } else {
                    EXPECT_FALSE(item.contains(QLatin1String("trashPath")));
                }
            }
            EXPECT_EQ(named, std::set<std::string>(
                                 {tree.native(kDuplicates[0]), tree.native(kDuplicates[1])}))
                << run.out;
        } else {
            for (const char* name : kDuplicates) {
                const std::string path = tree.native(name);
                const std::string start = (c.intoTrash ? "trash " : "delete ") + path;
                const auto at = run.out.find(start + (c.intoTrash ? " -> " : "\n"));
                ASSERT_NE(at, std::string::npos) << run.out;
                const auto end = run.out.find('\n', at);
                if (c.intoTrash) {
                    const std::string inTrash =
                        run.out.substr(at + start.size() + 4, end - at - start.size() - 4);
                    EXPECT_EQ(inTrash.rfind(trashFiles, 0), 0U) << inTrash;
                    EXPECT_TRUE(isThere(inTrash)) << inTrash;
                }
                const std::string same = "  same as " + kept + "\n";
                EXPECT_EQ(run.out.substr(end + 1, same.size()), same);
            }
        }
        EXPECT_NE(runWithTrash(tree, "history").out.find(c.history), std::string::npos);
    }
}

// The id of the newest journalled run, as history --json gives it.
std::string newestRunId(const TempTree& tree) {
    const auto runs = jsonObjects(runWithTrash(tree, "history --json").out);
    return runs.empty() ? std::string()
                        : runs.front().value(QLatin1String("id")).toString().toStdString();
}

// history ID lists what the run did to each item and where the item is now: in the trash, and
// once the run is undone, back. A journal line that cannot be read is named and skipped.
TEST(DustraCliHistory, ListsWhatARunDidToEachItemAndWhereItIsNow) {
    TempTree tree;
    prepareTwoDuplicates(tree, true);
    std::map<std::string, std::string> trashPaths; // of each item trashed
    for (const QJsonObject& item :
         eventsOf(jsonObjects(runWithTrash(tree, "run WF --json").out), "trash")) {
        trashPaths[nameBytes(item, "path")] = nameBytes(item, "trashPath");
    }
    ASSERT_EQ(trashPaths.size(), 2U);
    const std::string id = newestRunId(tree);
    ASSERT_FALSE(id.empty());

    const CliRun listed = runWithTrash(tree, "history " + id);
    EXPECT_EQ(listed.status, 0);
    for (const auto& [path, inTrash] : trashPaths) {
        EXPECT_NE(listed.out.find("in the trash " + path + " -> " + inTrash + "\n"),
                  std::string::npos)
            << listed.out;
    }
    const auto items =
        eventsOf(jsonObjects(runWithTrash(tree, "history " + id + " --json").out), "item");
    ASSERT_EQ(items.size(), 2U);
    for (const QJsonObject& item : items) {
        EXPECT_EQ(item.value(QLatin1String("kind")).toString(), QStringLiteral("trash"));
        EXPECT_EQ(item.value(QLatin1String("where")).toString(), QStringLiteral("in the trash"));
        EXPECT_EQ(nameBytes(item, "now"), trashPaths[nameBytes(item, "path")]);
        EXPECT_FALSE(item.contains(QLatin1String("reason")));
    }

    ASSERT_EQ(runWithTrash(tree, "undo").status, 0);
    const CliRun undone = runWithTrash(tree, "history " + id);
    for (const auto& entry : trashPaths) {
        EXPECT_NE(undone.out.find("undone " + entry.first + "\n"), std::string::npos) << undone.out;
    }
    EXPECT_EQ(undone.out.find(" -> "), std::string::npos) << "back where they were";

    const CliRun unknown = runWithTrash(tree, "history 1-no-such-run", true);
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.out.find("dustra-cli: no run 1-no-such-run"), std::string::npos);

    const std::string journal = "data/journal/" + id + ".journal";
    const std::string text = tree.read(journal);
    tree.file(journal, text + "nonsense 1 2 3\n");
    const auto line = std::count(text.begin(), text.end(), '\n') + 1;
    const CliRun damaged = runWithTrash(tree, "history " + id, true);
    EXPECT_EQ(damaged.status, 0);
    EXPECT_NE(
        damaged.out.find("dustra-cli: " + tree.native(journal) + ":" + std::to_string(line) + ": "),
        std::string::npos)
        << damaged.out;
    EXPECT_NE(damaged.out.find(", skipped\n"), std::string::npos) << damaged.out;
    EXPECT_NE(damaged.out.find("undone " + trashPaths.begin()->first), std::string::npos)
        << "the rest is read";
}

// command switches the command on in the settings, and code is the same command as typed on the
// command line; the two must agree, or the run would find no folder to work on.
struct UndoCase {
    const char* what;
    settings::CommandId command;
    const char* code;
    std::function<void(TempTree&, settings::FolderEntry&)> prepare;
};

const UndoCase kUndoCases[] = {
    {"WF into the trash, odd names too", settings::CommandId::WF, "WF",
     [](TempTree& tree, settings::FolderEntry& entry) {
         // The recycle bin must be switched on, since a file deleted for good could not be put
         // back. The names hold a space, a literal %20 and a byte that is not UTF-8: trash records
         // store paths percent-encoded, so a wrong round trip would bring back another name.
         entry.wf.useRecycleBin = 1;
         tree.file("w/a.txt", "same");
         tree.setModified("w/a.txt", 1000);
         tree.file("w/b c%20.txt", "same");
         tree.file("w/caf\xc3\xa9\xff.txt", "same");
     }},
    {"SW into the trash, across subfolders", settings::CommandId::SW, "SW",
     [](TempTree& tree, settings::FolderEntry& entry) {
         entry.sw.useRecycleBin = 1;
         tree.file("w/a.txt", "same");
         tree.setModified("w/a.txt", 1000);
         tree.file("w/sub/b.txt", "same");
         tree.file("w/sub/deep/c.txt", "same");
     }},
    {"EM into the trash, folders inside folders", settings::CommandId::EM, "EM",
     [](TempTree& tree, settings::FolderEntry& entry) {
         // outer contains nothing but an empty folder. Whatever the run takes away has to come
         // back with its nesting, while w/kept stays out of it because it holds a file.
         entry.em.useRecycleBin = 1;
         entry.em.includeSubfolders = 0;
         tree.folder("w/empty");
         tree.folder("w/outer/inner");
         tree.file("w/kept/file", "x");
     }},
    {"TR moves, out of a folder it then removed", settings::CommandId::TR, "TR",
     [](TempTree& tree, settings::FolderEntry& entry) {
         // live.mp3 meets a taken name in the destination, so undo must restore the original name
         // and not the one it was moved under. album is left empty by its move, so undo may have
         // to make the folder again before the file can return.
         entry.musicEnabled = 1;
         ASSERT_TRUE(settings::setFieldText(entry.musicDestination, tree.path("w/music") + u"/"));
         setKeyword(entry.musicKeywords, 1, u"live", u"mp3");
         tree.file("w/live.mp3", "1");
         tree.file("w/album/live 2.mp3", "2");
         tree.file("w/music/live.mp3", "taken");
     }},
};

TEST(DustraCliUndo, PutsBackWhatARunTrashedOrMovedAndThenHasNothingLeft) {
    for (const UndoCase& c : kUndoCases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        tree.folder("data");
        tree.folder("home");
        const auto image = settings::NewSettingsImage();
        addFolder(*image, tree.path("w") + u"/", {c.command});
        c.prepare(tree, image->entries[0]);
        ASSERT_TRUE(writeSettings(tree, *image));
        const auto before = workTree(tree);

        const CliRun run = runWithTrash(tree, std::string("run ") + c.code);
        ASSERT_EQ(run.status, 0) << run.out;
        ASSERT_NE(workTree(tree), before) << "the run changed something";
        const CliRun history = runWithTrash(tree, "history");
        EXPECT_NE(history.out.find("  can be undone\n"), std::string::npos) << history.out;

        const CliRun preview = runWithTrash(tree, "undo --dry-run");
        EXPECT_EQ(preview.status, 0) << preview.out;
        EXPECT_NE(workTree(tree), before) << "a dry undo puts nothing back";

        const CliRun undo = runWithTrash(tree, "undo", true);
        EXPECT_EQ(undo.status, 0) << undo.out;
        EXPECT_EQ(undo.out, preview.out) << "the dry undo said what the undo did";
        EXPECT_EQ(workTree(tree), before) << undo.out;
        EXPECT_NE(runWithTrash(tree, "history").out.find("  undone\n"), std::string::npos);

        const CliRun again = runWithTrash(tree, "undo", true);
        EXPECT_EQ(again.status, 1);
        EXPECT_NE(again.out.find("nothing left to undo"), std::string::npos) << again.out;
    }
}

// An item whose place is taken stays in the trash and is named; the run stays undoable, and a
// second undo once the place is free brings back only that item and marks the run undone.
TEST(DustraCliUndo, LeavesAnItemWhosePlaceIsTakenUntilItIsFree) {
    TempTree tree;
    tree.folder("data");
    tree.folder("home");
    const auto image = settings::NewSettingsImage();
    addFolder(*image, tree.path("w") + u"/", {settings::CommandId::WF});
    image->entries[0].wf.useRecycleBin = 1;
    tree.file("w/a.txt", "same");
    tree.setModified("w/a.txt", 1000);
    tree.file("w/b.txt", "same");
    tree.file("w/c.txt", "same");
    ASSERT_TRUE(writeSettings(tree, *image));
    ASSERT_EQ(runWithTrash(tree, "run WF").status, 0);
    tree.file("w/b.txt", "new");

    const CliRun undo = runWithTrash(tree, "undo", true);
    EXPECT_EQ(undo.status, 1);
    EXPECT_NE(undo.out.find("left " + tree.native("w/b.txt") + " where it is: its place is taken"),
              std::string::npos)
        << undo.out;
    EXPECT_EQ(tree.read("w/b.txt"), "new");
    EXPECT_EQ(tree.read("w/c.txt"), "same") << "the rest came back";
    EXPECT_NE(runWithTrash(tree, "history").out.find("  can be undone"), std::string::npos)
        << "what stayed can still come back";

    ASSERT_EQ(::unlink(tree.native("w/b.txt").c_str()), 0);
    const CliRun second = runWithTrash(tree, "undo", true);
    EXPECT_EQ(second.status, 0) << second.out;
    EXPECT_EQ(second.out, "restore " + tree.native("w/b.txt") + "\n") << "only what was left";
    EXPECT_EQ(tree.read("w/b.txt"), "same");
    EXPECT_EQ(tree.read("w/c.txt"), "same");
    EXPECT_NE(runWithTrash(tree, "history").out.find("  undone\n"), std::string::npos);
}

// A run that trashed one duplicate and deleted another for good: undo and its dry run list
// both, newest first, the second as deleted for good; everything that can come back did, so
// the status is 0 and the run is undone.
TEST(DustraCliUndo, NamesWhatWasDeletedForGoodAndBringsBackTheRest) {
    TempTree tree;
    tree.folder("data");
    tree.folder("home");
    const auto image = settings::NewSettingsImage();
    addFolder(*image, tree.path("t") + u"/", {settings::CommandId::WF});
    image->entries[0].wf.useRecycleBin = 1;
    addFolder(*image, tree.path("d") + u"/", {settings::CommandId::WF});
    for (const std::string folder : {"t/", "d/"}) {
        tree.file(folder + "a.txt", "same");
        tree.setModified(folder + "a.txt", 1000);
        tree.file(folder + "b.txt", "same");
    }
    ASSERT_TRUE(writeSettings(tree, *image));
    const auto acted = jsonObjects(runWithTrash(tree, "run WF --json").out);
    const auto trashed = eventsOf(acted, "trash");
    const auto deleted = eventsOf(acted, "delete");
    ASSERT_EQ(trashed.size(), 1U);
    ASSERT_EQ(deleted.size(), 1U);
    const std::string back = nameBytes(trashed[0], "path");
    const std::string lost = nameBytes(deleted[0], "path");
    EXPECT_EQ(back.rfind(tree.native("t/"), 0), 0U) << back;
    EXPECT_EQ(lost.rfind(tree.native("d/"), 0), 0U) << lost;
    EXPECT_NE(runWithTrash(tree, "history")
                  .out.find("trashed 1, moved 0, deleted for good 1  can be undone\n"),
              std::string::npos);

    const CliRun preview = runWithTrash(tree, "undo --dry-run");
    EXPECT_EQ(preview.status, 0);
    EXPECT_EQ(preview.out, "deleted for good " + lost + "\nrestore " + back + "\n");
    const auto objects = jsonObjects(runWithTrash(tree, "undo --dry-run --json").out);
    ASSERT_EQ(objects.size(), 2U);
    EXPECT_EQ(objects[0].value(QLatin1String("event")).toString(), QStringLiteral("lost"));
    EXPECT_EQ(nameBytes(objects[0], "path"), lost);
    EXPECT_EQ(objects[1].value(QLatin1String("event")).toString(), QStringLiteral("restore"));

    const CliRun undo = runWithTrash(tree, "undo", true);
    EXPECT_EQ(undo.status, 0) << undo.out;
    EXPECT_EQ(undo.out, preview.out);
    EXPECT_TRUE(isThere(back));
    EXPECT_FALSE(isThere(lost));
    EXPECT_NE(runWithTrash(tree, "history").out.find("  undone\n"), std::string::npos);
}

// Covers no command at all, an unknown command, and an option whose value is missing.
TEST(DustraCliFolders, RefusesBadUsage) {
    EXPECT_EQ(runCli("").status, 2);
    EXPECT_EQ(runCli("nonsense").status, 2);
    EXPECT_EQ(runCli("--data-dir").status, 2);
}

// Help and the version go to stdout with status 0, usage errors to stderr with status 2, as
// help2man and scripts expect; options take their value after a space or an "=".
TEST(DustraCliArguments, HelpVersionAndErrorsFollowTheConventions) {
    TempTree tree;
    tree.folder("data");
    const auto image = settings::NewSettingsImage();
    addFolder(*image, u"/srv/a/", {settings::CommandId::SW});
    ASSERT_TRUE(writeSettings(tree, *image));
    const std::string data = tree.native("data");
    const struct {
        std::string arguments;
        int status;
        const char* onStdout; // "" when stdout must be empty
    } cases[] = {
        {"--help", 0, "usage: dustra-cli"},
        {"--help", 0, "[--json | --null] [--verbose]"},
        {"folders --help", 0, "usage: dustra-cli [OPTIONS] folders\n            the execution"},
        {"history --help", 0, "usage: dustra-cli [OPTIONS] history [ID]\n            the runs"},
        {"-h", 0, "examples:"},
        {"run --help", 0, "usage: dustra-cli [OPTIONS] run CODE"},
        {"undo -h", 0, "undo [ID] [--dry-run]"},
        {"history --help", 0, "usage: dustra-cli [OPTIONS] history [ID]"},
        {"run -h", 0, "--verbose, -v"},
        {"--version", 0, "dustra-cli 2."},
        {"--data-dir='" + data + "' folders", 0, "0 /srv/a/ SW"},
        {"--data-dir '" + data + "' folders", 0, "0 /srv/a/ SW"},
        {"folders --data-dir='" + data + "'", 0, "0 /srv/a/ SW"},
        {"--frobnicate folders", 2, ""},
        {"folders extra", 2, ""},
        {"run", 2, ""},
        {"folders --dry-run", 2, ""},
        {"history --dry-run", 2, ""},
        {"undo -v", 2, ""},
        {"history a b", 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CliRun run = runCli(c.arguments);
        EXPECT_EQ(run.status, c.status);
        if (*c.onStdout == '\0') {
            EXPECT_EQ(run.out, "");
        } else {
            EXPECT_NE(run.out.find(c.onStdout), std::string::npos) << run.out;
        }
        if (c.status == 2) {
            // One line: the message and where to look.
            const CliRun withErrors = runCliUnder("", c.arguments, true);
            EXPECT_TRUE(withErrors.out.starts_with("dustra-cli: ")) << withErrors.out;
            EXPECT_TRUE(withErrors.out.ends_with(" (see dustra-cli --help)\n")) << withErrors.out;
            EXPECT_EQ(std::count(withErrors.out.begin(), withErrors.out.end(), '\n'), 1)
                << withErrors.out;
        }
    }
}

// dustra-cli started in the background, its stdout (with withErrors its stderr too) read as it
// comes, with environment ("NAME=VALUE") added to this process's. A program still running when
// the object goes (a failed test) is killed and awaited.
class BackgroundCli {
public:
    explicit BackgroundCli(std::vector<std::string> arguments,
                           std::vector<std::string> environment = {}, bool withErrors = false) {
        const testing_support::CliCommandLine command(std::move(arguments));
        std::vector<char*> envp;
        for (std::string& variable : environment) {
            envp.push_back(variable.data());
        }
        for (char** variable = environ; *variable != nullptr; ++variable) {
            envp.push_back(*variable);
        }
        envp.push_back(nullptr);
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        if (withErrors) {
            posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        }
        if (posix_spawn(&pid_, command.program(), &actions, nullptr, command.argv(), envp.data()) !=
            0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        out_ = ends[0];
    }
    ~BackgroundCli() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) {
            close(out_);
        }
    }
    BackgroundCli(const BackgroundCli&) = delete;
    BackgroundCli& operator=(const BackgroundCli&) = delete;

    bool started() const { return pid_ > 0; }
    // Reads stdout until it holds text; false when it does not within limit.
    bool waitForOutput(std::string_view text, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (out.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            pollfd ready{out_, POLLIN, 0};
            if (poll(&ready, 1, 100) > 0) {
                char buffer[4096];
                const ssize_t got = read(out_, buffer, sizeof buffer);
                if (got <= 0) {
                    return false; // the program closed its output: it has ended
                }
                out.append(buffer, static_cast<std::size_t>(got));
            }
        }
        return true;
    }
    // Sends signal and awaits the end: the exit status, or -1 when the program did not exit by
    // itself within limit or was ended by a signal.
    int stop(int signal, std::chrono::seconds limit) {
        kill(pid_, signal);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Reads the output to its end and awaits the program, which ends by itself: its wait status
    // (as waitpid gives it).
    int finish() {
        char buffer[4096];
        for (ssize_t got = 0; (got = read(out_, buffer, sizeof buffer)) > 0;) {
            out.append(buffer, static_cast<std::size_t>(got));
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

    std::string out;

private:
    // -1 stands for no process and no open pipe; the destructor relies on both to know what there
    // is to clean up.
    pid_t pid_ = -1;
    int out_ = -1;
};

// A data folder whose one folder runs WF every minute from a minute at least half a minute of
// the program's clock ahead (half a real second at one minute a second), so that even a slow
// start-up of the program is over before it comes. Should a busy machine still let that minute
// pass without a tick, the program's clock brings it again an hour later, a real minute, which
// the waits allow for. WF finds work/b.txt a duplicate of work/a.txt. moreOptions are further
// lines of the options file.
void prepareTimetable(TempTree& tree, bool intoTrash, const std::string& moreOptions = {}) {
    tree.folder("data");
    tree.file("data/Dustra.ini", "[Dustra]\nTIMER=1\n" + moreOptions);
    tree.file("work/a.txt", "same");
    tree.setModified("work/a.txt", 1000);
    tree.file("work/b.txt", "same");
    tree.setModified("work/b.txt", 2000);
    const auto image = settings::NewSettingsImage();
    addFolder(*image, tree.path("work") + u"/", {settings::CommandId::WF});
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const int minutesAhead = local.tm_sec < 30 ? 1 : 2;
    image->entries[0].wf.head.startMinute =
        static_cast<std::uint8_t>((local.tm_min + minutesAhead) % 60);
    image->entries[0].wf.head.intervalMinutes = 1;
    image->entries[0].wf.useRecycleBin = intoTrash ? 1 : 0;
    ASSERT_TRUE(writeSettings(tree, *image));
}

// The result row of the timetable's first WF.
std::string timetableRow(const TempTree& tree) {
    return ",重複ファイル削除,フォルダ：work,1件のファイルを削除しました," + tree.native("work") +
           "/\n";
}

// schedule runs the timetable on a clock one minute a second fast: a folder whose WF starts at
// the next minute runs within seconds, and a signal then ends the program cleanly, with 128 +
// the signal's number.
TEST(DustraCliSchedule, RunsTheTimetableUntilASignal) {
    TempTree tree;
    prepareTimetable(tree, false);
    BackgroundCli cli({"--data-dir", tree.native("data"), "schedule", "--minutes-per-second", "1"});
    ASSERT_TRUE(cli.started());

    ASSERT_TRUE(cli.waitForOutput(timetableRow(tree), std::chrono::seconds(150))) << cli.out;
    EXPECT_EQ(cli.stop(SIGTERM, std::chrono::seconds(20)), 128 + SIGTERM);
    EXPECT_TRUE(tree.exists("work/a.txt")) << "the oldest stays";
    EXPECT_FALSE(tree.exists("work/b.txt"));
}

// What a scheduled task trashes is journalled as a run's is: history shows it, and undo brings
// it back.
TEST(DustraCliSchedule, JournalsWhatItTrashesSoThatUndoBringsItBack) {
    TempTree tree;
    tree.folder("home");
    prepareTimetable(tree, true);
    BackgroundCli cli({"--data-dir", tree.native("data"), "schedule", "--minutes-per-second", "1"},
                      {"XDG_DATA_HOME=" + tree.native("home")});
    ASSERT_TRUE(cli.started());
    ASSERT_TRUE(cli.waitForOutput(tree.native("work") + "/\n", std::chrono::seconds(150)))
        << cli.out;
    EXPECT_EQ(cli.stop(SIGTERM, std::chrono::seconds(20)), 128 + SIGTERM);
    ASSERT_FALSE(tree.exists("work/b.txt"));

    const CliRun history = runWithTrash(tree, "history");
    EXPECT_NE(history.out.find("  WF  " + tree.native("work")), std::string::npos) << history.out;
    EXPECT_NE(history.out.find("trashed 1, moved 0, deleted for good 0  can be undone"),
              std::string::npos)
        << history.out;
    const CliRun undo = runWithTrash(tree, "undo", true);
    EXPECT_EQ(undo.status, 0) << undo.out;
    EXPECT_EQ(tree.read("work/b.txt"), "same");
}

TEST(DustraCliSchedule, RefusesBadUsage) {
    // The factor is refused at 0, above its upper limit, without a value and with text after the
    // number. The option is also refused for run, and schedule takes neither --dry-run nor a
    // command code.
    for (const char* arguments :
         {"schedule --minutes-per-second 0", "schedule --minutes-per-second",
          "schedule --minutes-per-second 1441", "schedule --minutes-per-second 5x",
          "schedule --dry-run", "run WF --minutes-per-second 5", "schedule WF"}) {
        SCOPED_TRACE(arguments);
        EXPECT_EQ(runCli(arguments).status, 2);
    }
}

// ---- Stop signals ----

// The environment that makes dustra-cli raise signals (numbers, comma separated) the first time
// it reaches a test point, with its trash in the tree's home/.
std::vector<std::string> raisingAt(const TempTree& tree, const char* point, const char* signals) {
    return {"XDG_DATA_HOME=" + tree.native("home"), std::string("DUSTRA_TEST_RAISE_AT=") + point,
            std::string("DUSTRA_TEST_RAISE=") + signals};
}

// A folder whose WF trashes the four copies of w/a.txt, with OPTION choosing where tasks run (1
// in the main thread, 2 on the worker).
void prepareCopies(TempTree& tree, int option) {
    tree.folder("data");
    tree.folder("home");
    tree.file("data/Dustra.ini", "[Dustra]\nOPTION=" + std::to_string(option) + "\n");
    const auto image = settings::NewSettingsImage();
    addFolder(*image, tree.path("w") + u"/", {settings::CommandId::WF});
    image->entries[0].wf.useRecycleBin = 1;
    ASSERT_TRUE(writeSettings(tree, *image));
    tree.file("w/a.txt", "same");
    tree.setModified("w/a.txt", 1000);
    for (int copy = 1; copy <= 4; ++copy) {
        const std::string name = "w/copy" + std::to_string(copy) + ".txt";
        tree.file(name, "same");
        tree.setModified(name, 2000 + copy);
    }
}

// What is only half in the trash of home/: a record without its item (info/NAME.trashinfo) or
// an item without its record (files/NAME).
std::vector<std::string> halfTrashed(const TempTree& tree) {
    const std::set<std::string> items = namesIn(tree.native("home/Trash/files"));
    const std::set<std::string> records = namesIn(tree.native("home/Trash/info"));
    const std::string suffix = ".trashinfo";
    std::vector<std::string> half;
    for (const std::string& record : records) {
        if (!record.ends_with(suffix) ||
            !items.contains(record.substr(0, record.size() - suffix.size()))) {
            half.push_back("info/" + record);
        }
    }
    for (const std::string& item : items) {
        if (!records.contains(item + suffix)) {
            half.push_back("files/" + item);
        }
    }
    return half;
}

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// A stop signal as the first copy goes into the trash, with the task in the main thread or on
// the worker: the task ends after that item with its row marked （中断）, the exit status is
// 128 + the signal's number, and the trash holds the item with its record, so that undo brings
// everything back. A second SIGINT ends the program at once, in the middle of that item's
// step, and the next undo still finds the run whole.
TEST(DustraCliStop, ARunStopsAfterTheItemInHandAndUndoesCompletely) {
    const struct {
        const char* signals;
        int option;
        int status; // the exit status; 0: ended by SIGINT itself
    } cases[] = {
        {"2", 1, 130}, {"2", 2, 130}, {"15", 1, 143}, {"15", 2, 143},
        {"1", 1, 129}, {"1", 2, 129}, {"2,2", 1, 0},  {"2,2", 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.signals) + " OPTION=" + std::to_string(c.option));
        TempTree tree;
        prepareCopies(tree, c.option);
        const auto before = workTree(tree);
        BackgroundCli cli({"--data-dir", tree.native("data"), "run", "WF"},
                          raisingAt(tree, "trash:moved", c.signals), true);
        ASSERT_TRUE(cli.started());
        const int status = cli.finish();
        if (c.status == 0) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
            EXPECT_EQ(cli.out, "");
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), c.status) << cli.out;
            EXPECT_NE(
                cli.out.find(",重複ファイル削除,フォルダ：w,1件のファイルを削除しました（中断）," +
                             tree.native("w") + "/\n"),
                std::string::npos)
                << cli.out;
            EXPECT_NE(cli.out.find("dustra-cli: stopped by SIG"), std::string::npos) << cli.out;
        }
        EXPECT_EQ(namesIn(tree.native("w")).size(), 4U) << "one copy went";
        EXPECT_EQ(namesIn(tree.native("home/Trash/files")).size(), 1U);
        EXPECT_EQ(halfTrashed(tree), std::vector<std::string>());

        const CliRun undo = runWithTrash(tree, "undo", true);
        EXPECT_EQ(undo.status, 0) << undo.out;
        EXPECT_EQ(workTree(tree), before) << undo.out;
        EXPECT_TRUE(namesIn(tree.native("home/Trash/files")).empty());
        EXPECT_TRUE(namesIn(tree.native("home/Trash/info")).empty());
        EXPECT_NE(runWithTrash(tree, "history").out.find("  undone\n"), std::string::npos);
    }
}

// A stop signal while undo puts items back ends it after the item in hand: the run is not
// marked undone, and the next undo brings back the rest.
TEST(DustraCliStop, AnUndoStopsAfterTheItemInHandAndTheNextUndoBringsTheRest) {
    TempTree tree;
    prepareCopies(tree, 1);
    const auto before = workTree(tree);
    ASSERT_EQ(runWithTrash(tree, "run WF").status, 0);
    ASSERT_EQ(namesIn(tree.native("w")).size(), 1U);

    BackgroundCli stopped({"--data-dir", tree.native("data"), "undo"},
                          raisingAt(tree, "undo:placed", "15"), true);
    ASSERT_TRUE(stopped.started());
    const int status = stopped.finish();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 143) << stopped.out;
    EXPECT_EQ(countOf(stopped.out, "restore "), 1U) << stopped.out;
    EXPECT_NE(stopped.out.find("dustra-cli: stopped by SIGTERM; undo again for what is left\n"),
              std::string::npos)
        << stopped.out;
    EXPECT_EQ(namesIn(tree.native("w")).size(), 2U);
    EXPECT_EQ(halfTrashed(tree), std::vector<std::string>());
    EXPECT_NE(runWithTrash(tree, "history").out.find("  can be undone\n"), std::string::npos);

    const CliRun rest = runWithTrash(tree, "undo", true);
    EXPECT_EQ(rest.status, 0) << rest.out;
    EXPECT_EQ(countOf(rest.out, "restore "), 3U) << rest.out;
    EXPECT_EQ(workTree(tree), before);
    EXPECT_NE(runWithTrash(tree, "history").out.find("  undone\n"), std::string::npos);
}

// schedule stopped by SIGTERM while a task runs, in the main thread or on the worker: the task
// ends after the item in hand, its row is printed marked （中断）, and the exit status is 143.
TEST(DustraCliStop, AScheduledTaskStoppedByASignalPrintsItsRow) {
    for (const int option : {1, 2}) {
        SCOPED_TRACE(option);
        TempTree tree;
        tree.folder("home");
        prepareTimetable(tree, true, "OPTION=" + std::to_string(option) + "\n");
        BackgroundCli cli(
            {"--data-dir", tree.native("data"), "schedule", "--minutes-per-second", "1"},
            raisingAt(tree, "trash:moved", "15"));
        ASSERT_TRUE(cli.started());
        const int status = cli.finish();
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 143) << cli.out;
        EXPECT_NE(
            cli.out.find(",重複ファイル削除,フォルダ：work,1件のファイルを削除しました（中断）," +
                         tree.native("work") + "/\n"),
            std::string::npos)
            << cli.out;
        EXPECT_EQ(countOf(cli.out, "\n"), 1U) << "no task after it: " << cli.out;
        EXPECT_EQ(runWithTrash(tree, "undo", true).status, 0);
        EXPECT_EQ(tree.read("work/b.txt"), "same");
    }
}

// ---- JSON Lines ----

// Names a text line cannot carry whole: a line feed, a comma, a quote and a backslash, a byte
// that is not UTF-8, and Japanese.
const char* const kOddNames[] = {"b\nline.txt", "x,y.txt", "q\"\\.txt", "c\xff.txt",
                                 "\xe6\x97\xa5\xe6\x9c\xac.txt"};

TEST(DustraCliJson, ADryRunAndTheFoldersAreOneObjectPerEventWithEveryNameWhole) {
    TempTree tree;
    tree.folder("data");
    tree.file("w/a.txt", "same");
    // Makes a.txt the oldest of the equal files, so it is the one that stays and the five odd
    // names are its duplicates. other.txt differs in content and must not be listed.
    tree.setModified("w/a.txt", 1000);
    for (const char* name : kOddNames) {
        tree.file(std::string("w/sub/") + name, "same");
    }
    tree.file("w/sub/other.txt", "other");
    const auto image = settings::NewSettingsImage();
    addFolder(*image, tree.path("w") + u"/", {settings::CommandId::SW});
    // Switches on just WF, so the run of SW below must pass this folder by. Its path serves the
    // listing, with a comma, a line feed and a byte that is not UTF-8 in one name.
    addFolder(*image, platform::fromNativeName("/srv/x,y\n\xff/"), {settings::CommandId::WF});
    ASSERT_TRUE(writeSettings(tree, *image));

    const CliRun folders = runCli(dataDir(tree) + "folders --json");
    EXPECT_EQ(folders.status, 0);
    const auto listed = jsonObjects(folders.out);
    // Three lines: the count comes first and the two folders follow, so the second folder is at
    // index 2.
    ASSERT_EQ(listed.size(), 3U) << folders.out;
    EXPECT_EQ(listed[0].value(QLatin1String("entryCount")).toInt(), 2);
    EXPECT_EQ(nameBytes(listed[2], "path"), "/srv/x,y\n\xff/");
    // The byte FF appears in the text field as the lone surrogate DC00 plus FF, which is DCFF. The
    // raw output is searched because parsing would already have replaced the escape.
    EXPECT_NE(folders.out.find("x,y\\n\\udcff/"), std::string::npos) << "the escape of the byte";
    EXPECT_EQ(listed[2].value(QLatin1String("commands")).toArray(),
              QJsonArray{QStringLiteral("WF")});

    const CliRun dry = runCli(dataDir(tree) + "run SW --dry-run --json");
    EXPECT_EQ(dry.status, 0) << dry.out;
    const auto objects = jsonObjects(dry.out);
    // Sets are compared because the order in which the files are found is not fixed. Equality also
    // rules out an extra deletion such as other.txt.
    std::set<std::string> deleted;
    for (const QJsonObject& object : eventsOf(objects, "delete")) {
        deleted.insert(nameBytes(object, "path"));
        EXPECT_EQ(nameBytes(object, "duplicateOf"), tree.native("w/a.txt"));
    }
    std::set<std::string> expected;
    for (const char* name : kOddNames) {
        expected.insert(tree.native(std::string("w/sub/") + name));
    }
    EXPECT_EQ(deleted, expected) << dry.out;
    const auto results = eventsOf(objects, "result");
    ASSERT_EQ(results.size(), 1U) << dry.out; // the second folder has only WF on
    EXPECT_EQ(nameBytes(results[0], "path"), tree.native("w") + "/");
    EXPECT_EQ(results[0].value(QLatin1String("status")).toString(),
              QStringLiteral("5件のファイルを削除します（プレビュー）"));
    // The contents of these cells are not compared; it is enough that they are present as strings,
    // since the date changes with each run.
    for (const char* cell : {"date", "name", "info"}) {
        EXPECT_TRUE(results[0].value(QString::fromLatin1(cell)).isString()) << cell;
    }
    for (const char* name : kOddNames) {
        EXPECT_TRUE(tree.exists(std::string("w/sub/") + name)) << "a dry run changes nothing";
    }
}

TEST(DustraCliJson, MovesHistoryUndoAndFailuresAreObjectsToo) {
    TempTree tree;
    tree.folder("data");
    tree.folder("home");
    const auto image = settings::NewSettingsImage();
    addFolder(*image, tree.path("w") + u"/", {settings::CommandId::TR});
    settings::FolderEntry& entry = image->entries[0];
    entry.musicEnabled = 1;
    ASSERT_TRUE(settings::setFieldText(entry.musicDestination, tree.path("w/music") + u"/"));
    setKeyword(entry.musicKeywords, 1, u"live", u"mp3");
    tree.file("w/live \xff -> x.mp3", "1");
    tree.file("w/live 2.mp3", "2");
    ASSERT_TRUE(writeSettings(tree, *image));

    const auto moves =
        eventsOf(jsonObjects(runWithTrash(tree, "run TR --dry-run --json").out), "move");
    ASSERT_EQ(moves.size(), 2U);
    std::map<std::string, std::string> planned;
    for (const QJsonObject& move : moves) {
        planned[nameBytes(move, "from")] = nameBytes(move, "to");
    }
    EXPECT_EQ(planned[tree.native("w/live \xff -> x.mp3")],
              tree.native("w/music/live \xff -> x.mp3"));

    const CliRun real = runWithTrash(tree, "run TR --json");
    ASSERT_EQ(real.status, 0) << real.out;
    std::map<std::string, std::string> done;
    for (const QJsonObject& move : eventsOf(jsonObjects(real.out), "move")) {
        done[nameBytes(move, "from")] = nameBytes(move, "to");
    }
    EXPECT_EQ(done, planned) << "a real run names each move as its dry run did";

    const auto runs = jsonObjects(runWithTrash(tree, "history --json").out);
    ASSERT_EQ(runs.size(), 1U);
    EXPECT_EQ(runs[0].value(QLatin1String("event")).toString(), QStringLiteral("run"));
    EXPECT_EQ(runs[0].value(QLatin1String("moved")).toInt(), 2);
    EXPECT_EQ(runs[0].value(QLatin1String("deletedForGood")).toInt(), 0);
    EXPECT_EQ(runs[0].value(QLatin1String("state")).toString(), QStringLiteral("can be undone"));
    EXPECT_EQ(runs[0].value(QLatin1String("folders")).toArray().size(), 1);

    tree.file("w/live 2.mp3", "taken"); // one move cannot come back
    const CliRun undo = runWithTrash(tree, "undo --json");
    EXPECT_EQ(undo.status, 1);
    const auto objects = jsonObjects(undo.out);
    const auto back = eventsOf(objects, "moveBack");
    ASSERT_EQ(back.size(), 1U) << undo.out;
    EXPECT_EQ(nameBytes(back[0], "to"), tree.native("w/live \xff -> x.mp3"));
    const auto failures = eventsOf(objects, "failure");
    ASSERT_EQ(failures.size(), 1U) << undo.out;
    EXPECT_EQ(nameBytes(failures[0], "path"), tree.native("w/live 2.mp3"));
    EXPECT_EQ(failures[0].value(QLatin1String("reason")).toString(),
              QStringLiteral("its place is taken"));
}

TEST(DustraCliJson, DoesNotMixWithNul) {
    TempTree tree;
    // The folder is created because a missing one also ends with status 2, and the test would then
    // pass without the two options being refused.
    tree.folder("data");
    EXPECT_EQ(runCli(dataDir(tree) + "--json -0 folders").status, 2);
}

// ---- Standard output that cannot be written ----

// Lines that cannot be written (a full disk, a closed standard output) are named on stderr
// and fail the command, whose status is 1 unless it failed already (a stop keeps its 143).
// A command that writes nothing does not fail.
TEST(DustraCliOutput, AFailedWriteOfStandardOutputIsNamedAndFailsTheCommand) {
    TempTree tree;
    prepareCopies(tree, 1);
    const std::string trash = "env XDG_DATA_HOME='" + tree.native("home") + "' ";
    const std::string stop = trash + "DUSTRA_TEST_RAISE_AT=trash:moved DUSTRA_TEST_RAISE=15 ";
    const struct {
        std::string prefix;
        std::string arguments;
        const char* output; // the shell's redirection of standard output
        int status;
        int error; // the errno named; 0: nothing is named
    } cases[] = {
        {"", dataDir(tree) + "folders", ">/dev/full", 1, ENOSPC},
        {"", dataDir(tree) + "--json run WF --dry-run", ">/dev/full", 1, ENOSPC},
        {"", "--help", ">/dev/full", 1, ENOSPC},
        {"", "--version", ">&-", 1, EBADF},
        {trash, dataDir(tree) + "history", ">/dev/full", 0, 0}, // no run yet: no line
        {stop, dataDir(tree) + "run WF", ">/dev/full", 128 + SIGTERM, ENOSPC},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments + " " + c.output);
        const CliRun run = runShell(c.prefix + "'" + platform::programFolder() + "dustra-cli' " +
                                    c.arguments + " 2>&1 " + c.output);
        EXPECT_EQ(run.status, c.status) << run.out;
        const std::string named = "dustra-cli: cannot write standard output: ";
        if (c.error == 0) {
            EXPECT_EQ(run.out.find(named), std::string::npos) << run.out;
        } else {
            EXPECT_NE(run.out.find(named + std::strerror(c.error) + "\n"), std::string::npos)
                << run.out;
        }
    }
}

// dustra-cli with standard output a pipe whose reader has already gone, its standard error in
// errors; returns its exit status.
int runWithTheReaderGone(std::vector<std::string> arguments, const std::string& errors) {
    const testing_support::CliCommandLine command(std::move(arguments));
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return -1;
    }
    close(ends[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, command.program(), &actions, nullptr, command.argv(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A reader that has gone (| head) ends every command quietly with the status of a writer
// SIGPIPE ended; a real run stops as a stop signal stops it, with nothing left half in the
// trash.
TEST(DustraCliOutput, AReaderThatHasGoneEndsTheCommandQuietly) {
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--help"}, {"folders"}, {"run", "WF", "--dry-run"}, {"run", "WF"}}) {
        SCOPED_TRACE(arguments.back());
        TempTree tree;
        prepareCopies(tree, 1);
        // Enough lines to fill the output's buffer before the run ends.
        for (int copy = 0; copy < 200; ++copy) {
            tree.file("w/more" + std::to_string(copy) + ".txt", "same");
        }
        const testing_support::ScopedEnvironment home("XDG_DATA_HOME", tree.native("home"));
        std::vector<std::string> command{"--data-dir", tree.native("data")};
        command.insert(command.end(), arguments.begin(), arguments.end());
        EXPECT_EQ(runWithTheReaderGone(command, tree.native("errors")), 128 + SIGPIPE);
        EXPECT_EQ(tree.read("errors"), "");
        EXPECT_TRUE(halfTrashed(tree).empty());
    }
}

} // namespace
