/*
 * Writes a run's journal line by line and reads such files back. A RunJournal creates its file on
 * the first appended line, holds one descriptor until its destructor, and puts the pending task
 * line ahead of that task's first entry. Reading splits a file into lines and folds them into a
 * JournalRun, where a second line completes the action before it, so the order of writing is part
 * of the format. Listing reads whole journals, while pruning goes by file names alone, so the name
 * idOf builds and startOfId parses must stay in step.
 */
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
#include <sys/stat.h>
#include <unistd.h>

namespace core {
namespace {

constexpr std::string_view kHeader = "dustra-journal 1";
constexpr std::string_view kSuffix = ".journal";

std::string decimal(std::uint64_t value) { return std::to_string(value); }

std::string identityText(const ItemIdentity& identity) {
    return decimal(identity.device) + " " + decimal(identity.inode);
}

// The run's id: its start in universal time and the process, so that ids sort by time.
std::string idOf(std::time_t started, int attempt) {
    // A start of 0 in process 4321 gives "19700101-000000-4321"; attempt 2 at the same start adds
    // "-2".
    std::tm parts{};
    gmtime_r(&started, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
    std::string id = std::string(text) + "-" + decimal(static_cast<std::uint64_t>(::getpid()));
    return attempt == 0 ? id : id + "-" + decimal(static_cast<std::uint64_t>(attempt));
}

// The start a journal's name gives (see idOf); nothing for a name of another form.
std::optional<std::time_t> startOfId(const std::string& name) {
    std::tm parts{};
    // The widths are needed because the digits run together: "19700101" has to split into 1970, 01
    // and 01. Whatever follows the seconds, such as the process number, is not looked at.
    if (std::sscanf(name.c_str(), "%4d%2d%2d-%2d%2d%2d", &parts.tm_year, &parts.tm_mon,
                    &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec) != 6) {
        return std::nullopt;
    }
    // tm counts years from 1900 and months from 0, so 1970 and 01 become 70 and 0. timegm then
    // reads the parts as universal time, matching gmtime_r in idOf.
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    return timegm(&parts);
}

// The fields are views into line and last only as long as its buffer. Two spaces in a row give an
// empty field between them, so field positions stay fixed.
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
    // Nineteen digits at most reach 9999999999999999999, which still fits 64 bits, so stoull below
    // cannot throw.
    if (text.empty() || text.size() > 19 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return std::stoull(std::string(text));
}

// Reads one line into run; false for a line that is not one of the journal's.
bool readLine(JournalRun& run, std::string_view line) {
    const std::vector<std::string_view> f = fieldsOf(line);
    if (f.empty()) {
        return false;
    }
    // Gives nothing for a missing field or one that does not decode. The conditions below test
    // this before they dereference, so a malformed line is refused before it changes run.
    const auto path = [&](std::size_t i) {
        return i < f.size() ? platform::percentDecoded(f[i]) : std::nullopt;
    };
    const auto number = [&](std::size_t i) { return i < f.size() ? numberOf(f[i]) : std::nullopt; };
    if (f[0] == "run" && f.size() == 3 && number(1)) {
        run.started = static_cast<std::time_t>(*number(1));
        run.commands = std::string(f[2]);
    } else if (f[0] == "task" && f.size() == 2 && path(1)) {
        run.folders.push_back(*path(1));
    } else if (f[0] == "trash" && f.size() == 2 && path(1)) {
        JournalAction action;
        action.kind = JournalAction::Kind::Trash;
        action.source = *path(1);
        run.actions.push_back(std::move(action));
    } else if (f[0] == "trashed" && f.size() == 3 && path(1) && path(2) && !run.actions.empty() &&
               run.actions.back().kind == JournalAction::Kind::Trash) {
        // A second line names no action; it belongs to the latest one, which must be of its kind.
        // An action whose second line is absent keeps done false, and undoing then searches the
        // trash folders for it.
        run.actions.back().trashEntry = {*path(1), *path(2)};
        run.actions.back().done = true;
    } else if (f[0] == "move" && f.size() == 5 && path(1) && path(2) && number(3) && number(4)) {
        JournalAction action;
        action.kind = JournalAction::Kind::Move;
        action.source = *path(1);
        action.destination = *path(2);
        action.identity = {*number(3), *number(4)};
        run.actions.push_back(std::move(action));
    } else if (f[0] == "moved" && f.size() == 3 && number(1) && number(2) && !run.actions.empty() &&
               run.actions.back().kind == JournalAction::Kind::Move) {
        // Undoing compares the item found with movedAs once done is set, and with identity
        // otherwise, because a move across file systems gives the item a new device and inode.
        run.actions.back().movedAs = {*number(1), *number(2)};
        run.actions.back().done = true;
    } else if (f[0] == "deleted" && f.size() == 2 && number(1)) {
        // Each task writes its own count, so they add up: "deleted 3" and "deleted 4" give 7.
        run.deleted += *number(1);
    } else if (f[0] == "undone" && f.size() == 2) {
        run.undone = true;
    } else {
        return false;
    }
    return true;
}

} // namespace

std::optional<std::string> JournalFolder() {
    const auto data =
        platform::DataPath(u"", static_cast<int>(platform::DataPathMode::DataDirectory));
    if (!data) {
        return std::nullopt;
    }
    // "journal" is joined without a slash, so the native path has to end in one.
    const auto native = platform::toNativeName(*data);
    return native ? std::optional<std::string>(*native + "journal") : std::nullopt;
}

RunJournal::RunJournal(std::string folder, std::string commands, std::time_t started)
    : folder_(std::move(folder)), commands_(std::move(commands)), started_(started) {}

RunJournal::~RunJournal() {
    // A run that never acted has no descriptor and leaves no file.
    if (fd_ >= 0) {
        ::fdatasync(fd_);
        ::close(fd_);
    }
}

bool RunJournal::ensureOpen() {
    // Once opening has failed it is not tried again for this run.
    if (fd_ >= 0 || failed_) {
        return fd_ >= 0;
    }
    ::mkdir(folder_.c_str(), 0700);
    // O_EXCL refuses a name already in use, so a second journal with the same start and process
    // takes the next suffix instead of writing into the first. Any error but EEXIST ends the
    // search, as another name would not help.
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        const std::string path = folder_ + "/" + idOf(started_, attempt) + std::string(kSuffix);
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC,
                     0600);
        if (fd_ >= 0) {
            path_ = path;
        } else if (errno != EEXIST) {
            break;
        }
    }
    if (fd_ < 0) {
        failed_ = true;
        DUSTRA_EVENT_LOG(platform::kEventError, errno, 0);
        return false;
    }
    const std::string head = std::string(kHeader) + "\nrun " +
                             decimal(static_cast<std::uint64_t>(started_)) + " " + commands_ + "\n";
    if (platform::writeAll(fd_, head) != 0) {
        failed_ = true;
    }
    return !failed_;
}

