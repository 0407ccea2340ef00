#include "core/ResultLog.h"

namespace core {

ResultLog::ResultLog(Hooks hooks) : hooks_(std::move(hooks)) {}

int ResultLog::Count() const { return static_cast<int>(rows_.size()); }

const ResultRow& ResultLog::Row(int position) const {
    return rows_.at(static_cast<std::size_t>(position));
}

bool ResultLog::AddTaskRow(std::int32_t, const TaskRecord&, const LocalTime&, int) {
    return false;
}

void ResultLog::InsertTop(ResultRow) {}

void ResultLog::Clear() {}

std::string ResultLog::FileBytes() const { return {}; }

bool ResultLog::Save(std::u16string_view) const { return false; }

std::int32_t ResultLog::Load(std::u16string_view) { return kLogOpenFailed; }

std::vector<ResultRow> ResultLog::ParseLogText(std::u16string_view) { return {}; }

void ResultLog::notifyBefore(Change, int) const {}

void ResultLog::notifyAfter(Change, int) const {}

std::optional<std::u16string> DailyLog::PathFor(const LocalTime&) { return std::nullopt; }

std::u16string DailyLog::TitleFor(const LocalTime&) { return {}; }

bool DailyLog::Save(ResultLog&, const LocalTime&, std::u16string&) { return false; }

} // namespace core
