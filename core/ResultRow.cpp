// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ResultRow.h"

#include "platform/EventLog.h"
#include "settings/SettingsData.h"

#include <cstdio>
#include <ctime>
#include <string>

namespace core {
namespace {

// Counts as success next to 0, so a task that ends with it gets a count text and no error text;
// kErrorTexts has no entry for it.
constexpr std::int32_t kNothingFound = 1011;

struct ErrorText {
    std::int32_t result;
    std::u16string_view message;
};

// ResultErrorMessage takes the first entry whose code matches, so each code belongs here once. A
// code that is missing gives an empty 状態 cell, and MakeResultRow then writes an event-log entry.
constexpr ErrorText kErrorTexts[] = {
    {1004, u"ファイルの移動に失敗しました"},
    {1007, u"ファイルの削除に失敗しました"},
    {1009, u"フォルダの削除に失敗しました"},
    {1010, u"メモリ領域不足"},
    {1017, u"タイマーの起動に失敗しました"},
    {1018, u"登録フォルダ内の実在するフォルダではないため処理しませんでした"},
    {1019, u"実行記録を書き込めないため処理を中止しました"},
    {1020, u"パスが長すぎるため処理できません"},
    {2051, u"ファイルが開けません"},
    {2053, u"ファイルを読込めません"},
    {2055, u"設定ファイルにデータがありません"},
    {2056, u"ファイルサイズの取得に失敗しました"},
};

struct NameColour {
    std::u16string_view name;
    RowColour colour;
};

// ResultRowColour compares the whole name, so a key must equal the row's 処理名 character for
// character or the row stays without a colour.
constexpr NameColour kRowColours[] = {
    {u"重複ファイル削除", {220, 255, 255}},
    {u"同名フォルダ⇔ファイル名削除", {255, 220, 255}},
    {u"空フォルダ削除", {255, 255, 220}},
    {u"未登録拡張子削除", {220, 220, 255}},
    {u"ブラックリストファイル削除", {255, 220, 220}},
    {u"指定サイズファイル削除", {220, 255, 220}},
    {u"ファイル移動", {200, 220, 255}},
    {u"日付別一括削除", {255, 200, 220}},
    {u"サブフォルダ重複ファイル削除", {220, 255, 200}},
    {u"エラー", {255, 64, 64}},
};

bool succeeded(const TaskRecord& task) { return task.result == 0 || task.result == kNothingFound; }

// Widens byte by byte, which is right for ASCII alone: a UTF-8 character of three bytes would
// become three wrong code units. The callers pass only formatted numbers and dates.
std::u16string asciiText(std::string_view text) { return std::u16string(text.begin(), text.end()); }

// Only TR and EM have wordings of their own; any other done code, the failure code included, falls
// through to the text for deleted files.
std::u16string_view doneWording(std::int32_t doneCode, RunKind kind) {
    const bool preview = kind == RunKind::Preview;
    if (doneCode == static_cast<std::int32_t>(CommandId::TR)) {
        return preview ? u"件のファイルを移動します（プレビュー）" : u"件のファイルを移動しました";
    }
    if (doneCode == static_cast<std::int32_t>(CommandId::EM)) {
        return preview ? u"件のフォルダを削除します（プレビュー）" : u"件のフォルダを削除しました";
    }
    return preview ? u"件のファイルを削除します（プレビュー）" : u"件のファイルを削除しました";
}

std::u16string countText(std::int32_t doneCode, const TaskRecord& task, RunKind kind) {
    return asciiText(std::to_string(task.doneCount)) + std::u16string(doneWording(doneCode, kind));
}

// Without a message the failed item is dropped too, because ResultStatusText and MakeResultRow
// recognise an unknown code by the empty text.
std::u16string errorText(const TaskRecord& task) {
    const std::u16string_view message = ResultErrorMessage(task.result);
    if (message.empty()) {
        return {};
    }
    return std::u16string(settings::fieldText(task.failedItem)) + u"：" + std::u16string(message);
}

} // namespace

LocalTime CurrentLocalTime() { return platform::toLocalTime({std::time(nullptr), 0}); }

std::u16string DateTimeText(const LocalTime& time) {
    // A usual date takes 19 characters. Fields far out of range could need more than the buffer
    // holds, and snprintf then cuts the text instead of writing past it.
    char text[64];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", time.year, time.month,
                  time.day, time.hour, time.minute, time.second);
    return asciiText(text);
}

bool IsLoggedResult(int writeLogOption, const TaskRecord& task) {
    // A task the user stopped always says so, also when it had removed nothing yet.
    const bool stopped = task.abortRequested.load() != 0;
    // With the option at 1, result 1011, a count of 0 and no stop, this is false and no row is
    // added; a count of 1, or result 1004, makes it true.
    return stopped || !(writeLogOption == 1 && task.doneCount == 0 && succeeded(task));
}

std::u16string_view DoneCodeName(std::int32_t doneCode) {
    if (doneCode == kFailedDone) {
        return kFailedTaskName;
    }
    return CommandName(doneCode);
}

std::u16string_view ResultErrorMessage(std::int32_t result) {
    for (const ErrorText& entry : kErrorTexts) {
        if (entry.result == result) {
            return entry.message;
        }
    }
    return {};
}

std::u16string ResultStatusText(std::int32_t doneCode, const TaskRecord& task, RunKind kind) {
    std::u16string text = succeeded(task) ? countText(doneCode, task, kind) : errorText(task);
    // The failures come before the stop mark: three deletions, two failures and a stop give
    // "3件のファイルを削除しました（2件は失敗しました）（中断）".
    if (!text.empty() && task.failedCount > 0) {
        text += u"（" + asciiText(std::to_string(task.failedCount)) + u"件は失敗しました）";
    }
    // An empty text stays empty, so that a code without a message is still logged as such.
    if (!text.empty() && task.abortRequested.load() != 0) {
        text += kStoppedMark;
    }
    return text;
}

ResultRow MakeResultRow(std::int32_t doneCode, const TaskRecord& task, const LocalTime& now,
                        RunKind kind) {
    ResultRow row;
    row.date = DateTimeText(now);
    row.name = DoneCodeName(doneCode);
    row.info = settings::fieldText(task.infoText);
    row.status = ResultStatusText(doneCode, task, kind);
    row.path = settings::fieldText(task.folderPath);
    // The row is returned even with an empty cell; the event log keeps the number that had no
    // text.
    if (row.name.empty()) {
        DUSTRA_EVENT_LOG(platform::kEventError, doneCode, 0);
    }
    if (row.status.empty()) {
        DUSTRA_EVENT_LOG(platform::kEventError, task.result, 0);
    }
    return row;
}

std::optional<RowColour> ResultRowColour(std::u16string_view name) {
    for (const NameColour& entry : kRowColours) {
        if (entry.name == name) {
            return entry.colour;
        }
    }
    return std::nullopt;
}

std::u16string LogFileLine(const ResultRow& row) {
    std::u16string line;
    // The 4 is for the commas between five cells.
    line.reserve(row.date.size() + row.name.size() + row.info.size() + row.status.size() +
                 row.path.size() + 4);
    line += row.date;
    for (const std::u16string* cell : {&row.name, &row.info, &row.status, &row.path}) {
        line += u',';
        line += *cell;
    }
    return line;
}

} // namespace core