void RunJournal::append(const std::string& line) {
    if (!ensureOpen()) {
        return;
    }
    // The pending line is taken out and cleared before append calls itself; otherwise the inner
    // call would find it again and recurse without end.
    if (!pendingTask_.empty()) {
        const std::string task = std::move(pendingTask_);
        pendingTask_.clear();
        append(task);
    }
    // Only the first failure is logged; failed_ stays set from then on.
    if (const int error = platform::writeAll(fd_, line + "\n"); error != 0 && !failed_) {
        failed_ = true;
        DUSTRA_EVENT_LOG(platform::kEventError, error, 0);
    }
}

void RunJournal::beginTask(std::u16string_view folder) {
    const auto native = platform::toNativeName(folder);
    pendingTask_ = "task " + platform::percentEncoded(native.value_or(std::string()));
    deleted_ = 0;
}

void RunJournal::endTask() {
    // This must come before the pending line is cleared: for a task that only deleted for good,
    // this append is what writes its task line too.
    if (deleted_ > 0) {
        append("deleted " + decimal(deleted_));
        deleted_ = 0;
    }
    pendingTask_.clear();
}

void RunJournal::willTrash(const std::string& original) {
    append("trash " + platform::percentEncoded(original));
}

void RunJournal::trashed(const platform::TrashEntry& entry) {
    append("trashed " + platform::percentEncoded(entry.folder) + " " +
           platform::percentEncoded(entry.name));
}

void RunJournal::willMove(const std::string& source, const std::string& destination,
                          const ItemIdentity& identity) {
    append("move " + platform::percentEncoded(source) + " " +
           platform::percentEncoded(destination) + " " + identityText(identity));
}

