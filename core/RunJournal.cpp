// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/RunJournal.h"

#include "platform/DataDirectory.h"
#include "platform/EventLog.h"
#include "platform/FileDescriptor.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace core {
namespace {

// Both headers must keep the same length, 16 characters: parseJournal strips the first line by the
// size of this one, whichever of the two it found.
constexpr std::string_view kHeader = "dustra-journal 2";
constexpr std::string_view kOldHeader = "dustra-journal 1";
constexpr std::string_view kSuffix = ".journal";
// Marks a journal whose writer finished without an error. endsInOrder reads it, with the line feed
// before it, into a buffer of 8 bytes; it takes 5 of them now.
constexpr std::string_view kEndLine = "end\n";
// A journal is a line or two per item; far larger is no journal of ours.
constexpr std::size_t kMaxJournalBytes = std::size_t{256} << 20;

std::string decimal(std::uint64_t value) { return std::to_string(value); }

// Three fields, such as "f 2049 131": the type's letter, the device and the inode.
// JournalReader::identity reads them back and accepts only the letters f, d, l and o.
std::string identityText(const ItemIdentity& identity) {
    return std::string(1, static_cast<char>(identity.type)) + " " + decimal(identity.device) + " " +
           decimal(identity.inode);
}

std::string pathField(const std::string& path) {
    return path.empty() ? std::string("-") : platform::percentEncoded(path);
}

// The intent lines without their number, which follows the kind.
std::string trashLine(const std::string& path, const ItemIdentity& item,
                      const platform::TrashEntry& to) {
    // Paths are encoded because the reader splits lines at line feeds and fields at spaces. With
    // the number added the line has eight fields, which readIntent checks exactly.
    return "trash " + platform::percentEncoded(path) + " " + identityText(item) + " " +
           platform::percentEncoded(to.folder) + " " + platform::percentEncoded(to.name);
}

std::string deleteLine(const std::string& path, const ItemIdentity& item) {
    return "delete " + platform::percentEncoded(path) + " " + identityText(item);
}

std::string moveLine(const std::string& from, const std::string& to, const ItemIdentity& item) {
    return "move " + platform::percentEncoded(from) + " " + platform::percentEncoded(to) + " " +
           identityText(item);
}

// The run's id: its start in universal time and the process, so that ids sort by time.
std::string idOf(std::time_t started, int attempt) {
    std::tm parts{};
    gmtime_r(&started, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
    std::string id = std::string(text) + "-" + decimal(static_cast<std::uint64_t>(::getpid()));
    // A second journal of the same second and process gets "-1" at the end, the next "-2";
    // ensureOpen counts the attempts up.
    return attempt == 0 ? id : id + "-" + decimal(static_cast<std::uint64_t>(attempt));
}

// The start a journal's name gives (see idOf); nothing for a name of another form.
std::optional<std::time_t> startOfId(const std::string& name) {
    std::tm parts{};
    // Only the date and time at the front are read. The process number and an attempt suffix
    // behind them are ignored, so every form idOf makes is accepted.
    if (std::sscanf(name.c_str(), "%4d%2d%2d-%2d%2d%2d", &parts.tm_year, &parts.tm_mon,
                    &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec) != 6) {
        return std::nullopt;
    }
    // std::tm counts years from 1900 and months from 0. timegm then reads the parts as universal
    // time, the counterpart of gmtime_r in idOf; mktime would shift the start by the local zone.
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    return timegm(&parts);
}

// The journal folder, never through a link at its last step; created (0700) when missing
// and create is set.
platform::FileDescriptor openJournalFolder(const std::string& folder, bool create) {
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    platform::FileDescriptor fd(::open(folder.c_str(), kFlags));
    if (!fd.isOpen() && errno == ENOENT && create) {
        // EEXIST is no failure: another process may have made the folder since the first open. The
        // second open still refuses a link put there meanwhile.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            return fd;
        }
        fd = platform::FileDescriptor(::open(folder.c_str(), kFlags));
    }
    return fd;
}

// The bytes of a journal inside the open folder, never through a link; false when it is no
// regular file or too large.
bool readJournalAt(int folderFd, const std::string& name, std::string& bytes) {
    return platform::readRegularFileAt(folderFd, name, bytes, kMaxJournalBytes, true) == 0;
}

// Whether the file's last line says its writer closed it in order.
bool endsInOrder(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || status.st_size < static_cast<off_t>(kEndLine.size() + 1)) {
        return false;
    }
    char tail[8] = {};
    const auto length = static_cast<ssize_t>(kEndLine.size() + 1);
    // The last five bytes must be "\nend\n". The line feed in front makes sure that "end" is a
    // whole line and not the tail of a longer one. A journal that was reopened and has lines after
    // its end line does not match.
    return ::pread(fd, tail, static_cast<std::size_t>(length), status.st_size - length) == length &&
           std::string_view(tail, static_cast<std::size_t>(length)) == "\n" + std::string(kEndLine);
}

} // namespace

std::optional<std::string> JournalFolder() {
    const auto data =
        platform::DataPath(u"", static_cast<int>(platform::DataPathMode::DataDirectory));
    if (!data) {
        return std::nullopt;
    }
    const auto native = platform::toNativeName(*data);
    // The name is joined without a separator, so the data path has to end with one.
    return native ? std::optional<std::string>(*native + "journal") : std::nullopt;
}

