// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/FreeNames.h"

#include "platform/EventLog.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <cstdint>
#include <new>
#include <optional>

namespace core {
namespace {

// The number of a "(n)" suffix: the whole text between the parentheses is a decimal number
// above 0, after blanks and an optional "+". Anything else is no number.
std::optional<std::uint64_t> suffixNumber(std::u16string_view text) {
    while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) {
        text.remove_prefix(1);
    }
    if (!text.empty() && text.front() == u'+') {
        text.remove_prefix(1);
    }
    // Eighteen digits keep n + 1 exact; a longer run counts as text.
    if (text.empty() || text.size() > 18) {
        return std::nullopt;
    }
    const auto value = platform::decimalValue(text);
    return value == 0u ? std::nullopt : value;
}

std::u16string numberedStem(std::u16string_view stem) {
    if (stem.empty() || stem.back() != u')') {
        return std::u16string(stem) + u"(2)";
    }
    const auto open = stem.rfind(u'(', stem.size() - 1);
    if (open == std::u16string_view::npos) {
        return std::u16string(stem) + u"(2)";
    }
    const auto number = suffixNumber(stem.substr(open + 1, stem.size() - open - 2));
    if (!number) {
        return std::u16string(stem) + u"(2)";
    }
    return std::u16string(stem.substr(0, open)) + u"(" +
           platform::decimalText(static_cast<std::int64_t>(*number + 1)) + u")";
}

} // namespace

std::u16string NextNameCandidate(std::u16string_view path) {
    const std::u16string_view folder = platform::folderOf(path);
    const std::u16string_view name = path.substr(folder.size());
    auto dot = name.rfind(u'.');
    // The leading dot of a hidden name is part of the name: ".profile" stays hidden.
    if (dot == 0) {
        dot = std::u16string_view::npos;
    }
    std::u16string candidate(folder);
    candidate += numberedStem(name.substr(0, dot));
    if (dot != std::u16string_view::npos) {
        candidate += name.substr(dot);
    }
    return candidate;
}

int StepToFreeName(std::u16string& path, const NameTaken& taken) {
    try {
        if (!taken(path)) {
            return kNameFree;
        }
        std::u16string candidate = NextNameCandidate(path);
        if (platform::nativeLength(candidate) > platform::kMaxNativePathBytes) {
            DUSTRA_EVENT_LOG(platform::kEventError, static_cast<std::int32_t>(candidate.size()), 0,
                             path);
            return kNameFailed;
        }
        path = std::move(candidate);
        return taken(path) ? kNameTaken : kNameFree;
    } catch (const std::bad_alloc&) {
        DUSTRA_EVENT_LOG(platform::kEventError, 0, 0, path);
        return kNameFailed;
    }
}

} // namespace core
