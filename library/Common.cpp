// SPDX-License-Identifier: GPL-3.0-or-later
// The library's identity and its small common routines: the error box, time of day in
// seconds, day difference, and the two edit-control helpers.
#include "library/Calendar.h"
#include "library/ErrorCodes.h"
#include "library/VimoModule.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"

#include <QLineEdit>
#include <ctime>

// Exports a string resource table that ends in a zero entry, and five small routines that keep no
// state between calls. The two that show a box turn a null text pointer into an empty text before
// passing it to platform::showMessage. The date routine leaves its arithmetic to dayDifference,
// and the edit helpers read their buffer through boundedText.
VIMO_EXPORT const VimoStringResource VimoStringResources[] = {
    {kVimoVersionResource, u"01.02.00"},
    {kVimoFileNameResource, u"libVimoModule.so"},
    {0, nullptr},
};

namespace {

constexpr std::u16string_view kErrorCaption = u"Error";

// A view must not be built from a null pointer, so null becomes an empty view.
std::u16string_view textOf(const char16_t* text) {
    return text == nullptr ? std::u16string_view() : std::u16string_view(text);
}

} // namespace

VIMO_EXPORT void vErrorFunc(std::int32_t code, const char16_t* prefix, std::int32_t) {
    std::u16string text(textOf(prefix));
    text += vimo::errorText(code);
    // The cut falls at the end, so a very long prefix pushes out the error text, not itself.
    if (text.size() > platform::kMaxPathLength) {
        text.resize(platform::kMaxPathLength);
    }
    platform::showMessage({std::u16string(kErrorCaption), text, platform::MessageIcon::Error,
                           platform::MessageButtons::Ok, platform::MessageAnswer::Ok});
}

VIMO_EXPORT std::uint32_t dwGetTimeSecond(const std::uint16_t* hour, const std::uint16_t* minute,
                                          const std::uint16_t* second, std::int32_t) {
    // A null pointer counts as 0. Hour 1, minute 2, second 3 give 3600 + 120 + 3 = 3723; even
    // three values of 65,535 fit 32 bits.
    const auto valueOf = [](const std::uint16_t* value) -> std::uint32_t {
        return value == nullptr ? 0u : *value;
    };
    return valueOf(hour) * 3600u + valueOf(minute) * 60u + valueOf(second);
}

VIMO_EXPORT std::uint16_t wGetDataDiff(std::uint32_t year, std::uint32_t month, std::uint32_t day,
                                       std::int32_t) {
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    // tm_year counts from 1900 and tm_mon from 0: 5 March 2024 arrives as 124, 2, 5.
    return vimo::dayDifference(year, month, day, today.tm_year + 1900, today.tm_mon + 1,
                               today.tm_mday);
}

VIMO_EXPORT std::uint8_t bEditNullCheck(QLineEdit* edit, char16_t* text, const char16_t* message,
                                        std::int32_t) {
    const auto value = platform::boundedText(text);
    // No value from boundedText passes as filled; only a readable, empty text brings up the
    // message and returns 0.
    if (!value || !value->empty()) {
        return 1;
    }
    platform::showMessage({std::u16string(kErrorCaption), std::u16string(textOf(message)),
                           platform::MessageIcon::Warning, platform::MessageButtons::Ok,
                           platform::MessageAnswer::Ok});
    if (edit != nullptr) {
        edit->setFocus();
    }
    return 0;
}

VIMO_EXPORT void vHeightRightText(QLineEdit* edit, char16_t* text, std::int32_t) {
    const auto value = platform::boundedText(text);
    if (edit == nullptr || !value) {
        return;
    }
    // Selecting from the start leaves the caret at the end, which the edit scrolls into view.
    edit->setSelection(0, static_cast<int>(value->size()));
}