// ---- writing

RunJournal::RunJournal(std::string folder, std::string commands, std::time_t started)
    : folder_(std::move(folder)), commands_(std::move(commands)), started_(started) {}

// Hands back a journal in every case; a failure is kept in error_, and later writes then return
// false. When the lock is refused the descriptor stays open, but the destructor adds no end line
// to the other writer's journal because error_ is set.
RunJournal RunJournal::appendingTo(const std::string& path) {
    RunJournal journal;
    journal.appending_ = true;
    journal.path_ = path;
    journal.fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (journal.fd_ < 0) {
        journal.fail(errno);
        return journal;
    }
    // One writer at a time: a run still writing its journal is not undone under it.
    if (::flock(journal.fd_, LOCK_EX | LOCK_NB) != 0) {
        // EBUSY lets a caller tell a journal that is still being written from one that cannot be
        // opened or locked.
        journal.fail(errno == EWOULDBLOCK ? EBUSY : errno);
        return journal;
    }
    // A killed writer may have left its last line cut: the next line starts on a line of its own.
    struct stat status {};
    char last = '\n';
    if (::fstat(journal.fd_, &status) == 0 && status.st_size > 0 &&
        ::pread(journal.fd_, &last, 1, status.st_size - 1) == 1 && last != '\n') {
        journal.pending_ = "\n";
    }
    return journal;
}

RunJournal::RunJournal(RunJournal&& other) noexcept
    : folder_(std::move(other.folder_)), commands_(std::move(other.commands_)),
      started_(other.started_), path_(std::move(other.path_)), fd_(other.fd_), error_(other.error_),
      appending_(other.appending_), pendingTask_(std::move(other.pendingTask_)),
      pending_(std::move(other.pending_)), planned_(std::move(other.planned_)), next_(other.next_) {
    // The descriptor carries the lock and the duty to write the end line. Without this the
    // moved-from object's destructor would close the journal, and end it, while the new owner
    // still writes.
    other.fd_ = -1;
}

RunJournal::~RunJournal() {
    // A run that wrote no line never created a file, so there is nothing to close.
    if (fd_ < 0) {
        return;
    }
    planned_.clear(); // never written: no action of theirs was taken
    // writeNow puts the waiting completions ahead of the end line. After an error the line is left
    // out, so that TidyAfterKilledRuns treats the journal like that of a killed run. Closing the
    // descriptor afterwards releases the lock.
    if (error_ == 0) {
        [[maybe_unused]] const bool written = writeNow(std::string(kEndLine));
    }
    ::fdatasync(fd_);
    ::close(fd_);
}

// The first error is kept and logged once; later ones usually follow from it. error_ never goes
// back to 0, so the journal stays unusable. An error of 0 is replaced by EIO, since 0 would mean
// that nothing failed.
void RunJournal::fail(int error) {
    if (error_ != 0) {
        return;
    }
    error_ = error != 0 ? error : EIO;
    DUSTRA_EVENT_LOG(platform::kEventError, error_, 0, platform::fromNativeName(path_));
}

