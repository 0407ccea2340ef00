// SPDX-License-Identifier: GPL-3.0-or-later
// The rows of the result log without its window: the texts of a finished task's row, the
// WRITE_LOG rule that leaves out tasks which changed nothing, the row colours by 処理名, and the
// line a row takes in a log file. The window's result log and the command line share them.
#pragma once

#include "core/TaskRecord.h"
#include "platform/FileSystem.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace core {

// A local date and time, as both lists show it. The clock is a parameter wherever a row is
// made, so that tests and replays choose "now".
using LocalTime = platform::CivilTime;
using Clock = std::function<LocalTime()>;
LocalTime CurrentLocalTime();
// "%04d/%02d/%02d %02d:%02d:%02d": the 日付 column of both lists.
std::u16string DateTimeText(const LocalTime& time);

// Columns of the result log.
namespace resultlog {
inline constexpr int kDate = 0;
inline constexpr int kName = 1;
inline constexpr int kInfo = 2;
inline constexpr int kStatus = 3;
inline constexpr int kPath = 4;
} // namespace resultlog

// The list keeps the newest rows: before a row is added to a list of kMaxResultRows - 1 rows or
// more, the row at that position (the oldest of a full list) goes.
inline constexpr int kMaxResultRows = 10000;
inline constexpr std::u16string_view kFailedTaskName = u"エラー";

struct ResultRow {
    std::u16string date;
    std::u16string name;
    std::u16string info;
    std::u16string status;
    std::u16string path;

    friend bool operator==(const ResultRow&, const ResultRow&) = default;
};

// The WRITE_LOG rule: with the option at 1, a task that succeeded (result 0 or 1011) without
// deleting or moving anything adds no row. A failed task, and one the user stopped, always adds
// one.
[[nodiscard]] bool IsLoggedResult(int writeLogOption, const TaskRecord& task);

// The 処理名 of a done code: the command's name, "エラー" for the failure code 10, and nothing
// for any other number.
std::u16string_view DoneCodeName(std::int32_t doneCode);

// The message of an error result; nothing for a code without one.
std::u16string_view ResultErrorMessage(std::int32_t result);

// Whether a task really ran or was a dry run, which changes nothing and only tells what a run
// would do.
enum class RunKind { Real, Preview };

// Added to the 状態 text of a task that was asked to stop (abortRequested set when it ended):
// its count tells what went before the stop.
inline constexpr std::u16string_view kStoppedMark = u"（中断）";

// The 状態 text: for success the count with what was done ("3件のファイルを移動しました"; for a
// preview what would be done, "3件のファイルを移動します（プレビュー）"), for an error the failed
// item, a full-width colon and the message; nothing for a result code that has no message. A
// stopped task's text ends with kStoppedMark ("3件のファイルを削除しました（中断）").
std::u16string ResultStatusText(std::int32_t doneCode, const TaskRecord& task,
                                RunKind kind = RunKind::Real);

// The whole row of a finished task as it arrives at time now. A done code or a result code
// without a text leaves that cell empty and writes an event-log entry.
ResultRow MakeResultRow(std::int32_t doneCode, const TaskRecord& task, const LocalTime& now,
                        RunKind kind = RunKind::Real);

// The background of a row when rows are coloured by command (COLOR 1); nothing for a 処理名
// without a colour of its own, which takes the system's window colour.
struct RowColour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    friend bool operator==(const RowColour&, const RowColour&) = default;
};
[[nodiscard]] std::optional<RowColour> ResultRowColour(std::u16string_view name);

// A row as a line of a log file, without its line feed: the five cells in column order,
// separated by "," and neither quoted nor escaped.
std::u16string LogFileLine(const ResultRow& row);

} // namespace core
