// SPDX-License-Identifier: GPL-3.0-or-later
// dustra-cli under injected file system faults. Each scenario is first run cleanly to learn how
// many calls of the chosen function reach the chosen place (the journal, or the tree and its
// trash); then for each n of a sample of 1..count a fresh copy of the scenario runs with the
// n-th such call failing, and the disk is checked with no fault:
//   a) nothing crashed: status 0 or 1, no signal, no sanitizer report;
//   b) nothing failed was reported as done: each trash event's item is in the trash and gone
//      from its place, each move's at its destination, each deletion gone; status 0 means no
//      failure event, and an injected error is either named by a failure or had no effect;
//      nothing left the tree without an event, and the trash holds no record without its item
//      and no item without its record;
//   c) nothing was lost: after a clean undo the tree is the original, less what the run
//      deleted for good, the trash is empty again, and the run shows as undone when undo says
//      everything came back.
// The faults come from the LD_PRELOAD shim beside this file (FaultShim.cpp).
#include "TempTree.h"
#include "platform/SharedLibrary.h"
#include "settings/SettingsData.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using testing_support::TempTree;
using Entries = std::map<std::string, std::string>;

// At most this many n are tried for each function of a scenario, spread over 1..count (the
// first and the last always among them); DUSTRA_FAULT_SWEEP_POINTS changes it, 0 tries every n.
// Under AddressSanitizer every run starts several times slower, so fewer are tried there.
#ifdef __SANITIZE_ADDRESS__
constexpr std::size_t kDefaultPointsPerCall = 5;
#else
constexpr std::size_t kDefaultPointsPerCall = 10;
#endif

std::size_t pointsPerCall() {
    const char* text = std::getenv("DUSTRA_FAULT_SWEEP_POINTS");
    if (text == nullptr || text[0] == '\0') {
        return kDefaultPointsPerCall;
    }
    const long value = std::strtol(text, nullptr, 10);
    return value <= 0 ? SIZE_MAX : static_cast<std::size_t>(value);
}

// The program under test: the build's own, or DUSTRA_FAULT_CLI (another build's, to sweep it).
std::string cliProgram() {
    const char* other = std::getenv("DUSTRA_FAULT_CLI");
    return other != nullptr && other[0] != '\0' ? other : platform::programFolder() + "dustra-cli";
}

std::string errnoName(int error) {
    switch (error) {
    case ENOSPC:
        return "ENOSPC";
    case EIO:
        return "EIO";
    case EACCES:
        return "EACCES";
    case EROFS:
        return "EROFS";
    default:
        return "errno " + std::to_string(error);
    }
}

// Where the counted calls go: the run journal's folder, or the work tree and its trash.
enum class Place { Journal, Disk };

const char* placeName(Place place) {
    return place == Place::Journal ? "on the journal" : "on the tree or the trash";
}

struct Fault {
    std::string call;
    unsigned long nth = 0; // 0: count only
    int error = EIO;
    std::string match;
    bool persist = false;
};

struct Outcome {
    int status = -1; // the exit status; -1 when killed by a signal
    int signal = 0;
    std::string out;
    std::string err;
    unsigned long count = 0; // matching calls the shim saw
    std::string injected;    // the path of the call it failed; empty when none
    std::vector<QJsonObject> events;
    std::vector<std::string> unparsed; // stdout lines that are no JSON object
};

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// A trash record as runs of one scenario in different temporary folders have it alike: its
// Path= from the scenario's fs/ on, without the DeletionDate line.
std::string comparableRecord(const std::string& record) {
    std::string comparable = record.substr(0, record.find("DeletionDate="));
    const auto path = comparable.find("Path=");
    const auto below = comparable.find("/fs/");
    if (path != std::string::npos && below != std::string::npos && below > path) {
        comparable.replace(path + 5, below - path - 5, "ROOT");
    }
    return comparable;
}

// Every entry below folder: folders with a trailing "/", links as "-> TARGET", files with
// their content, trash records as comparableRecord gives them.
void addEntries(const std::string& folder, const std::string& relative, Entries& entries) {
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) {
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(directory);
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        const std::string key = relative.empty() ? name : relative + "/" + name;
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) {
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            entries[key + "/"] = "";
            addEntries(path, key, entries);
        } else if (S_ISLNK(status.st_mode)) {
            char target[4096];
            const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
            entries[key] = "-> " + std::string(target, length > 0 ? length : 0);
        } else {
            const std::string content = readFile(path);
            entries[key] = key.ends_with(".trashinfo") ? comparableRecord(content) : content;
        }
    }
}

Entries snapshot(const std::string& folder) {
    Entries entries;
    addEntries(folder, "", entries);
    return entries;
}

