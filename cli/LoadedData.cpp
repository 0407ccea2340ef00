// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/LoadedData.h"

#include "core/RunJournal.h"
#include "platform/DataDirectory.h"

#include <cstdio>

namespace cli {

std::unique_ptr<settings::SettingsData> loadImage() {
    // What a killed save left beside the data files goes before they are read; how many
    // files that was is of no concern here.
    platform::RemoveStaleDataFiles();
    auto image = settings::LoadNewSettings();
    if (!image) {
        std::fputs("dustra-cli: the settings could not be loaded\n", stderr);
    }
    return image;
}

std::optional<LoadedData> loadForCommands() {
    settings::Options& options = settings::Options::instance();
    if (!options.Read()) {
        std::fputs("dustra-cli: the options file could not be read\n", stderr);
        return std::nullopt;
    }
    auto image = loadImage();
    if (!image) {
        return std::nullopt;
    }
    core::CVimoLibrary& library = core::CVimoLibrary::instance();
    if (!library.Load()) {
        return std::nullopt;
    }
    return LoadedData{options, std::move(image), library};
}

std::optional<std::string> journalFolderOrSay() {
    auto folder = core::JournalFolder();
    if (!folder) {
        std::fputs("dustra-cli: the data folder cannot be determined\n", stderr);
    }
    return folder;
}

} // namespace cli
