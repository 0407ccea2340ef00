// SPDX-License-Identifier: GPL-3.0-or-later
// The file search's name patterns, under Windows rules: "*" matches any run of characters
// (also none, also dots), "?" exactly one, letters compare ignoring case, and a trailing ".*"
// also matches a name with no extension, so "*.*" matches every name.
#pragma once

#include <string_view>

namespace platform {

[[nodiscard]] bool hasWildcards(std::u16string_view pattern);
[[nodiscard]] bool matchesWildcard(std::u16string_view pattern, std::u16string_view name);

} // namespace platform