bool RunJournal::ensureOpen() {
    // Once the journal has failed, no new file is tried: actions recorded in a second file would
    // be cut off from the first.
    if (fd_ >= 0 || error_ != 0) {
        return fd_ >= 0 && error_ == 0;
    }
    const platform::FileDescriptor folder = openJournalFolder(folder_, true);
    if (!folder.isOpen()) {
        // No journal name exists yet, so the event-log entry names the folder.
        path_ = folder_;
        fail(errno);
        return false;
    }
    // O_EXCL makes sure that an existing journal is never written into. Only a name already taken
    // leads to another attempt; any other error would come back for each name and ends the loop.
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        const std::string name = idOf(started_, attempt) + std::string(kSuffix);
        fd_ = ::openat(folder.get(), name.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
        path_ = folder_ + "/" + name;
        if (fd_ < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd_ < 0) {
        fail(errno);
        return false;
    }
    // Held while the run writes: the tidying after killed runs passes a live journal over.
    ::flock(fd_, LOCK_EX);
    // The header and the run line go in front of what is already waiting and reach the file
    // together with the first line. commands_ must be one word: readRun wants exactly three
    // fields, so an empty text or one with a space makes the run line damaged.
    pending_ = std::string(kHeader) + "\nrun " + decimal(static_cast<std::uint64_t>(started_)) +
               " " + commands_ + "\n" + pending_;
    return true;
}

// The order of the parts is a rule of the format. Completions belong to actions already written;
// the task line must stand before its intents, because the reader binds an intent to the latest
// task; plans come before the line that was decided after them. Nothing is synced here: the bytes
// survive a killed process, while only the destructor and markUndone force them to the disk.
bool RunJournal::writeNow(const std::string& line) {
    if (!ensureOpen()) {
        return false;
    }
    std::string bytes = std::move(pending_);
    // A moved-from string has no promised content, so it is emptied explicitly before new
    // completions are added to it.
    pending_.clear();
    // The task line goes out with the first write after beginTask, so a task that takes no action
    // leaves no line.
    if (!pendingTask_.empty()) {
        bytes += pendingTask_;
        pendingTask_.clear();
    }
    bytes += planned_;
    planned_.clear();
    bytes += line;
    if (const int error = platform::writeAll(fd_, bytes); error != 0) {
        fail(error);
        return false;
    }
    return true;
}

// Puts the number behind the kind: "delete /a/b f 1 2" as action 7 becomes "delete 7 /a/b f 1 2".
// The line needs a space, as substr throws when find met none. A number is used up even when its
// plan is dropped later; gaps do no harm, since the reader finds actions by number and not by
// position.
ActionNumber RunJournal::plan(const std::string& line) {
    const ActionNumber number = next_++;
    const std::size_t space = line.find(' ');
    planned_ += std::string_view(line).substr(0, space);
    planned_ += ' ';
    planned_ += decimal(number);
    planned_ += std::string_view(line).substr(space);
    planned_ += '\n';
    return number;
}

// Planned actions may be taken only after this returned true, else a killed run could leave
// changes that no line tells of. Planning many and writing once saves a write for each item.
bool RunJournal::writePlanned() {
    if (planned_.empty()) {
        return error_ == 0; // nothing to put ahead of an action
    }
    return writeNow(std::string());
}

std::optional<ActionNumber> RunJournal::intent(const std::string& line) {
    // Earlier plans not yet written go with it: they were decided before it.
    const ActionNumber number = plan(line);
    // Without a number the caller has no line on record and must not act.
    if (!writePlanned()) {
        return std::nullopt;
    }
    return number;
}

// The number is given out at once, but the line stays in memory until writePlanned or another
// write takes it along. beginTask and endTask throw away plans that were not written.
ActionNumber RunJournal::planTrash(const std::string& path, const ItemIdentity& item,
                                   const platform::TrashEntry& to) {
    return plan(trashLine(path, item, to));
}

ActionNumber RunJournal::planDelete(const std::string& path, const ItemIdentity& item) {
    return plan(deleteLine(path, item));
}

ActionNumber RunJournal::planMove(const std::string& from, const std::string& to,
                                  const ItemIdentity& item) {
    return plan(moveLine(from, to, item));
}

void RunJournal::beginTask(const JournalTask& task) {
    planned_.clear(); // never written: no action of theirs was taken
    // The folder and the spare path always take fields 1 and 2, so a task without a spare path
    // reads "task /a - /b". Destinations follow from field 3 on; their positions mean nothing, so
    // empty ones are left out.
    std::string line = "task " + pathField(task.folder) + " " + pathField(task.spare);
    for (const std::string& destination : task.destinations) {
        if (!destination.empty()) {
            line += " " + platform::percentEncoded(destination);
        }
    }
    // Replaces the line of an earlier task that never wrote anything.
    pendingTask_ = line + "\n";
}

void RunJournal::endTask() {
    // Cleared before the write below, which would otherwise put down the line of a task that took
    // no action.
    pendingTask_.clear();
    planned_.clear(); // never written: no action of theirs was taken
    // Completions are not left waiting through the next task, however long it takes to its first
    // write. A failure needs no handling here, as error_ keeps it.
    if (!pending_.empty() && fd_ >= 0 && error_ == 0) {
        [[maybe_unused]] const bool written = writeNow(std::string());
    }
}

std::optional<ActionNumber> RunJournal::willTrash(const std::string& path, const ItemIdentity& item,
                                                  const platform::TrashEntry& to) {
    return intent(trashLine(path, item, to));
}

// Keeps the number, which is why it does not go through plan. The reader lets the second line
// replace the trash entry of the first, provided the path is the same and no completion came
// between.
bool RunJournal::replanTrash(ActionNumber action, const std::string& path, const ItemIdentity& item,
                             const platform::TrashEntry& to) {
    return writeNow("trash " + decimal(action) + " " + platform::percentEncoded(path) + " " +
                    identityText(item) + " " + platform::percentEncoded(to.folder) + " " +
                    platform::percentEncoded(to.name) + "\n");
}

std::optional<ActionNumber> RunJournal::willDelete(const std::string& path,
                                                   const ItemIdentity& item) {
    return intent(deleteLine(path, item));
}

std::optional<ActionNumber> RunJournal::willMove(const std::string& from, const std::string& to,
                                                 const ItemIdentity& item) {
    return intent(moveLine(from, to, item));
}

// Written at once and not held back like done, so the copy's identity is on record before the
// caller goes on. The reader accepts the line only for a move.
bool RunJournal::copied(ActionNumber action, const ItemIdentity& copy) {
    return writeNow("copied " + decimal(action) + " " + identityText(copy) + "\n");
}

// The folder does not exist yet, so the line has no identity; a done line with one can supply it.
std::optional<ActionNumber> RunJournal::willMakeFolder(const std::string& path) {
    return intent("mkdir " + platform::percentEncoded(path));
}

std::optional<ActionNumber> RunJournal::willChangeAttributes(const std::string& path,
                                                             const ItemIdentity& item,
                                                             std::uint32_t mode,
                                                             std::uint32_t dosFlags) {
    // The mode is written in decimal: 0644 stands as 420. The reader refuses a mode above 07777,
    // which is 4095, and flags above 65535.
    return intent("attr " + platform::percentEncoded(path) + " " + identityText(item) + " " +
                  decimal(mode) + " " + decimal(dosFlags));
}

// Written before the item is touched, as for the action itself. An "undo" without its "back"
// therefore shows an undo that was cut short.
bool RunJournal::willUndo(ActionNumber action) {
    return writeNow("undo " + decimal(action) + "\n");
}

bool RunJournal::willMakeFolderFor(ActionNumber action, const std::string& path) {
    return writeNow("umkdir " + decimal(action) + " " + platform::percentEncoded(path) + "\n");
}

// Only kept in memory and sent with the next write, which saves a write for each item. When the
// process is killed first, the action reads as intended although it happened; stillInTrash and
// TidyAfterKilledRuns exist for that case.
void RunJournal::done(ActionNumber action) { pending_ += "done " + decimal(action) + "\n"; }

// The reader stores this identity as movedAs for a move, and in place of the decided one for other
// kinds.
void RunJournal::done(ActionNumber action, const ItemIdentity& now) {
    pending_ += "done " + decimal(action) + " " + identityText(now) + "\n";
}

void RunJournal::failed(ActionNumber action, int error) {
    // A negative error is written as 0. Cast to unsigned, -1 would be a number of 20 digits, which
    // numberOf refuses, and the whole line would be lost as damaged.
    pending_ += "failed " + decimal(action) + " " +
                decimal(static_cast<std::uint64_t>(error < 0 ? 0 : error)) + "\n";
}

void RunJournal::back(ActionNumber action) { pending_ += "back " + decimal(action) + "\n"; }

bool RunJournal::markUndone(std::time_t now) {
    // The line is forced to the disk because canUndo relies on it: lost in a power failure, it
    // would let the same run be offered for undoing again.
    return writeNow("undone " + decimal(static_cast<std::uint64_t>(now)) + "\n") &&
           ::fdatasync(fd_) == 0;
}

// ---- reading

namespace {

// Two spaces in a row give an empty field between them, so the field counts and checks notice it;
// a single space at the end adds no field. The results are views into the line and last only as
// long as its bytes.
std::vector<std::string_view> fieldsOf(std::string_view line) {
    std::vector<std::string_view> fields;
    while (!line.empty()) {
        const std::size_t space = line.find(' ');
        fields.push_back(line.substr(0, space));
        line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    }
    return fields;
}

std::optional<std::uint64_t> numberOf(std::string_view text) {
    // The largest number of 19 digits, 9999999999999999999, still fits 64 bits, so stoull cannot
    // throw. The digit test keeps out the signs and blanks that stoull would accept.
    if (text.empty() || text.size() > 19 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return std::stoull(std::string(text));
}

// An absolute path with no empty, "." or ".." step and no NUL: the only paths a journal holds.
bool isCleanAbsolutePath(std::string_view path) {
    // The size test refuses "/" itself, which has no step.
    if (path.size() < 2 || path.front() != '/' || path.find('\0') != std::string_view::npos) {
        return false;
    }
    // Each round checks one step. "/a/" fails in its second round, where the step after the last
    // slash is empty, and "/a//b" fails at the empty step in the middle.
    for (std::string_view rest = path.substr(1);;) {
        const std::size_t slash = rest.find('/');
        const std::string_view step = rest.substr(0, slash);
        if (step.empty() || step == "." || step == "..") {
            return false;
        }
        if (slash == std::string_view::npos) {
            return true;
        }
        rest = rest.substr(slash + 1);
    }
}

bool isPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// Reads one journal's lines into a run, strictly: every field as its line kind says, every path
// clean and bound to its task's folders, every completion to an action it names. A line that is
// not so is named in run.damaged and skipped.
class JournalReader {
public:
    explicit JournalReader(JournalRun& run) : run_(run) {}

    void line(std::size_t number, std::string_view text) {
        fields_ = fieldsOf(text);
        // The reasons are string literals, so they can be kept in run.damaged without a copy of
        // the line.
        if (const char* reason = read()) {
            run_.damaged.push_back({number, reason});
        }
    }

private:
    // Nothing when the line was read, else why not.
    const char* read() {
        if (fields_.empty()) {
            return "an empty line";
        }
        const std::string_view kind = fields_[0];
        if (kind == "run") {
            return readRun();
        }
        if (kind == "task") {
            return readTask();
        }
        if (kind == "end") {
            run_.ended = true;
            return nullptr;
        }
        // An undo appends to a journal that was already closed. Taking the mark back here keeps
        // ended from staying true while the lines after the end line have no end line of their
        // own.
        run_.ended = false;
        if (kind == "undone") {
            // The comma expression sets the flag and yields nullptr, the sign that the line was
            // read.
            return fields_.size() == 2 && numberOf(fields_[1]) ? (run_.undone = true, nullptr)
                                                               : "a damaged undone line";
        }
        if (run_.version == 1) {
            return readOldLine(kind);
        }
        if (kind == "trash" || kind == "delete" || kind == "move" || kind == "mkdir" ||
            kind == "attr") {
            return readIntent(kind);
        }
        return readCompletion(kind);
    }

    const char* readRun() {
        if (fields_.size() != 3 || !numberOf(fields_[1])) {
            return "a damaged run line";
        }
        run_.started = static_cast<std::time_t>(*numberOf(fields_[1]));
        run_.commands = std::string(fields_[2]);
        return nullptr;
    }

    // An index past the end gives nothing, so callers may ask for a field before they compare the
    // field count. The check runs on the decoded text, so an encoded ".." step is refused as well.
    std::optional<std::string> path(std::size_t i) const {
        if (i >= fields_.size()) {
            return std::nullopt;
        }
        auto decoded = platform::percentDecoded(fields_[i]);
        if (!decoded || !isCleanAbsolutePath(*decoded)) {
            return std::nullopt;
        }
        return decoded;
    }

    // Takes three fields from i on, so whatever follows an identity starts at i + 3. The cast
    // relies on the enumerators having these letters as their values, as identityText does when it
    // writes them.
    std::optional<ItemIdentity> identity(std::size_t i) const {
        if (i + 2 >= fields_.size() || fields_[i].size() != 1) {
            return std::nullopt;
        }
        const char type = fields_[i][0];
        const auto device = numberOf(fields_[i + 1]);
        const auto inode = numberOf(fields_[i + 2]);
        if ((type != 'f' && type != 'd' && type != 'l' && type != 'o') || !device || !inode) {
            return std::nullopt;
        }
        return ItemIdentity{static_cast<ItemIdentity::Type>(type), *device, *inode};
    }

    const char* readTask() {
        // A version 2 writer always gives the spare path, if only as "-"; in version 1 the field
        // may be absent.
        if (fields_.size() < 2 || (run_.version == 2 && fields_.size() < 3)) {
            return "a damaged task line";
        }
        JournalTask task;
        const auto folder = path(1);
        if (!folder) {
            return "a task line whose folder is not a clean absolute path";
        }
        task.folder = *folder;
        // The spare path then stays empty, and LiesBeneath finds nothing beneath an empty folder,
        // so it permits no source.
        if (fields_.size() >= 3 && fields_[2] != "-") {
            const auto spare = path(2);
            if (!spare) {
                return "a task line whose spare path is not a clean absolute path";
            }
            task.spare = *spare;
        }
        for (std::size_t i = 3; i < fields_.size(); ++i) {
            const auto destination = path(i);
            if (!destination) {
                return "a task line whose destination is not a clean absolute path";
            }
            task.destinations.push_back(*destination);
        }
        run_.tasks.push_back(std::move(task));
        return nullptr;
    }

    const JournalTask* currentTask() const {
        // The pointer holds only until the next task is added, so it is fetched anew for each
        // line.
        return run_.tasks.empty() ? nullptr : &run_.tasks.back();
    }

    // Where an item a task takes from may lie: beneath its folder or its spare path.
    static bool isSourceOf(const JournalTask& task, const std::string& path) {
        return LiesBeneath(task.folder, path) || LiesBeneath(task.spare, path);
    }
    // Where a task may put an item: beneath a destination folder or its own folder.
    static bool isDestinationOf(const JournalTask& task, const std::string& path) {
        return LiesBeneath(task.folder, path) ||
               std::any_of(task.destinations.begin(), task.destinations.end(),
                           [&](const std::string& d) { return LiesBeneath(d, path); });
    }

    // A destination folder itself, or a folder on its way, made from the setting's path.
    static bool isDestinationFolderOf(const JournalTask& task, const std::string& path) {
        // The second test runs the other way round from isDestinationOf: for the destination
        // /d/x/y, making /d/x is accepted because the destination lies beneath it.
        return std::any_of(task.destinations.begin(), task.destinations.end(),
                           [&](const std::string& d) { return d == path || LiesBeneath(path, d); });
    }

    const char* readIntent(std::string_view kind) {
        const JournalTask* task = currentTask();
        const auto number = fields_.size() > 1 ? numberOf(fields_[1]) : std::nullopt;
        if (task == nullptr || !number) {
            return "an action line without its task or number";
        }
        JournalAction action;
        action.number = *number;
        action.task = run_.tasks.size() - 1;
        const auto item = path(2);
        if (!item) {
            return "an action line whose path is not a clean absolute path";
        }
        action.path = *item;
        if (kind == "trash") {
            // The identity fills fields 3 to 5, which puts the trash folder at 6 and the name at
            // 7, eight fields in all.
            const auto decided = identity(3);
            const auto folder = path(6);
            // The name is checked as decoded: "%2F" is a slash once decoded.
            const auto name =
                fields_.size() == 8 ? platform::percentDecoded(fields_[7]) : std::nullopt;
            if (fields_.size() != 8 || !decided || !folder || !name || !isPlainName(*name)) {
                return "a damaged trash line";
            }
            action.kind = JournalAction::Kind::Trash;
            action.identity = *decided;
            action.trash = {*folder, *name};
        } else if (kind == "delete") {
            const auto decided = identity(3);
            if (fields_.size() != 6 || !decided) {
                return "a damaged delete line";
            }
            action.kind = JournalAction::Kind::Delete;
            action.identity = *decided;
        } else if (kind == "move") {
            const auto to = path(3);
            const auto decided = identity(4);
            if (fields_.size() != 7 || !to || !decided) {
                return "a damaged move line";
            }
            // Such a line is well formed but cannot stem from this task, so it is refused instead
            // of letting it bind a foreign path to the run.
            if (!isDestinationOf(*task, *to)) {
                return "a move to a place outside its task's folders";
            }
            action.kind = JournalAction::Kind::Move;
            action.destination = *to;
            action.identity = *decided;
        } else if (kind == "mkdir") {
            if (fields_.size() != 3) {
                return "a damaged mkdir line";
            }
            // On the way to a new destination the folder may lie above it, which isDestinationOf
            // alone would refuse.
            if (!isDestinationOf(*task, action.path) &&
                !isDestinationFolderOf(*task, action.path)) {
                return "a folder made outside its task's folders";
            }
            action.kind = JournalAction::Kind::MakeFolder;
            action.identity.type = ItemIdentity::Type::Folder;
        } else {
            const auto decided = identity(3);
            if (fields_.size() != 8 || !decided) {
                return "a damaged attr line";
            }
            // An unreadable number turns into the largest value and so fails the limits below,
            // which spares a test of its own.
            const std::uint64_t mode = numberOf(fields_[6]).value_or(~std::uint64_t{0});
            const std::uint64_t flags = numberOf(fields_[7]).value_or(~std::uint64_t{0});
            if (mode > 07777 || flags > 0xFFFF) {
                return "a damaged attr line";
            }
            if (!isDestinationOf(*task, action.path) && !isSourceOf(*task, action.path)) {
                return "an attribute change outside its task's folders";
            }
            action.kind = JournalAction::Kind::Attributes;
            action.identity = *decided;
            action.mode = static_cast<std::uint32_t>(mode);
            action.dosFlags = static_cast<std::uint32_t>(flags);
        }
        // These two kinds have had their paths checked in their own branches, as they may concern
        // a destination. The others take an item away, so its path must lie beneath the task's
        // folder or spare path.
        if (action.kind != JournalAction::Kind::MakeFolder &&
            action.kind != JournalAction::Kind::Attributes && !isSourceOf(*task, action.path)) {
            return "an action on an item outside its task's folders";
        }
        return add(std::move(action));
    }

    const char* add(JournalAction action) {
        const auto known = index_.find(action.number);
        if (known != index_.end()) {
            JournalAction& earlier = run_.actions[known->second];
            // A trash intent told again with another name in the trash.
            if (earlier.kind != JournalAction::Kind::Trash ||
                action.kind != JournalAction::Kind::Trash || earlier.path != action.path ||
                earlier.state != JournalAction::State::Intended) {
                return "a second action of the same number";
            }
            // Only the place in the trash changes; the identity and the task of the first line
            // stay.
            earlier.trash = action.trash;
            return nullptr;
        }
        // The index keeps positions and not pointers, since push_back may move the actions. It is
        // filled first, while the size is still the position the new action will get.
        index_.emplace(action.number, run_.actions.size());
        run_.actions.push_back(std::move(action));
        return nullptr;
    }

    JournalAction* actionOf(std::size_t field) {
        const auto number = field < fields_.size() ? numberOf(fields_[field]) : std::nullopt;
        if (!number) {
            return nullptr;
        }
        // A number without an intent gives nothing, so a completion cannot create an action. The
        // pointer is good only until the next action is added.
        const auto known = index_.find(*number);
        return known == index_.end() ? nullptr : &run_.actions[known->second];
    }

    const char* readCompletion(std::string_view kind) {
        JournalAction* action = actionOf(1);
        if (action == nullptr) {
            return "a line that names no action of this journal";
        }
        // The short form has only the number; the long one adds three identity fields.
        if (kind == "done" && (fields_.size() == 2 || fields_.size() == 5)) {
            if (fields_.size() == 5) {
                const auto now = identity(2);
                if (!now) {
                    return "a damaged done line";
                }
                // A move keeps the identity it was decided on and stores the new one beside it.
                // For the other kinds the new identity takes the place of the old, which for a
                // made folder is the first it gets.
                if (action->kind == JournalAction::Kind::Move) {
                    action->movedAs = *now;
                } else {
                    action->identity = *now;
                }
            }
            action->state = JournalAction::State::Done;
            return nullptr;
        }
        if (kind == "failed" && fields_.size() == 3 && numberOf(fields_[2])) {
            action->state = JournalAction::State::Failed;
            // Limited before the cast, so that a huge number in the file cannot overflow the int:
            // 99999 becomes 4096.
            action->error = static_cast<int>(std::min<std::uint64_t>(*numberOf(fields_[2]), 4096));
            return nullptr;
        }
        if (kind == "copied" && fields_.size() == 5 && identity(2) &&
            action->kind == JournalAction::Kind::Move) {
            action->copy = *identity(2);
            return nullptr;
        }
        if (kind == "undo" && fields_.size() == 2) {
            action->undoing = true;
            return nullptr;
        }
        // The line is checked but leaves no trace in the run.
        if (kind == "umkdir" && fields_.size() == 3 && path(2)) {
            return nullptr;
        }
        if (kind == "back" && fields_.size() == 2) {
            // The state stays at Done. Code that wants to know where the item is has to look at
            // back first, as itemOf in the run history does.
            action->back = true;
            return nullptr;
        }
        // Also reached by a known kind with a wrong number of fields or an unreadable one.
        return "a line of no known kind";
    }

    // The first form: no numbers, completions follow their intent, permanent deletions counted.
    const char* readOldLine(std::string_view kind) {
        const JournalTask* task = currentTask();
        if (kind == "deleted") {
            // The count is checked and then dropped, so permanent deletions of this form do not
            // appear among the actions.
            return fields_.size() == 2 && numberOf(fields_[1]) ? nullptr : "a damaged deleted line";
        }
        if (task == nullptr) {
            return "an action line without its task";
        }
        // Completions of this form carry no number and belong to the latest action. For that
        // reason index_ is not filled here, and the numbers given below are only positions in the
        // list.
        JournalAction* last = run_.actions.empty() ? nullptr : &run_.actions.back();
        if (kind == "trash" && fields_.size() == 2 && path(1) && isSourceOf(*task, *path(1))) {
            JournalAction action;
            action.kind = JournalAction::Kind::Trash;
            action.number = run_.actions.size();
            action.task = run_.tasks.size() - 1;
            action.path = *path(1);
            run_.actions.push_back(std::move(action));
            return nullptr;
        }
        // The intent did not name the place in the trash; it becomes known with this line. A trash
        // action without it keeps an empty entry.
        if (kind == "trashed" && fields_.size() == 3 && path(1) && last != nullptr &&
            last->kind == JournalAction::Kind::Trash &&
            last->state == JournalAction::State::Intended && platform::percentDecoded(fields_[2]) &&
            isPlainName(*platform::percentDecoded(fields_[2]))) {
            last->trash = {*path(1), *platform::percentDecoded(fields_[2])};
            last->state = JournalAction::State::Done;
            return nullptr;
        }
        if (kind == "move" && fields_.size() == 5 && path(1) && path(2) && numberOf(fields_[3]) &&
            numberOf(fields_[4]) && isSourceOf(*task, *path(1))) {
            // The first form named no destination folders: only moves within the task's own
            // folder can be bound to it.
            if (!LiesBeneath(task->folder, *path(2))) {
                return "a move to a place outside its task's folder";
            }
            JournalAction action;
            action.kind = JournalAction::Kind::Move;
            action.number = run_.actions.size();
            action.task = run_.tasks.size() - 1;
            action.path = *path(1);
            action.destination = *path(2);
            // This form wrote only the device and the inode, so the type is unknown and stands as
            // Other.
            action.identity = {ItemIdentity::Type::Other, *numberOf(fields_[3]),
                               *numberOf(fields_[4])};
            run_.actions.push_back(std::move(action));
            return nullptr;
        }
        if (kind == "moved" && fields_.size() == 3 && numberOf(fields_[1]) &&
            numberOf(fields_[2]) && last != nullptr && last->kind == JournalAction::Kind::Move &&
            last->state == JournalAction::State::Intended) {
            last->movedAs = ItemIdentity{ItemIdentity::Type::Other, *numberOf(fields_[1]),
                                         *numberOf(fields_[2])};
            last->state = JournalAction::State::Done;
            return nullptr;
        }
        return "a damaged line";
    }

    JournalRun& run_;
    // Views into the line being read, valid only during one call of line().
    std::vector<std::string_view> fields_;
    std::unordered_map<ActionNumber, std::size_t> index_;
};

std::optional<JournalRun> parseJournal(const std::string& path, std::string_view bytes) {
    JournalRun run;
    // The line feed is part of the test, so a header that was cut or has more text behind it is
    // not taken for a journal.
    if (bytes.starts_with(std::string(kHeader) + "\n")) {
        run.version = 2;
    } else if (bytes.starts_with(std::string(kOldHeader) + "\n")) {
        run.version = 1;
    } else {
        return std::nullopt;
    }
    run.path = path;
    const std::size_t slash = path.rfind('/');
    // The file name without its suffix: for "/j/abc.journal" 14 characters, less 2 for the slash's
    // position, 1 and 8, leave the 3 of "abc". Callers must have checked the suffix, or the length
    // would wrap around. Without a slash npos + 1 is 0, and the sum still comes out right.
    run.id = path.substr(slash + 1, path.size() - slash - 1 - kSuffix.size());
    bytes.remove_prefix(kHeader.size() + 1);
    JournalReader reader(run);
    // Only whole lines count: a run killed while it wrote leaves its last one cut.
    for (std::size_t number = 2; !bytes.empty(); ++number) {
        const std::size_t end = bytes.find('\n');
        if (end == std::string_view::npos) {
            break;
        }
        reader.line(number, bytes.substr(0, end));
        bytes.remove_prefix(end + 1);
    }
    return run;
}

} // namespace

// A text comparison, so both paths must be clean. Beneath "/a/b" lies "/a/b/c", but neither "/a/b"
// itself nor "/a/bc", where the character after the folder's name is no slash; "/a/b/" is too
// short.
bool LiesBeneath(const std::string& folder, const std::string& path) {
    return !folder.empty() && path.size() > folder.size() + 1 && path.starts_with(folder) &&
           path[folder.size()] == '/';
}

// Counts what the run did, including actions that were put back later, because back does not
// change the state.
int JournalRun::count(JournalAction::Kind kind) const {
    return static_cast<int>(std::count_if(actions.begin(), actions.end(), [&](const auto& a) {
        return a.kind == kind && a.state == JournalAction::State::Done;
    }));
}

bool JournalRun::canUndo() const {
    return !undone && std::any_of(actions.begin(), actions.end(),
                                  [](const JournalAction& a) { return a.undoable(); });
}

std::optional<JournalRun> ParseJournal(const std::string& path, std::string_view bytes) {
    return path.ends_with(kSuffix) ? parseJournal(path, bytes) : std::nullopt;
}

std::optional<JournalRun> ReadJournal(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || !path.ends_with(kSuffix)) {
        return std::nullopt;
    }
    // The file is opened relative to this descriptor, so the folder that was checked is the one
    // that is read, even when its name is changed meanwhile.
    const platform::FileDescriptor folder = openJournalFolder(path.substr(0, slash), false);
    std::string bytes;
    if (!folder.isOpen() || !readJournalAt(folder.get(), path.substr(slash + 1), bytes)) {
        return std::nullopt;
    }
    return parseJournal(path, bytes);
}

namespace {

// The journals' names in the open folder.
std::vector<std::string> journalNames(int folderFd) {
    std::vector<std::string> names;
    // closedir closes the descriptor it was given, so the listing gets one of its own and the
    // caller's stays open.
    const int listed = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(listed >= 0 ? ::fdopendir(listed) : nullptr,
                                            ::closedir);
    if (!dir) {
        // When fdopendir fails it has not taken over the descriptor, which must then be closed
        // here.
        if (listed >= 0) {
            ::close(listed);
        }
        return names;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        // A file named ".journal" alone has no id and is left out.
        if (name.size() > kSuffix.size() && name.ends_with(kSuffix)) {
            names.push_back(name);
        }
    }
    return names;
}

} // namespace

std::vector<JournalRun> ReadJournals(const std::string& folder) {
    std::vector<JournalRun> runs;
    const platform::FileDescriptor fd = openJournalFolder(folder, false);
    if (!fd.isOpen()) {
        return runs;
    }
    for (const std::string& name : journalNames(fd.get())) {
        std::string bytes;
        // A file that cannot be read or has no known header is passed over, so one bad file does
        // not hide the other runs.
        if (readJournalAt(fd.get(), name, bytes)) {
            if (auto run = parseJournal(folder + "/" + name, bytes)) {
                runs.push_back(std::move(*run));
            }
        }
    }
    // Newest first. The id decides between equal starts, which keeps the order independent of the
    // one readdir happens to give.
    std::sort(runs.begin(), runs.end(), [](const JournalRun& a, const JournalRun& b) {
        return a.started != b.started ? a.started > b.started : a.id > b.id;
    });
    return runs;
}

int PruneJournals(const std::string& folder, std::time_t now, int maxAgeDays, std::size_t maxRuns) {
    if (platform::DataFolderReadOnly()) {
        return 0;
    }
    const platform::FileDescriptor fd = openJournalFolder(folder, false);
    if (!fd.isOpen()) {
        return 0;
    }
    // Decided from the names alone, which carry each run's start: pruning at every start must
    // not read a thousand journals.
    struct Named {
        std::time_t started;
        std::string name;
    };
    std::vector<Named> runs;
    for (const std::string& name : journalNames(fd.get())) {
        // A file whose name gives no start is never counted or removed.
        if (const auto started = startOfId(name)) {
            runs.push_back({*started, name});
        }
    }
    std::sort(runs.begin(), runs.end(), [](const Named& a, const Named& b) {
        return a.started != b.started ? a.started > b.started : a.name > b.name;
    });
    // Cast before the multiplication, so that it is not done in int: 30 days are 2592000 seconds,
    // and about 24855 days would already exceed 32 bits.
    const std::time_t oldest = now - static_cast<std::time_t>(maxAgeDays) * 86400;
    int removed = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        // Either limit is enough. The newest come first, so with maxRuns at 2 the entries from
        // index 2 on go whatever their age. Only files really removed are counted.
        if ((i >= maxRuns || runs[i].started < oldest) &&
            ::unlinkat(fd.get(), runs[i].name.c_str(), 0) == 0) {
            ++removed;
        }
    }
    return removed;
}

