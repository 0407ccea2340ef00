// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Wildcard.h"

#include "platform/Text.h"

namespace platform {
namespace {

// Greedy match with one backtrack point: the last "*" seen absorbs one more character each
// time the rest fails, which is linear for the usual patterns and never exponential.
bool matchesPlain(std::u16string_view pattern, std::u16string_view name) {
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t starAt = std::u16string_view::npos;
    std::size_t resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starAt = p++;
            resumeAt = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == u'?' || foldLetter(pattern[p]) == foldLetter(name[n]))) {
            ++p;
            ++n;
        } else if (starAt != std::u16string_view::npos) {
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') {
        ++p;
    }
    return p == pattern.size();
}

} // namespace

bool hasWildcards(std::u16string_view pattern) {
    return pattern.find_first_of(u"*?") != std::u16string_view::npos;
}

bool matchesWildcard(std::u16string_view pattern, std::u16string_view name) {
    if (matchesPlain(pattern, name)) {
        return true;
    }
    if (pattern.ends_with(u".*")) {
        pattern.remove_suffix(2);
        return name.find(u'.') == std::u16string_view::npos && matchesPlain(pattern, name);
    }
    return false;
}

} // namespace platform
