// SPDX-License-Identifier: GPL-3.0-or-later
// What the commands read from the data folder, each said on stderr when it cannot be had: the
// settings, the options and the file-list library, and the journals' folder.
#pragma once

#include "core/VimoLibrary.h"
#include "settings/Options.h"
#include "settings/SettingsData.h"

#include <memory>
#include <optional>
#include <string>

namespace cli {

// The settings, after what a killed save left beside the data files is removed; nothing when
// they cannot be loaded.
[[nodiscard]] std::unique_ptr<settings::SettingsData> loadImage();

// What running commands needs, loaded in the window program's order: the options, the
// settings and the file-list library.
struct LoadedData {
    settings::Options& options;
    std::unique_ptr<settings::SettingsData> image;
    core::CVimoLibrary& library;
};

// Nothing when a part could not be loaded.
[[nodiscard]] std::optional<LoadedData> loadForCommands();

// The journals' folder; nothing when the data folder cannot be determined.
[[nodiscard]] std::optional<std::string> journalFolderOrSay();

} // namespace cli
