// SPDX-License-Identifier: GPL-3.0-or-later
// The eight program-wide options, kept in section "Dustra" of "Dustra.ini" in the data folder.
// Read once at start-up; every change is followed by a Write of all eight keys, which replaces
// the file whole (other sections and keys of the file are kept). The GUI and the command line
// share this object; neither needs a window for it.
#pragma once

#include "settings/IniFile.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace settings {

inline constexpr std::u16string_view kOptionsFileName = u"Dustra.ini";
inline constexpr std::u16string_view kOptionsSection = u"Dustra";

// Table indexes of the options; Get and Set take them.
enum class OptionIndex : int {
    Timer = 0,
    Cpu = 1,
    WriteLog = 2,
    DateLog = 3,
    Color = 4,
    Execute = 5,
    Cancel = 6,
    Option = 7,
    Preview = 8,
};
inline constexpr int kOptionCount = 9;

// One value per option, as the options dialog and the start-up see them.
struct OptionValues {
    std::int32_t timer = 0;    // scheduler tick: 0 none, 1 every second, 2 every 10 s, 3 every 30 s
    std::int32_t cpu = 0;      // pause per examined item: 0 none, 1 5 ms, 2 10 ms
    std::int32_t writeLog = 0; // 1: successful tasks that deleted or moved nothing add no row
    std::int32_t dateLog = 0;  // 1: the result log is saved to one file per day
    std::int32_t color = 0;    // 1: result rows are coloured by command
    std::int32_t execute = 0;  // pump period: 0 by queue length, 1 1,000 ms, 2 500 ms, 3 100 ms
    std::int32_t cancel = 0;   // 1: the close button hides the window to the notification area
    std::int32_t option = 0;   // where tasks run: 0 by how started, 1 UI thread, 2 worker thread
    std::int32_t preview = 0;  // 1: a by-hand run first lists what it would do, to untick

    friend bool operator==(const OptionValues&, const OptionValues&) = default;
};

// One row of the table that drives reading and writing. A value outside minimum..maximum reads
// as the default; -1 for both means unbounded.
struct OptionDescriptor {
    std::u16string_view section;
    std::u16string_view key;
    std::u16string_view defaultText;
    std::int32_t minimum;
    std::int32_t maximum;
    std::int32_t OptionValues::*value;
    // Written by every save; a key that is not is written only once it is on or in the file,
    // so that the files of users who never switch it on stay as they were.
    bool alwaysWritten = true;
};

// The nine rows, in index order.
inline constexpr std::array<OptionDescriptor, kOptionCount> kOptionTable{{
    {kOptionsSection, u"TIMER", u"0", 0, 3, &OptionValues::timer},
    {kOptionsSection, u"CPU", u"0", 0, 2, &OptionValues::cpu},
    {kOptionsSection, u"WRITE_LOG", u"0", 0, 1, &OptionValues::writeLog},
    {kOptionsSection, u"DATE_LOG", u"0", 0, 1, &OptionValues::dateLog},
    {kOptionsSection, u"COLOR", u"0", 0, 1, &OptionValues::color},
    {kOptionsSection, u"EXECUTE", u"0", 0, 3, &OptionValues::execute},
    {kOptionsSection, u"CANCEL", u"0", 0, 1, &OptionValues::cancel},
    {kOptionsSection, u"OPTION", u"0", 0, 2, &OptionValues::option},
    {kOptionsSection, u"PREVIEW", u"0", 0, 1, &OptionValues::preview, false},
}};

// The value of one row in a loaded file: the key's number, or the default when the key (or its
// section) is missing or its number lies outside the row's range.
std::int32_t ReadOption(const CIniFile& file, const OptionDescriptor& row);

// The options object. Values are written by the UI thread and read by any thread (CPU by a
// command on the worker), so each is held as an atomic 32-bit value.
class Options {
public:
    Options() = default;
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;

    // The program's one options object.
    static Options& instance();

    // Reads every option from "Dustra.ini" in the data folder, or from path. Options the file does
    // not give are 0. False when the file exists but cannot be read (or the data folder cannot
    // be resolved); the options are all 0 then. Read() creates the data folder when it is
    // missing, unless it is read-only (platform::SetDataFolderReadOnly); a missing file is
    // never created, and reads as all 0.
    bool Read();
    bool Read(std::u16string_view path);

    // Writes all eight keys into the file given to Read: reads the file's current text, changes
    // the eight lines and replaces the file whole. False when any of that fails, also when the
    // file exists but cannot be read (replacing it would lose what it holds); the old file then
    // stays as it was, and the values in memory keep their new state.
    bool Write();

    // The value at a table index; 0 outside 0 to 7.
    std::int32_t Get(int index) const;
    std::int32_t Get(OptionIndex index) const { return Get(static_cast<int>(index)); }
    // Stores a value in memory, without a range check; outside 0 to 7 nothing happens.
    void Set(int index, std::int32_t value);
    void Set(OptionIndex index, std::int32_t value) { Set(static_cast<int>(index), value); }

    // The menu toggles: 1 becomes 0, anything else 1; then Write.
    bool Toggle(OptionIndex index);

    OptionValues Values() const;
    void SetValues(const OptionValues& values);

    std::int32_t timer() const { return Get(OptionIndex::Timer); }
    std::int32_t cpu() const { return Get(OptionIndex::Cpu); }
    std::int32_t writeLog() const { return Get(OptionIndex::WriteLog); }
    std::int32_t dateLog() const { return Get(OptionIndex::DateLog); }
    std::int32_t color() const { return Get(OptionIndex::Color); }
    std::int32_t execute() const { return Get(OptionIndex::Execute); }
    std::int32_t cancel() const { return Get(OptionIndex::Cancel); }
    std::int32_t option() const { return Get(OptionIndex::Option); }

    // The options file, set by Read.
    const std::u16string& Path() const { return path_; }

private:
    std::array<std::atomic<std::int32_t>, kOptionCount> values_{};
    std::u16string path_;
};

} // namespace settings
