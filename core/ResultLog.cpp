// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ResultLog.h"

#include "platform/AtomicFile.h"
#include "platform/DataDirectory.h"
#include "platform/EventLog.h"
#include "platform/FileDescriptor.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <iterator>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace core {
namespace {

using platform::FileDescriptor;

std::int32_t clampedCount(std::size_t count) {
    return static_cast<std::int32_t>(std::min<std::size_t>(count, INT32_MAX));
}

// ---- Text and bytes ---------------------------------------------------------------------------

void appendUtf16Le(std::string& bytes, std::u16string_view text) {
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>((unit >> 8) & 0xFF));
    }
}

// Code units are taken as they are, unpaired surrogates included, so a row saves back unchanged.
std::u16string decodeUtf16Le(std::string_view bytes) {
    std::u16string text(bytes.size() / 2, u'\0');
    for (std::size_t unit = 0; unit < text.size(); ++unit) {
        const auto low = static_cast<unsigned char>(bytes[2 * unit]);
        const auto high = static_cast<unsigned char>(bytes[2 * unit + 1]);
        text[unit] = static_cast<char16_t>(low | (high << 8));
    }
    return text;
}

// Moves the text after the last separator of rest into field and cuts rest before it; false
// when rest holds no separator.
bool takeAfterLast(std::u16string_view& rest, char16_t separator, std::u16string& field) {
    const std::size_t at = rest.rfind(separator);
    if (at == std::u16string_view::npos) {
        return false;
    }
    field.assign(rest.substr(at + 1));
    rest = rest.substr(0, at);
    return true;
}

// The four fields a line ends with, from the last: パス, 状態, 情報, 処理名.
bool takeCommaFields(std::u16string_view& rest, ResultRow& row) {
    for (std::u16string* field : {&row.path, &row.status, &row.info, &row.name}) {
        if (!takeAfterLast(rest, u',', *field)) {
            return false;
        }
    }
    return true;
}

// ---- Reading ----------------------------------------------------------------------------------

struct ReadOutcome {
    std::int32_t code = 0;
    int systemError = 0;
};

ReadOutcome failedRead(std::int32_t code, int systemError = 0) { return {code, systemError}; }