void RunJournal::moved(const ItemIdentity& atDestination) {
    append("moved " + identityText(atDestination));
}

int JournalRun::count(JournalAction::Kind kind) const {
    // Actions without their second line are not counted, though canUndo still takes them into
    // account.
    return static_cast<int>(std::count_if(actions.begin(), actions.end(),
                                          [&](const auto& a) { return a.kind == kind && a.done; }));
}

std::optional<JournalRun> ReadJournal(const std::string& path) {
    // A journal is a few lines per trashed or moved item; far larger is no journal of ours.
    constexpr std::size_t kMaxJournalBytes = std::size_t{256} << 20;
    std::string bytes;
    // The newline is part of the check, so a header that merely begins the same, such as
    // "dustra-journal 12", is refused.
    if (platform::readRegularFile(path, bytes, kMaxJournalBytes) != 0 ||
        !bytes.starts_with(std::string(kHeader) + "\n")) {
        return std::nullopt;
    }

    JournalRun run;
    run.path = path;
    const std::size_t slash = path.rfind('/');
    // Path must end in the suffix, as its 8 characters are cut off unchecked. For
    // "/j/19700101-000000-4321.journal", 31 - 2 - 1 - 8 leaves the 20 characters of the id.
    run.id = path.substr(slash + 1, path.size() - slash - 1 - kSuffix.size());
    std::string_view rest(bytes);
    rest.remove_prefix(kHeader.size() + 1);
    // Only whole lines count: a run killed while it wrote leaves its last one cut.
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos) {
            break;
        }
        // The result is ignored on purpose of reading on: an unknown line is skipped and the rest
        // still count.
        readLine(run, rest.substr(0, end));
        rest.remove_prefix(end + 1);
    }
    return run;
}

std::vector<JournalRun> ReadJournals(const std::string& folder) {
    std::vector<JournalRun> runs;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) {
        return runs;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        // Strictly longer, so a file named just ".journal", which would have an empty id, is
        // passed over.
        if (name.size() > kSuffix.size() && name.ends_with(kSuffix)) {
            if (auto run = ReadJournal(folder + "/" + name)) {
                runs.push_back(std::move(*run));
            }
        }
    }
    std::sort(runs.begin(), runs.end(), [](const JournalRun& a, const JournalRun& b) {
        return a.started != b.started ? a.started > b.started : a.id > b.id;
    });
    return runs;
}

bool MarkUndone(const JournalRun& run, std::time_t now) {
    // Without O_CREAT a journal removed since it was read is not made anew; the call returns false
    // instead.
    const platform::FileDescriptor fd(
        ::open(run.path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.isOpen()) {
        return false;
    }
    // True means that the line was written and then synced, in that order.
    return platform::writeAll(fd.get(),
                              "undone " + decimal(static_cast<std::uint64_t>(now)) + "\n") == 0 &&
           ::fdatasync(fd.get()) == 0;
}

int PruneJournals(const std::string& folder, std::time_t now, int maxAgeDays, std::size_t maxRuns) {
    if (platform::DataFolderReadOnly()) {
        return 0;
    }
    // Decided from the names alone, which carry each run's start: pruning at every start must
    // not read a thousand journals.
    struct Named {
        std::time_t started;
        std::string name;
    };
    std::vector<Named> runs;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) {
        return 0;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name.ends_with(kSuffix)) {
            // A name that gives no start is never a candidate, so such a file stays whatever its
            // age.
            if (const auto started = startOfId(name)) {
                runs.push_back({*started, name});
            }
        }
    }
    std::sort(runs.begin(), runs.end(), [](const Named& a, const Named& b) {
        return a.started != b.started ? a.started > b.started : a.name > b.name;
    });
    // The cast comes before the multiplication, which in int would overflow from 24856 days on.
    // The default 30 days make 2592000 seconds, and a run exactly that old is kept.
    const std::time_t oldest = now - static_cast<std::time_t>(maxAgeDays) * 86400;
    int removed = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        // With the newest first, i is the number of journals ranked ahead: a maxRuns of 1000 keeps
        // indexes 0 to 999 unless they are too old. A failed unlink is not counted and does not
        // stop the loop.
        if ((i >= maxRuns || runs[i].started < oldest) &&
            ::unlink((folder + "/" + runs[i].name).c_str()) == 0) {
            ++removed;
        }
    }
    return removed;
}

} // namespace core
