// SPDX-License-Identifier: GPL-3.0-or-later
// Our UTF-16 texts as Qt's: both are UTF-16, so the units are taken over unchanged.
#pragma once

#include <QString>
#include <string_view>

namespace platform {

inline QString toQString(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace platform