// Reads up to size bytes; a file that shrank since its size was taken gives what it still has.
ReadOutcome readUpTo(int fd, std::size_t size, std::string& bytes) {
    try {
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        return failedRead(kLogNoMemory);
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, bytes.data() + done, size - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return failedRead(kLogReadFailed, errno);
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    return {};
}

// The log file's bytes. It is opened for reading and writing, so a file we may not write is
// not loaded (as a read-only file cannot be opened that way).
ReadOutcome readLogFile(std::u16string_view path, std::string& bytes) {
    const std::optional<std::string> native = platform::nativePath(path);
    if (!native) {
        return failedRead(kLogOpenFailed, ENAMETOOLONG);
    }
    const FileDescriptor fd(::open(native->c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.isOpen()) {
        return failedRead(kLogOpenFailed, errno);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        return failedRead(kLogSizeFailed, errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return failedRead(kLogOpenFailed, EINVAL);
    }
    if (static_cast<std::uintmax_t>(info.st_size) > kMaxLogFileBytes) {
        return failedRead(kLogNoMemory, EFBIG);
    }
    return readUpTo(fd.get(), static_cast<std::size_t>(info.st_size), bytes);
}

// ---- Daily file names -------------------------------------------------------------------------

std::u16string dateDigits(const LocalTime& day) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d", day.year, day.month, day.day);
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

} // namespace

// ---- ResultLog --------------------------------------------------------------------------------

ResultLog::ResultLog(Hooks hooks) : hooks_(std::move(hooks)) {}

int ResultLog::Count() const { return static_cast<int>(rows_.size()); }

const ResultRow& ResultLog::Row(int position) const {
    return rows_.at(static_cast<std::size_t>(position));
}

bool ResultLog::AddTaskRow(std::int32_t doneCode, const TaskRecord& task, const LocalTime& now,
                           int writeLogOption) {
    if (!IsLoggedResult(writeLogOption, task)) {
        return false;
    }
    InsertTop(MakeResultRow(doneCode, task, now));
    return true;
}

void ResultLog::InsertTop(ResultRow row) {
    // A list of exactly kMaxResultRows - 1 rows has no row at that position yet: it grows to
    // kMaxResultRows and stays there.
    constexpr int bottom = kMaxResultRows - 1;
    if (Count() > bottom) {
        notifyBefore(Change::Remove, bottom);
        if (tiedToFile_) {
            below_.push_front(std::move(rows_[bottom]));
        }
        rows_.erase(rows_.begin() + bottom);
        notifyAfter(Change::Remove, bottom);
    }
    notifyBefore(Change::InsertTop, 0);
    rows_.push_front(std::move(row));
    notifyAfter(Change::InsertTop, 0);
}

void ResultLog::Clear() { replaceRows({}); }

std::string ResultLog::FileBytes() const {
    std::string bytes;
    appendUtf16Le(bytes, kLogFileHeader);
    appendUtf16Le(bytes, u"\n");
    for (const auto* rows : {&rows_, &below_}) {
        for (const ResultRow& row : *rows) {
            appendUtf16Le(bytes, LogFileLine(row));
            appendUtf16Le(bytes, u"\n");
        }
    }
    return bytes;
}

bool ResultLog::Save(std::u16string_view path) {
    const std::optional<std::string> native = platform::nativePath(path);
    const int error = native ? platform::replaceFileContents(*native, FileBytes()) : ENAMETOOLONG;
    if (error != 0) {
        DUSTRA_EVENT_LOG(platform::kEventError, error, 0, path, error);
        return false;
    }
    tiedToFile_ = true;
    return true;
}

std::int32_t ResultLog::Load(std::u16string_view path) {
    std::string bytes;
    const ReadOutcome read = readLogFile(path, bytes);
    if (read.code != 0) {
        DUSTRA_EVENT_LOG(platform::kEventError, read.code, 0, path, read.systemError);
        replaceRows({});
        return read.code;
    }
    std::vector<ResultRow> rows = ParseLogBytes(bytes);
    tiedToFile_ = true;
    replaceRows(std::deque<ResultRow>(std::make_move_iterator(rows.begin()),
                                      std::make_move_iterator(rows.end())));
    return 0;
}

std::vector<ResultRow> ResultLog::ParseLogBytes(std::string_view bytes) {
    return ParseLogText(decodeUtf16Le(bytes));
}

std::vector<ResultRow> ResultLog::ParseLogText(std::u16string_view text) {
    const std::size_t lastLineEnd = text.rfind(u'\n');
    if (lastLineEnd == std::u16string_view::npos) {
        DUSTRA_EVENT_LOG(platform::kEventError, clampedCount(text.size()), 0);
        return {};
    }
    std::u16string_view rest = text.substr(0, lastLineEnd);
    // Lines come from the last to the first and each goes on top, as rows are inserted.
    std::deque<ResultRow> rows;
    for (;;) {
        ResultRow row;
        if (!takeCommaFields(rest, row)) {
            break; // the header line
        }
        if (!takeAfterLast(rest, u'\n', row.date)) {
            DUSTRA_EVENT_LOG(platform::kEventError, clampedCount(rest.size()), 0);
            break;
        }
        rows.push_front(std::move(row));
    }
    return {std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end())};
}

void ResultLog::notifyBefore(Change change, int position) const {
    if (hooks_.before) {
        hooks_.before(change, position);
    }
}

void ResultLog::notifyAfter(Change change, int position) const {
    if (hooks_.after) {
        hooks_.after(change, position);
    }
}

std::vector<ResultRow> ResultLog::Rows() const { return {rows_.begin(), rows_.end()}; }

void ResultLog::MergeRows(const std::vector<ResultRow>& rows) {
    if (rows.empty()) {
        return;
    }
    const auto keyOf = [](const ResultRow& row) {
        return row.date + u'\n' + row.name + u'\n' + row.info + u'\n' + row.status + u'\n' +
               row.path;
    };
    std::deque<ResultRow> ownRows = std::move(rows_);
    ownRows.insert(ownRows.end(), std::make_move_iterator(below_.begin()),
                   std::make_move_iterator(below_.end()));
    below_.clear();
    std::unordered_set<std::u16string> held;
    for (const ResultRow& row : ownRows) {
        held.insert(keyOf(row));
    }
    const auto isNew = [&](const ResultRow& row) { return !held.contains(keyOf(row)); };
    std::deque<ResultRow> merged;
    auto own = ownRows.begin();
    auto other = rows.begin();
    while (own != ownRows.end() || other != rows.end()) {
        if (other != rows.end() && !isNew(*other)) {
            ++other;
        } else if (other == rows.end() || (own != ownRows.end() && own->date >= other->date)) {
            merged.push_back(*own++);
        } else {
            merged.push_back(*other++);
        }
    }
    replaceRows(std::move(merged));
}

void ResultLog::replaceRows(std::deque<ResultRow> rows) {
    notifyBefore(Change::Reset, 0);
    below_.clear();
    if (rows.size() > static_cast<std::size_t>(kMaxResultRows)) {
        // Without a file to keep them for, the rows past the shown ones go, as the window's
        // own rows do.
        if (tiedToFile_) {
            below_.assign(std::make_move_iterator(rows.begin() + kMaxResultRows),
                          std::make_move_iterator(rows.end()));
        }
        rows.erase(rows.begin() + kMaxResultRows, rows.end());
    }
    rows_ = std::move(rows);
    notifyAfter(Change::Reset, 0);
}

// ---- DailyLog ---------------------------------------------------------------------------------

std::optional<std::u16string> DailyLog::PathFor(const LocalTime& day) {
    return platform::DataPath(u"/" + dateDigits(day) + std::u16string(kLogFileExtension),
                              static_cast<int>(platform::DataPathMode::DataFile));
}

std::u16string DailyLog::TitleFor(const LocalTime& day) { return dateDigits(day) + u" - Dustra"; }

bool DailyLog::Save(ResultLog& log, const LocalTime& now, std::u16string& title) {
    loadResult_ = 0;
    const std::optional<std::u16string> path = PathFor(now);
    if (!path) {
        DUSTRA_EVENT_LOG(platform::kEventError, 0, 0, TitleFor(now));
        return false;
    }
    const std::u16string todaysTitle = TitleFor(now);
    if (title != todaysTitle) {
        // When the daily log starts, the rows shown so far stay, taken in among the day's
        // file's; on a new day the list goes on in the new day's file (the old day's rows went
        // into theirs with the last save).
        const std::vector<ResultRow> shown =
            isDailyTitle(title) ? std::vector<ResultRow>() : log.Rows();
        title = todaysTitle;
        const bool loaded = reload(log, *path);
        log.MergeRows(shown);
        if (!loaded) {
            return false;
        }
    }
    if (unreadFile_ == path) {
        DUSTRA_EVENT_LOG(platform::kEventError, kLogOpenFailed, 0, *path);
        return false;
    }
    return log.Save(*path);
}

bool DailyLog::isDailyTitle(std::u16string_view title) {
    constexpr std::u16string_view kSuffix = u" - Dustra";
    constexpr std::size_t kDigits = 8;
    return title.size() == kDigits + kSuffix.size() && title.ends_with(kSuffix) &&
           std::all_of(title.begin(), title.begin() + kDigits,
                       [](char16_t unit) { return unit >= u'0' && unit <= u'9'; });
}

// Empties the list and continues today's file when there is one; false when it exists but
// could not be loaded.
bool DailyLog::reload(ResultLog& log, const std::u16string& path) {
    unreadFile_.reset();
    if (!platform::exists(path)) {
        log.Clear();
        return true;
    }
    loadResult_ = log.Load(path);
    if (loadResult_ != 0) {
        unreadFile_ = path;
        return false;
    }
    return true;
}

} // namespace core
