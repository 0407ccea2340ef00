// SPDX-License-Identifier: GPL-3.0-or-later
// The result log without its window: the rows of finished tasks, newest first, at most
// kMaxResultRows; the log file (the document's save and load, UTF-16LE without a byte-order
// mark, one LF-ended line per row after the header line); and the daily log file kept when
// DATE_LOG is on. The window's result log and the command line's scheduler share it.
#pragma once

#include "core/ResultRow.h"
#include "core/TaskRecord.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

inline constexpr std::u16string_view kLogFileHeader = u"Dustra ver02.01.00";
inline constexpr std::u16string_view kLogFileExtension = u".dtl";

// Why a log file could not be loaded, as the library's error table numbers it.
inline constexpr std::int32_t kLogNoMemory = 1010;
inline constexpr std::int32_t kLogOpenFailed = 1014;
inline constexpr std::int32_t kLogSizeFailed = 1015;
inline constexpr std::int32_t kLogReadFailed = 1016;

// A log file is read whole into memory; a larger file is refused with kLogNoMemory. Ten
// thousand rows of full-length paths take about 12 MiB.
inline constexpr std::size_t kMaxLogFileBytes = std::size_t{64} << 20;

class ResultLog {
public:
    // Told before and after every change, so that a view's model can follow: a row inserted
    // at the top, the row at position removed, or all rows replaced (position 0).
    enum class Change { InsertTop, Remove, Reset };
    struct Hooks {
        std::function<void(Change change, int position)> before;
        std::function<void(Change change, int position)> after;
    };

    explicit ResultLog(Hooks hooks = {});

    int Count() const;
    // Row 0 is the newest.
    const ResultRow& Row(int position) const;

    // TaskDoneMessage: the finished task's row on top, unless WRITE_LOG leaves it out. True
    // when a row was added.
    [[nodiscard]] bool AddTaskRow(std::int32_t doneCode, const TaskRecord& task,
                                  const LocalTime& now, int writeLogOption);
    // Inserts a row on top; a full list (kMaxResultRows rows) first loses its bottom row, the
    // one at position kMaxResultRows - 1. A list tied to a log file keeps that row below the
    // shown ones, for the file (see KeptBelow).
    void InsertTop(ResultRow row);
    void Clear();
    // Every row, the newest first.
    std::vector<ResultRow> Rows() const;
    // Takes rows (newest first) in among the list's own by their dates, the newer first and
    // the list's own first at equal dates; a row the list already holds is not taken twice.
    // The list shows its kMaxResultRows newest rows and keeps the rest below them.
    void MergeRows(const std::vector<ResultRow>& rows);

    // The rows of the log file below the shown kMaxResultRows, the newest first: those of a
    // loaded file past its first kMaxResultRows and those the shown list lost since it was
    // loaded or saved. The window never shows them; a save writes them after the shown ones,
    // so that no row of a file on disk is lost by loading and saving it again.
    const std::deque<ResultRow>& KeptBelow() const { return below_; }

    // The whole log file: the header line and every row from the top, the kept rows below
    // the shown ones included, as UTF-16LE bytes.
    std::string FileBytes() const;
    // Writes the log file to path through a temporary file renamed over it, so a crash or a
    // full disk never leaves a cut file. False (with an event-log entry) when it could not be
    // written; an existing file is then as it was. Once saved, the list is tied to a log file.
    [[nodiscard]] bool Save(std::u16string_view path);
    // LoadLogMessage: replaces all rows with those of the file (its first kMaxResultRows
    // shown, the rest kept below them) and ties the list to a log file. Returns 0, or the load
    // failure (kLogOpenFailed ... ) with the list left empty, for the caller to show. A file
    // that is not a log file loads as far as the format lets it and never fails harder than
    // that.
    std::int32_t Load(std::u16string_view path);
    // The rows of a log file's bytes: UTF-16LE code units (a trailing odd byte is ignored),
    // parsed by ParseLogText. Load reads the file and hands its bytes here.
    static std::vector<ResultRow> ParseLogBytes(std::string_view bytes);
    // The rows a log file's text holds, in file order (parsed from the end, as the format
    // is read: a line's last four commas separate its fields, so a comma in パス shifts them).
    // Every row is returned, however many the file holds.
    static std::vector<ResultRow> ParseLogText(std::u16string_view text);

private:
    void notifyBefore(Change change, int position) const;
    void notifyAfter(Change change, int position) const;
    // Shows the first kMaxResultRows of rows and keeps the rest below them.
    void replaceRows(std::deque<ResultRow> rows);

    Hooks hooks_;
    std::deque<ResultRow> rows_;
    std::deque<ResultRow> below_;
    // A list never loaded nor saved has no file whose rows must be kept: like the window,
    // it keeps kMaxResultRows rows.
    bool tiedToFile_ = false;
};

// The daily log file of DATE_LOG: one file per day in the data folder, named after the date.
class DailyLog {
public:
    // "YYYYMMDD.dtl" in the data folder; nothing when the data folder is unusable.
    [[nodiscard]] static std::optional<std::u16string> PathFor(const LocalTime& day);
    // "YYYYMMDD - Dustra": the main window's title while the daily log is kept.
    static std::u16string TitleFor(const LocalTime& day);

    // One save at time now. On the first save and whenever the day changed since the last
    // one (the title differs), the list is refilled from today's file when it exists, and on
    // the first save the rows it showed are kept among the file's (see MergeRows); then
    // today's file is written anew from the list. title is the window's title,
    // set to today's. False when the file could not be written, or was not written because
    // today's existing file could not be loaded: writing the list then would replace a day's
    // log that was never read. Such a file is left alone until the next reload.
    [[nodiscard]] bool Save(ResultLog& log, const LocalTime& now, std::u16string& title);
    // The failure code of the load the last Save made (kLogOpenFailed ... ), for the caller
    // to show as a load failure is shown; 0 when that save loaded nothing or loaded well.
    std::int32_t LoadResult() const { return loadResult_; }

private:
    // Whether title is one TitleFor gives: the daily log was running.
    [[nodiscard]] static bool isDailyTitle(std::u16string_view title);
    [[nodiscard]] bool reload(ResultLog& log, const std::u16string& path);

    std::int32_t loadResult_ = 0;
    std::optional<std::u16string> unreadFile_; // today's file whose load failed
};

} // namespace core
