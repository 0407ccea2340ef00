// SPDX-License-Identifier: GPL-3.0-or-later
// The CAP, NUM and SCRL indicators of the status bar. Qt tells nothing of the lock keys, so
// their states come from the keyboard LEDs the kernel shows in /sys/class/leds
// ("input3::capslock" and so on), which every desktop session on a local keyboard keeps lit as
// the locks are. Without such an LED (no local keyboard: a remote or virtual display, a
// container) the indicators stay greyed, as they look with every lock off.
#pragma once

#include <QString>
#include <optional>

namespace ui {

struct LockStates {
    bool capsLock = false;
    bool numLock = false;
    bool scrollLock = false;

    friend bool operator==(const LockStates&, const LockStates&) = default;
};

inline constexpr const char16_t* kKeyboardLedsFolder = u"/sys/class/leds";

// A lock is on when the LED of any keyboard for it is lit (a brightness other than 0).
// Nothing when ledsFolder holds no keyboard LED at all.
std::optional<LockStates> ReadLockStates(const QString& ledsFolder);

} // namespace ui