int TidyAfterKilledRuns(const std::string& folder) {
    if (platform::DataFolderReadOnly()) {
        return 0;
    }
    const platform::FileDescriptor folderFd = openJournalFolder(folder, false);
    if (!folderFd.isOpen()) {
        return 0;
    }
    int removed = 0;
    for (const std::string& name : journalNames(folderFd.get())) {
        // Opened for reading as well, because endsInOrder reads the tail; O_APPEND puts the
        // closing line at the end. The descriptor holds the lock until this round of the loop is
        // over.
        const platform::FileDescriptor fd(
            ::openat(folderFd.get(), name.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
        // A journal closed in order needs nothing; one a live run holds is not ours to settle.
        if (!fd.isOpen() || endsInOrder(fd.get()) || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            continue;
        }
        std::string bytes;
        // Read only after the lock is held, when no writer that takes the lock can add lines any
        // more.
        if (!readJournalAt(folderFd.get(), name, bytes)) {
            continue;
        }
        const auto run = parseJournal(folder + "/" + name, bytes);
        if (!run) {
            continue;
        }
        // Only a trash action without a completion can have left a record in the trash without its
        // item. One that is done or failed was settled by the run itself, and one put back by the
        // undo.
        for (const JournalAction& action : run->actions) {
            if (action.kind == JournalAction::Kind::Trash &&
                action.state == JournalAction::State::Intended && !action.back &&
                platform::removeOrphanRecord(action.trash, action.path) == 0) {
                ++removed;
            }
        }
        // Settled: the next start passes it over.
        const std::string tail =
            (bytes.empty() || bytes.back() == '\n' ? "" : "\n") + std::string(kEndLine);
        [[maybe_unused]] const int error = platform::writeAll(fd.get(), tail);
    }
    return removed;
}

} // namespace core
