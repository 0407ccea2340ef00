// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/LockIndicators.h"

#include <QDir>
#include <QFile>

namespace ui {
namespace {

// An LED is on when its brightness file holds a number other than 0.
bool isLit(const QString& ledFolder) {
    QFile brightness(ledFolder + QStringLiteral("/brightness"));
    if (!brightness.open(QIODevice::ReadOnly)) {
        return false;
    }
    bool number = false;
    // The content "1\n" is trimmed and read as 1. Empty or non-numeric content leaves number
    // false, and the LED counts as off.
    const int value = brightness.readAll().trimmed().toInt(&number);
    return number && value != 0;
}

} // namespace

std::optional<LockStates> ReadLockStates(const QString& ledsFolder) {
    const QDir folder(ledsFolder);
    // A folder that does not exist gives an empty list, which ends as nullopt below.
    const QStringList leds = folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    LockStates states;
    bool anyKeyboardLed = false;
    for (const QString& name : leds) {
        bool* state = nullptr;
        if (name.endsWith(QStringLiteral("::capslock"))) {
            state = &states.capsLock;
        } else if (name.endsWith(QStringLiteral("::numlock"))) {
            state = &states.numLock;
        } else if (name.endsWith(QStringLiteral("::scrolllock"))) {
            state = &states.scrollLock;
        } else {
            continue;
        }
        // Set before the brightness is read, so a keyboard with all its locks off gives three
        // false states and not nullopt. With two keyboards the states are joined by "or": capslock
        // LEDs at 0 and 1 make capsLock true.
        anyKeyboardLed = true;
        *state = *state || isLit(folder.filePath(name));
    }
    if (!anyKeyboardLed) {
        return std::nullopt;
    }
    return states;
}

} // namespace ui
