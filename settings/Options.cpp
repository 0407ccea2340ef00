// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/Options.h"

#include "platform/DataDirectory.h"
#include "platform/EventLog.h"

namespace settings {
namespace {

// Holds the options in memory as atomics and moves them to and from an INI file, driven by the
// rows of kOptionTable. Read fills the values and remembers the path; Write needs that path, so a
// Read must come first. Values and SetValues copy the same values through the table's member
// pointers.
bool isIndex(int index) { return index >= 0 && index < kOptionCount; }

// Only -1 in both fields means no limits; beside another bound, -1 is a real limit.
bool isBounded(const OptionDescriptor& row) { return row.minimum != -1 || row.maximum != -1; }

} // namespace

std::int32_t ReadOption(const CIniFile& file, const OptionDescriptor& row) {
    const std::int32_t value =
        ParseProfileInt(file.GetString(row.section, row.key, row.defaultText));
    // Out of range means the default, not the nearest bound: with limits 0 to 10 and default "3",
    // a stored 50 gives 3.
    if (isBounded(row) && (value < row.minimum || value > row.maximum)) {
        return ParseProfileInt(row.defaultText);
    }
    return value;
}

Options& Options::instance() {
    static Options options;
    return options;
}

bool Options::Read() {
    const std::optional<std::u16string> path =
        platform::DataPath(kOptionsFileName, static_cast<int>(platform::DataPathMode::DataFile));
    if (!path) {
        DUSTRA_EVENT_LOG(platform::kStepFailed, 0, 0, kOptionsFileName);
        // With the path cleared, a later Write refuses instead of writing to an earlier file.
        path_.clear();
        SetValues(OptionValues{});
        return false;
    }
    return Read(*path);
}

bool Options::Read(std::u16string_view path) {
    CIniFile file;
    const CIniFile::LoadStatus status = file.Load(path);
    path_ = std::u16string(path);
    for (int index = 0; index < kOptionCount; ++index) {
        Set(index, ReadOption(file, kOptionTable[index]));
    }
    return status != CIniFile::LoadStatus::Failed;
}

bool Options::Write() {
    CIniFile file;
    // The file is loaded again so that its comments and unknown keys survive.
    if (path_.empty() || file.Load(path_) == CIniFile::LoadStatus::Failed) {
        DUSTRA_EVENT_LOG(platform::kStepFailed, 0, 0, path_);
        return false;
    }
    for (int index = 0; index < kOptionCount; ++index) {
        const OptionDescriptor& row = kOptionTable[index];
        // A zero is skipped only while its key is absent; an existing "1" must be overwritten, or
        // it would return at the next Read.
        if (!row.alwaysWritten && Get(index) == 0 && !file.GetString(row.section, row.key)) {
            continue;
        }
        file.SetInt(row.section, row.key, Get(index));
    }
    if (!file.Save()) {
        DUSTRA_EVENT_LOG(platform::kStepFailed, 0, 0, path_);
        return false;
    }
    return true;
}

std::int32_t Options::Get(int index) const {
    return isIndex(index) ? values_[index].load(std::memory_order_relaxed) : 0;
}

void Options::Set(int index, std::int32_t value) {
    if (isIndex(index)) {
        values_[index].store(value, std::memory_order_relaxed);
    }
}

bool Options::Toggle(OptionIndex index) {
    // Any value other than 1 becomes 1, and the change stays in memory even when Write fails.
    Set(index, Get(index) == 1 ? 0 : 1);
    return Write();
}

OptionValues Options::Values() const {
    OptionValues values;
    for (int index = 0; index < kOptionCount; ++index) {
        values.*kOptionTable[index].value = Get(index);
    }
    return values;
}

void Options::SetValues(const OptionValues& values) {
    for (int index = 0; index < kOptionCount; ++index) {
        Set(index, values.*kOptionTable[index].value);
    }
}

} // namespace settings
