// SPDX-License-Identifier: GPL-3.0-or-later
// One item a dry run reports: a deletion (with the file it duplicates, when a command compared
// contents) or a move. The command line writes them as text lines or as JSON; the window's
// preview lists them.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace core {

struct DryRunItem {
    enum class Action { Delete, Move };
    Action action = Action::Delete;
    std::u16string path;        // what would go or move
    std::u16string duplicateOf; // a deletion's kept copy; empty when it duplicates nothing
    std::u16string destination; // a move's
};

// The item as lines: "delete PATH", followed by "  same as KEPT" for a duplicate, or
// "move SOURCE -> DEST".
inline void ForEachDryRunLine(const DryRunItem& item,
                              const std::function<void(std::u16string_view)>& line) {
    if (item.action == DryRunItem::Action::Move) {
        line(u"move " + item.path + u" -> " + item.destination);
        return;
    }
    line(u"delete " + item.path);
    if (!item.duplicateOf.empty()) {
        line(u"  same as " + item.duplicateOf);
    }
}

// A report that hands each item on as its lines.
inline std::function<void(const DryRunItem&)>
DryRunLines(std::function<void(std::u16string_view)> line) {
    return [line = std::move(line)](const DryRunItem& item) { ForEachDryRunLine(item, line); };
}

} // namespace core