// How two snapshots differ, a few entries of each kind.
std::string differences(const Entries& expected, const Entries& actual) {
    std::vector<std::string> lines;
    for (const auto& [path, content] : expected) {
        const auto found = actual.find(path);
        if (found == actual.end()) {
            lines.push_back("missing " + path);
        } else if (found->second != content) {
            lines.push_back("changed " + path);
        }
    }
    for (const auto& [path, content] : actual) {
        if (!expected.contains(path)) {
            lines.push_back("extra " + path);
        }
    }
    std::string text;
    for (std::size_t i = 0; i < lines.size() && i < 8; ++i) {
        text += (i == 0 ? "" : ", ") + lines[i];
    }
    if (lines.size() > 8) {
        text += ", and " + std::to_string(lines.size() - 8) + " more";
    }
    return text;
}

// A name field's bytes: its base64 "<field>Bytes" when there is one, else its text.
std::string nameBytes(const QJsonObject& object, const char* field) {
    const QString bytes = QString::fromLatin1(field) + QStringLiteral("Bytes");
    if (object.contains(bytes)) {
        return QByteArray::fromBase64(object.value(bytes).toString().toLatin1()).toStdString();
    }
    return object.value(QString::fromLatin1(field)).toString().toStdString();
}

std::string eventOf(const QJsonObject& object) {
    return object.value(QStringLiteral("event")).toString().toStdString();
}

std::vector<QJsonObject> eventsOf(const Outcome& outcome, const char* event) {
    std::vector<QJsonObject> found;
    for (const QJsonObject& object : outcome.events) {
        if (eventOf(object) == event) {
            found.push_back(object);
        }
    }
    return found;
}

// Text for a one-line finding: line ends shown as " | ", cut short.
std::string oneLine(const std::string& text, std::size_t limit = 400) {
    std::string line = text.substr(0, limit);
    while (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    for (auto cut = line.find('\n'); cut != std::string::npos; cut = line.find('\n', cut)) {
        line.replace(cut, 1, " | ");
    }
    return line + (text.size() > limit ? "..." : "");
}

// The status cells of the run's result rows.
std::string resultStatuses(const Outcome& outcome) {
    std::string text;
    for (const QJsonObject& row : eventsOf(outcome, "result")) {
        text += (text.empty() ? "" : ", ") +
                row.value(QStringLiteral("status")).toString().toStdString();
    }
    return text.empty() ? "none" : text;
}

void parseEvents(Outcome& outcome) {
    std::istringstream lines(outcome.out);
    for (std::string line; std::getline(lines, line);) {
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line));
        if (document.isObject()) {
            outcome.events.push_back(document.object());
        } else if (!line.empty()) {
            outcome.unparsed.push_back(line);
        }
    }
}

