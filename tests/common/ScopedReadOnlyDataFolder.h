// SPDX-License-Identifier: GPL-3.0-or-later
// Sets the process's read-only switch of the data folder for the life of the object, then
// puts the previous state back.
#pragma once

#include "platform/DataDirectory.h"

namespace testing_support {

class ReadOnlySwitch {
public:
    explicit ReadOnlySwitch(bool on) : previous_(platform::DataFolderReadOnly()) {
        platform::SetDataFolderReadOnly(on);
    }
    ~ReadOnlySwitch() { platform::SetDataFolderReadOnly(previous_); }
    ReadOnlySwitch(const ReadOnlySwitch&) = delete;
    ReadOnlySwitch& operator=(const ReadOnlySwitch&) = delete;

private:
    bool previous_;
};

} // namespace testing_support