bool hasSanitizerReport(const std::string& err) {
    for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                             "runtime error:", "SUMMARY: UndefinedBehaviorSanitizer"}) {
        if (err.find(mark) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The variables a child must not inherit from the test's environment.
bool isOwnVariable(std::string_view entry) {
    for (const char* name : {"LD_PRELOAD=", "DUSTRA_FAULT_", "XDG_DATA_HOME=", "DUSTRA_DATA_DIR=",
                             "ASAN_OPTIONS=", "UBSAN_OPTIONS=", "LC_ALL=", "HOME="}) {
        if (entry.starts_with(name)) {
            return true;
        }
    }
    return false;
}

// A sanitizer's options as the test run gave them, with ours after them.
std::string withOptions(const char* name, const char* ours) {
    const char* given = std::getenv(name);
    return std::string(name) + "=" +
           (given != nullptr && given[0] != '\0' ? given + std::string(":") : "") + ours;
}

// One scenario's folders: the data folder (with its journal), and under fs/ the work tree w/
// and the home whose trash the runs use, so that one path filter takes in both.
class Fixture {
public:
    Fixture() {
        tree_.folder("data");
        tree_.folder("fs/w");
        tree_.folder("fs/home");
        tree_.folder("out");
    }
    TempTree& tree() { return tree_; }
    std::string root() const { return tree_.native(); }
    std::string data() const { return tree_.native("data"); }
    std::string work() const { return tree_.native("fs/w"); }
    std::string trash() const { return tree_.native("fs/home/Trash"); }
    std::string journalFolder() const { return tree_.native("data/journal"); }
    std::string match(Place place) const {
        return place == Place::Journal ? journalFolder() : tree_.native("fs") + "/";
    }

    // Runs dustra-cli with arguments (after --data-dir and --json), under fault when given.
    Outcome cli(const std::vector<std::string>& arguments, const std::optional<Fault>& fault) {
        const std::string stem = tree_.native("out/" + std::to_string(++runs_));
        std::vector<std::string> argv = {cliProgram(), "--data-dir", data(), "--json", "--quiet"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const std::vector<std::string> env = environment(fault, stem + ".count");
        Outcome outcome;
        const std::optional<int> status = spawn(argv, env, stem);
        if (!status) {
            return outcome;
        }
        if (WIFSIGNALED(*status)) {
            outcome.signal = WTERMSIG(*status);
        } else if (WIFEXITED(*status)) {
            outcome.status = WEXITSTATUS(*status);
        }
        outcome.out = readFile(stem + ".out");
        outcome.err = readFile(stem + ".err");
        parseEvents(outcome);
        if (fault) {
            std::istringstream count(readFile(stem + ".count"));
            count >> outcome.count;
            std::string word;
            if (count >> word && word == "injected") {
                std::getline(count >> std::ws, outcome.injected);
            }
        }
        return outcome;
    }

private:
    std::vector<std::string> environment(const std::optional<Fault>& fault,
                                         const std::string& countFile) const {
        std::vector<std::string> env;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (!isOwnVariable(*entry)) {
                env.emplace_back(*entry);
            }
        }
        env.push_back("XDG_DATA_HOME=" + tree_.native("fs/home"));
        env.push_back("HOME=" + tree_.native("fs/home"));
        env.push_back("LC_ALL=C.UTF-8");
        env.push_back("QT_QPA_PLATFORM=offscreen");
        // The shim comes before the sanitizer's runtime, which would refuse to start; a
        // sanitizer's own report ends the run with a status of its own, never 0 or 1.
        env.push_back(withOptions("ASAN_OPTIONS", "verify_asan_link_order=0:exitcode=86"));
        env.push_back(withOptions("UBSAN_OPTIONS", "exitcode=87:print_stacktrace=1"));
        if (fault) {
            env.push_back(std::string("LD_PRELOAD=") + DUSTRA_FAULT_SHIM);
            env.push_back("DUSTRA_FAULT_CALL=" + fault->call);
            env.push_back("DUSTRA_FAULT_NTH=" + std::to_string(fault->nth));
            env.push_back("DUSTRA_FAULT_ERRNO=" + std::to_string(fault->error));
            env.push_back("DUSTRA_FAULT_MATCH=" + fault->match);
            env.push_back(std::string("DUSTRA_FAULT_PERSIST=") + (fault->persist ? "1" : "0"));
            env.push_back("DUSTRA_FAULT_COUNT=" + countFile);
        }
        return env;
    }

    // Runs argv with env, its output in stem.out and stem.err; the wait status.
    static std::optional<int> spawn(const std::vector<std::string>& argv,
                                    const std::vector<std::string>& env, const std::string& stem) {
        std::vector<char*> args;
        for (const std::string& argument : argv) {
            args.push_back(const_cast<char*>(argument.c_str()));
        }
        args.push_back(nullptr);
        std::vector<char*> variables;
        for (const std::string& variable : env) {
            variables.push_back(const_cast<char*>(variable.c_str()));
        }
        variables.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (stem + ".out").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (stem + ".err").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        const int error =
            posix_spawn(&pid, args[0], &actions, nullptr, args.data(), variables.data());
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) {
            ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(error);
            return std::nullopt;
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
    }

    TempTree tree_;
    int runs_ = 0;
};

// ---- scenarios ----

void addFolder(settings::SettingsData& image, const std::u16string& path,
               settings::CommandId command) {
    settings::FolderEntry& entry = image.entries[image.entryCount++];
    ASSERT_TRUE(settings::setFieldText(entry.executionPath, path + u"/"));
    entry.head(command)->execute = 1;
}

void setKeyword(settings::KeywordTable& table, std::u16string_view keyword,
                std::u16string_view extension) {
    ASSERT_TRUE(settings::setFieldText(table.slots[1].keyword, keyword));
    ASSERT_TRUE(settings::setFieldText(table.slots[1].extension, extension));
}

// Three copies to go (b and c of a, e of d) among files that stay, one in a subfolder WF does
// not look into.
void prepareDuplicates(Fixture& fixture, settings::SettingsData& image) {
    TempTree& tree = fixture.tree();
    addFolder(image, tree.path("fs/w"), settings::CommandId::WF);
    image.entries[0].wf.useRecycleBin = 1;
    const std::tuple<const char*, const char*, std::time_t> files[] = {
        {"fs/w/a.txt", "same", 1000},   {"fs/w/b.txt", "same", 2000},
        {"fs/w/c.txt", "same", 3000},   {"fs/w/d.txt", "other", 1000},
        {"fs/w/e.txt", "other", 2000},  {"fs/w/f.txt", "alone", 1000},
        {"fs/w/sub/g.txt", "same", 500}};
    for (const auto& [name, content, time] : files) {
        tree.file(name, content);
        tree.setModified(name, time);
    }
}

// Music and pictures into category folders that do not exist yet, among a file that stays and
// one in a subfolder TR does not look into.
void prepareCategories(Fixture& fixture, settings::SettingsData& image) {
    TempTree& tree = fixture.tree();
    addFolder(image, tree.path("fs/w"), settings::CommandId::TR);
    settings::FolderEntry& entry = image.entries[0];
    entry.musicEnabled = 1;
    entry.imageEnabled = 1;
    ASSERT_TRUE(settings::setFieldText(entry.musicDestination, tree.path("fs/w/music") + u"/"));
    ASSERT_TRUE(settings::setFieldText(entry.imageDestination, tree.path("fs/w/images") + u"/"));
    setKeyword(entry.musicKeywords, u"live", u"mp3");
    setKeyword(entry.imageKeywords, u"pic", u"jpg");
    tree.file("fs/w/live_01.mp3", "1");
    tree.file("fs/w/album/live_02.mp3", "2");
    tree.file("fs/w/pic_01.jpg", "3");
    tree.file("fs/w/keep.txt", "stays");
}

// SZ deleting for good every file of at least 1 KByte.
void prepareLargeFiles(Fixture& fixture, settings::SettingsData& image) {
    TempTree& tree = fixture.tree();
    addFolder(image, tree.path("fs/w"), settings::CommandId::SZ);
    image.entries[0].sz.sizeValue = 1;
    image.entries[0].sz.sizeUnit = 1;    // KByte
    image.entries[0].sz.sizeCompare = 2; // at least
    tree.file("fs/w/big1", std::string(2000, '1'));
    tree.file("fs/w/big2", std::string(3000, '2'));
    tree.file("fs/w/big3", std::string(4000, '3'));
    tree.file("fs/w/small", std::string(100, 's'));
}

struct Plan {
    const char* call;
    Place place;
    std::vector<int> errors; // taken in turn, one for each n
    bool persist = false;    // every call from the n-th on fails (a disk that stays full)
};

struct Scenario {
    const char* name;
    const char* code;
    void (*prepare)(Fixture&, settings::SettingsData&);
    bool faultTheUndo; // a clean run, then its undo under the fault
    std::vector<Plan> plans;
};

void prepare(const Scenario& scenario, Fixture& fixture) {
    const auto image = settings::NewSettingsImage();
    scenario.prepare(fixture, *image);
    ASSERT_TRUE(settings::WriteSettingsFile(
        *image, fixture.tree().path("data") + u"/" + std::u16string(settings::kSettingsFileName)));
}

std::vector<std::string> faultedCommand(const Scenario& scenario) {
    return scenario.faultTheUndo ? std::vector<std::string>{"undo"}
                                 : std::vector<std::string>{"run", scenario.code};
}

// ---- the checks ----

// What the checks of one run found, with the run's temporary folder written ROOT, so that the
// same finding of two runs reads the same.
class Findings {
public:
    explicit Findings(std::string root) : root_(std::move(root)) {}
    void add(const std::string& what) { whats_.push_back(withoutRoot(what)); }
    std::string withoutRoot(std::string text) const {
        for (auto at = text.find(root_); at != std::string::npos; at = text.find(root_, at)) {
            text.replace(at, root_.size(), "ROOT");
        }
        return text;
    }
    const std::vector<std::string>& whats() const { return whats_; }

private:
    std::string root_;
    std::vector<std::string> whats_;
};

void checkNoCrash(const Outcome& outcome, const char* which, Findings& findings) {
    if (outcome.signal != 0) {
        findings.add(std::string(which) + " was killed by signal " +
                     std::to_string(outcome.signal) + " (" + strsignal(outcome.signal) + ")");
    } else if (outcome.status != 0 && outcome.status != 1) {
        findings.add(std::string(which) + " ended with status " + std::to_string(outcome.status));
    }
    if (hasSanitizerReport(outcome.err)) {
        findings.add(std::string(which) + " has a sanitizer report: " + oneLine(outcome.err, 800));
    }
    for (const std::string& line : outcome.unparsed) {
        findings.add(std::string(which) + " printed a line that is no JSON object: " + line);
    }
}

bool isBelow(const std::string& path, const std::string& folder) {
    return path.rfind(folder + "/", 0) == 0;
}

// b) each item reported as done is where the report says.
void checkRunEvents(const Fixture& fixture, const Outcome& run, Findings& findings) {
    for (const QJsonObject& event : eventsOf(run, "trash")) {
        const std::string path = nameBytes(event, "path");
        const std::string inTrash = nameBytes(event, "trashPath");
        if (!isBelow(inTrash, fixture.trash() + "/files") || !exists(inTrash)) {
            findings.add("reported trashed, but not in the trash: " + path + " -> " + inTrash);
        }
        if (exists(path)) {
            findings.add("reported trashed, but still in its place: " + path);
        }
    }
    for (const QJsonObject& event : eventsOf(run, "move")) {
        const std::string from = nameBytes(event, "from");
        const std::string to = nameBytes(event, "to");
        if (!exists(to)) {
            findings.add("reported moved, but not at its destination: " + from + " -> " + to);
        }
        if (exists(from)) {
            findings.add("reported moved, but still in its place: " + from);
        }
    }
    for (const QJsonObject& event : eventsOf(run, "delete")) {
        if (exists(nameBytes(event, "path"))) {
            findings.add("reported deleted, but still there: " + nameBytes(event, "path"));
        }
    }
}

void checkUndoEvents(const Outcome& undo, Findings& findings) {
    for (const QJsonObject& event : eventsOf(undo, "restore")) {
        if (!exists(nameBytes(event, "path"))) {
            findings.add("reported restored, but not there: " + nameBytes(event, "path"));
        }
    }
    for (const QJsonObject& event : eventsOf(undo, "moveBack")) {
        if (!exists(nameBytes(event, "to"))) {
            findings.add("reported moved back, but not there: " + nameBytes(event, "to"));
        }
    }
}

// b) nothing left the tree unreported: every file of the original that is gone is named by a
// trash, delete or move event (as itself or as a folder above it).
void checkNothingUnreported(const Fixture& fixture, const Entries& original, const Outcome& run,
                            Findings& findings) {
    std::set<std::string> reported;
    for (const char* event : {"trash", "delete"}) {
        for (const QJsonObject& object : eventsOf(run, event)) {
            reported.insert(nameBytes(object, "path"));
        }
    }
    for (const QJsonObject& object : eventsOf(run, "move")) {
        reported.insert(nameBytes(object, "from"));
    }
    for (const auto& [relative, content] : original) {
        const std::string path = fixture.work() + "/" + relative;
        if (relative.ends_with("/") || exists(path)) {
            continue;
        }
        const bool named = std::any_of(reported.begin(), reported.end(), [&](const std::string& r) {
            return r == path || isBelow(path, r);
        });
        if (!named) {
            findings.add(path + " left the tree, but no event reports it");
        }
    }
}

// No record without its item in files/, and no item without its record.
void checkTrashPairs(const Fixture& fixture, const char* when, Findings& findings) {
    const std::string suffix = ".trashinfo";
    std::set<std::string> files;
    std::set<std::string> records;
    for (const auto& [relative, content] : snapshot(fixture.trash() + "/files")) {
        if (relative.find('/') == std::string::npos || relative.find('/') == relative.size() - 1) {
            files.insert(relative.substr(0, relative.find('/')));
        }
    }
    for (const auto& [relative, content] : snapshot(fixture.trash() + "/info")) {
        if (relative.ends_with(suffix)) {
            records.insert(relative.substr(0, relative.size() - suffix.size()));
        }
    }
    for (const std::string& record : records) {
        if (!files.contains(record)) {
            findings.add(std::string(when) + ": info/" + record + suffix + " without files/" +
                         record);
        }
    }
    for (const std::string& file : files) {
        if (!records.contains(file)) {
            findings.add(std::string(when) + ": files/" + file + " without its record");
        }
    }
}

// The errno's text as dustra-cli gives reasons.
std::string reasonOf(int error) { return std::strerror(error); }

// b) an injected error is not swallowed: the run failed and says why, or the fault changed
// nothing (the outcome is the clean run's).
void checkNotSwallowed(const Fixture& fixture, const Outcome& faulted, int error,
                       const Entries& cleanWork, const Entries& cleanTrash, Findings& findings) {
    if (faulted.status == 0 && !eventsOf(faulted, "failure").empty()) {
        findings.add("status 0, but a failure event was printed");
    }
    if (faulted.injected.empty() || faulted.signal != 0) {
        return;
    }
    if (faulted.status == 1) {
        const auto failures = eventsOf(faulted, "failure");
        const bool named = std::any_of(failures.begin(), failures.end(), [&](const QJsonObject& f) {
            // Undo's reasons say what the error kept from happening, ending with its text.
            return f.value(QStringLiteral("reason"))
                .toString()
                .toStdString()
                .ends_with(reasonOf(error));
        });
        if (!named) {
            findings.add("status 1, but no failure event gives the injected reason \"" +
                         reasonOf(error) + "\" (result rows: " + resultStatuses(faulted) +
                         "; stderr: " + oneLine(faulted.err) + ")");
        }
        return;
    }
    const Entries work = snapshot(fixture.work());
    const Entries trash = snapshot(fixture.trash());
    if (work != cleanWork || trash != cleanTrash) {
        findings.add("the injected error was swallowed: status 0, but the disk is not what a "
                     "clean run leaves (tree: " +
                     differences(cleanWork, work) + "; trash: " + differences(cleanTrash, trash) +
                     ")");
    }
}

// The original tree without what the run deleted for good.
Entries withoutDeleted(Entries original, const Fixture& fixture, const Outcome& run) {
    for (const QJsonObject& event : eventsOf(run, "delete")) {
        const std::string path = nameBytes(event, "path");
        if (!isBelow(path, fixture.work())) {
            continue;
        }
        const std::string relative = path.substr(fixture.work().size() + 1);
        std::erase_if(original, [&](const auto& entry) {
            return entry.first == relative || entry.first.rfind(relative + "/", 0) == 0;
        });
    }
    return original;
}

std::string newestRunState(Fixture& fixture) {
    const Outcome history = fixture.cli({"history"}, std::nullopt);
    const auto runs = eventsOf(history, "run");
    return runs.empty() ? "(no run)"
                        : runs.front().value(QStringLiteral("state")).toString().toStdString();
}

// c) after a clean undo the tree is the original less what went for good, and the trash holds
// nothing; a run undo calls complete is marked undone.
void checkUndoPutsBack(Fixture& fixture, const Entries& original, const Outcome& faulted,
                       bool faultWasTheUndo, Findings& findings) {
    const Outcome undo = fixture.cli({"undo"}, std::nullopt);
    checkNoCrash(undo, "the clean undo", findings);
    checkUndoEvents(undo, findings);
    const Entries expected = withoutDeleted(original, fixture, faulted);
    const Entries work = snapshot(fixture.work());
    if (work != expected) {
        findings.add("after a clean undo (status " + std::to_string(undo.status) +
                     ") the tree is not the original: " + differences(expected, work) +
                     (undo.err.empty() ? "" : " (undo said: " + oneLine(undo.err) + ")"));
    }
    checkTrashPairs(fixture, "after the clean undo", findings);
    const Entries trashFiles = snapshot(fixture.trash() + "/files");
    if (!trashFiles.empty()) {
        findings.add("after the clean undo the trash still holds " + trashFiles.begin()->first +
                     (trashFiles.size() > 1 ? " and more" : ""));
    }
    const bool undoneByAnUndo = undo.status == 0 || (faultWasTheUndo && faulted.status == 0);
    if (undoneByAnUndo) {
        const std::string state = newestRunState(fixture);
        if (state != "undone") {
            findings.add("undo ended with status 0, but history says \"" + state + "\"");
        }
    }
}

// ---- the sweep ----

// What a clean run of a scenario leaves, and how many calls the plan's function made.
struct Reference {
    unsigned long count = 0;
    Entries work;
    Entries trash;
    bool printsItemEvents = false;
    bool changesTheTree = false;
    std::vector<std::string> findings; // of the clean run itself
};

bool printsItemEvents(const Outcome& outcome) {
    for (const char* event : {"trash", "delete", "move", "restore", "moveBack"}) {
        if (!eventsOf(outcome, event).empty()) {
            return true;
        }
    }
    return false;
}

// A build from before the per-item events of `run --json` cannot say what it did: the sweep then
// checks the disk alone, and fails with this message.
void expectItemEvents(const Scenario& scenario, const Reference& reference) {
    if (scenario.faultTheUndo || !reference.changesTheTree || reference.printsItemEvents) {
        return;
    }
    ADD_FAILURE() << cliProgram()
                  << " changed the tree in a real run but printed no trash, delete or move event: "
                     "it is a build from before the per-item events of `run --json` (the new "
                     "core and cli), so what it reports as done cannot be checked; the sweep "
                     "goes on by the disk alone";
}

// The n to try: every one up to the limit, else the limit's number spread evenly over 1..count.
std::vector<unsigned long> pointsOf(unsigned long count) {
    const std::size_t limit = pointsPerCall();
    std::vector<unsigned long> points;
    if (count <= limit) {
        for (unsigned long n = 1; n <= count; ++n) {
            points.push_back(n);
        }
        return points;
    }
    for (std::size_t i = 0; i < limit; ++i) {
        points.push_back(1 + static_cast<unsigned long>(i * (count - 1) / (limit - 1)));
    }
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}

std::string pointName(const Scenario& scenario, const Fault& fault, Place place) {
    const std::string head = std::string(scenario.name) + " / ";
    if (fault.nth == 0) {
        return head + "no fault";
    }
    return head + fault.call + " " + placeName(place) + ", n=" + std::to_string(fault.nth) + ", " +
           errnoName(fault.error) + (fault.persist ? " from then on" : "");
}

struct PointResult {
    Outcome faulted;
    Entries original;      // the tree before
    Entries workAfterRun;  // ... and right after the faulted run
    Entries trashAfterRun; // the trash then
    std::string journalFolder;
    std::string point;                 // the scenario, the fault and the call it failed
    std::vector<std::string> findings; // what the checks found
};

// One run of a fresh copy of the scenario under fault, and every check; with fault.nth 0 the
// clean run that the faulted ones are held against (reference null).
PointResult runPoint(const Scenario& scenario, Place place, Fault fault,
                     const Reference* reference) {
    Fixture fixture;
    prepare(scenario, fixture);
    PointResult result;
    result.original = snapshot(fixture.work());
    fault.match = fixture.match(place);
    Findings findings(fixture.root());
    if (scenario.faultTheUndo) {
        const Outcome run = fixture.cli({"run", scenario.code}, std::nullopt);
        if (run.status != 0) {
            findings.add("the clean run before the undo failed: " + oneLine(run.err));
        }
    }
    result.faulted = fixture.cli(faultedCommand(scenario), fault);
    result.workAfterRun = snapshot(fixture.work());
    result.trashAfterRun = snapshot(fixture.trash());
    result.journalFolder = fixture.journalFolder();
    const Outcome& faulted = result.faulted;
    result.point =
        pointName(scenario, fault, place) +
        (faulted.injected.empty() ? std::string()
                                  : " [failed: " + findings.withoutRoot(faulted.injected) + "]");
    checkNoCrash(faulted, reference != nullptr ? "the faulted run" : "the run", findings);
    if (reference == nullptr && faulted.status != 0) {
        findings.add("ended with status " + std::to_string(faulted.status) + ": " +
                     oneLine(faulted.err));
    }
    if (scenario.faultTheUndo) {
        checkUndoEvents(faulted, findings);
    } else {
        checkRunEvents(fixture, faulted, findings);
        if (printsItemEvents(faulted) || (reference != nullptr && reference->printsItemEvents)) {
            checkNothingUnreported(fixture, result.original, faulted, findings);
        }
    }
    if (reference != nullptr) {
        checkNotSwallowed(fixture, faulted, fault.error, reference->work, reference->trash,
                          findings);
    }
    // A faulted undo may have to leave a record whose removal failed (and says so); the clean
    // undo after it must leave none.
    if (!scenario.faultTheUndo || faulted.status == 0) {
        checkTrashPairs(fixture, reference != nullptr ? "after the faulted run" : "after the run",
                        findings);
    }
    checkUndoPutsBack(fixture, result.original, faulted, scenario.faultTheUndo, findings);
    result.findings = findings.whats();
    return result;
}

// The clean run of the scenario with the plan's calls counted.
Reference cleanReference(const Scenario& scenario, const Plan& plan) {
    const PointResult clean =
        runPoint(scenario, plan.place, Fault{plan.call, 0, EIO, {}, false}, nullptr);
    Reference reference{clean.faulted.count,
                        clean.workAfterRun,
                        clean.trashAfterRun,
                        printsItemEvents(clean.faulted),
                        clean.workAfterRun != clean.original,
                        clean.findings};
    return reference;
}

std::string listed(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += "  " + line + "\n";
    }
    return text;
}

// Runs job(0) ... job(count - 1) on a few threads: each point has a tree of its own.
void runInParallel(std::size_t count, const std::function<void(std::size_t)>& job) {
    constexpr unsigned kMaxWorkers = 4;
    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1U, kMaxWorkers);
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < workers; ++i) {
        threads.emplace_back([&] {
            for (std::size_t index = next++; index < count; index = next++) {
                job(index);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

struct Point {
    const Plan* plan;
    const Reference* reference;
    Fault fault;
};

void sweep(const Scenario& scenario) {
    const auto started = std::chrono::steady_clock::now();
    std::vector<Reference> references(scenario.plans.size());
    runInParallel(scenario.plans.size(), [&](std::size_t i) {
        references[i] = cleanReference(scenario, scenario.plans[i]);
    });
    expectItemEvents(scenario, references.front());
    // Every clean run is the same run, only counting another call: its findings once, and
    // not again for each faulted run that has them too.
    const std::vector<std::string>& clean = references.front().findings;
    const std::set<std::string> withoutFault(clean.begin(), clean.end());
    std::vector<std::string> violations;
    for (const std::string& what : clean) {
        violations.push_back(std::string(scenario.name) + " / no fault: " + what);
    }
    std::vector<Point> points;
    for (std::size_t p = 0; p < scenario.plans.size(); ++p) {
        const Plan& plan = scenario.plans[p];
        const std::vector<unsigned long> ns = pointsOf(references[p].count);
        std::cout << "[ sweep    ] " << scenario.name << " / " << plan.call << " "
                  << placeName(plan.place) << (plan.persist ? " from n on" : "") << ": "
                  << references[p].count << " calls, trying " << ns.size() << "\n";
        for (std::size_t i = 0; i < ns.size(); ++i) {
            const int error = plan.errors[i % plan.errors.size()];
            points.push_back(
                {&plan, &references[p], Fault{plan.call, ns[i], error, {}, plan.persist}});
        }
    }
    std::vector<PointResult> results(points.size());
    runInParallel(points.size(), [&](std::size_t i) {
        results[i] =
            runPoint(scenario, points[i].plan->place, points[i].fault, points[i].reference);
    });
    std::size_t injected = 0;
    std::size_t repeated = 0;
    for (const PointResult& result : results) {
        injected += result.faulted.injected.empty() ? 0 : 1;
        for (const std::string& what : result.findings) {
            if (withoutFault.contains(what)) {
                ++repeated;
            } else {
                violations.push_back(result.point + ": " + what);
            }
        }
    }
    EXPECT_GT(injected, 0U) << "no faulted run of " << scenario.name
                            << " had a call failed: the shim " << DUSTRA_FAULT_SHIM
                            << " does not reach " << cliProgram();
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started);
    std::cout << "[ sweep    ] " << scenario.name << ": " << points.size() << " faulted runs ("
              << injected << " with a call failed) in " << seconds.count() << " s, "
              << violations.size() << " violations (and " << repeated
              << " findings of faulted runs that the clean run has too)\n";
    EXPECT_TRUE(violations.empty())
        << violations.size() << " invariant violations in " << scenario.name << ":\n"
        << listed(violations);
}

const std::vector<int> kWriteErrors = {ENOSPC, EIO};
const std::vector<int> kOpenErrors = {EACCES, EIO, ENOSPC};
const std::vector<int> kChangeErrors = {EROFS, ENOSPC, EIO, EACCES};

const Scenario kTrashDuplicates = {
    "WF into the trash",
    "WF",
    prepareDuplicates,
    false,
    {
        {"write", Place::Journal, kWriteErrors},
        {"write", Place::Journal, {ENOSPC}, true},
        {"fsync", Place::Journal, {EIO, ENOSPC}},
        {"fdatasync", Place::Journal, {EIO}},
        {"write", Place::Disk, kWriteErrors},
        {"fsync", Place::Disk, {EIO}},
        {"openat", Place::Disk, kOpenErrors},
        {"openat2", Place::Disk, kOpenErrors},
        {"mkdirat", Place::Disk, kChangeErrors},
        {"renameat2", Place::Disk, kChangeErrors},
        {"unlinkat", Place::Disk, kChangeErrors},
        {"linkat", Place::Disk, kChangeErrors},
    },
};

const Scenario kMoveIntoCategories = {
    "TR into category folders",
    "TR",
    prepareCategories,
    false,
    {
        {"renameat2", Place::Disk, kChangeErrors},
        {"mkdirat", Place::Disk, kChangeErrors},
        {"unlinkat", Place::Disk, kChangeErrors},
        {"write", Place::Journal, kWriteErrors},
        {"write", Place::Journal, {ENOSPC}, true},
    },
};

const Scenario kDeleteForGood = {
    "SZ deleting for good",
    "SZ",
    prepareLargeFiles,
    false,
    {
        {"unlinkat", Place::Disk, kChangeErrors},
        {"openat2", Place::Disk, kOpenErrors},
        {"write", Place::Journal, kWriteErrors},
        {"write", Place::Journal, {ENOSPC}, true},
        {"fsync", Place::Journal, {EIO}},
    },
};

const Scenario kUndoTrashRun = {
    "undo of a WF trash run",
    "WF",
    prepareDuplicates,
    true,
    {
        {"renameat2", Place::Disk, kChangeErrors},
        {"openat", Place::Disk, kOpenErrors},
        {"openat2", Place::Disk, kOpenErrors},
        {"unlinkat", Place::Disk, kChangeErrors},
        {"write", Place::Journal, kWriteErrors},
        {"write", Place::Journal, {ENOSPC}, true},
    },
};

TEST(FaultSweep, TrashingDuplicates) { sweep(kTrashDuplicates); }

TEST(FaultSweep, MovingIntoCategoryFolders) { sweep(kMoveIntoCategories); }

TEST(FaultSweep, DeletingForGood) { sweep(kDeleteForGood); }

TEST(FaultSweep, UndoingATrashRun) { sweep(kUndoTrashRun); }

// A journal that cannot take its first line: nothing is trashed, the run fails and names the
// journal; the same when the disk stays full.
TEST(FaultSweep, AJournalThatCannotBeStartedStopsTheRun) {
    const Reference reference = cleanReference(kTrashDuplicates, {"write", Place::Journal, {}});
    for (const bool persist : {false, true}) {
        const Fault fault{"write", 1, ENOSPC, {}, persist};
        const std::string name = pointName(kTrashDuplicates, fault, Place::Journal);
        const PointResult result = runPoint(kTrashDuplicates, Place::Journal, fault, &reference);
        EXPECT_TRUE(result.findings.empty()) << result.point << ":\n" << listed(result.findings);
        EXPECT_EQ(result.faulted.status, 1) << name << ": " << result.faulted.err;
        EXPECT_EQ(result.workAfterRun, result.original)
            << name << ": the tree changed: " << differences(result.original, result.workAfterRun);
        const auto inTrash = std::count_if(result.trashAfterRun.begin(), result.trashAfterRun.end(),
                                           [](const auto& e) { return !e.first.ends_with("/"); });
        EXPECT_EQ(inTrash, 0) << name << ": the trash holds "
                              << differences({}, result.trashAfterRun);
        EXPECT_TRUE(eventsOf(result.faulted, "trash").empty())
            << name << ": " << result.faulted.out;
        EXPECT_NE(result.faulted.err.find(result.journalFolder), std::string::npos)
            << name << ": stderr does not name the journal: " << result.faulted.err;
    }
}

} // namespace
