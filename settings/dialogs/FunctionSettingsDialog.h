// The function-settings dialog: the list of registered folders, the categories of their
// commands and each category's items with their values; add, update, delete and reorder
// folders, edit items through the value editors and the keyword dialog, apply to the live
// settings image and the data file.
#pragma once

#include "settings/SettingsData.h"

#include <QDialog>
#include <functional>
#include <string>

namespace core {
class CVimoLibrary;
}

namespace settings::dialogs {

class COption : public QDialog {
public:
    struct Hooks {
        // After an apply replaced the live image: how folders moved, old slot → new slot (-1
        // for a deleted folder), so that queued rows follow their folder or are dropped.
        std::function<void(const std::vector<int>& newSlotOfOldSlot)> applied;
    };
    COption(SettingsData& image, std::u16string imagePath, core::CVimoLibrary& library,
            Hooks hooks = {}, QWidget* parent = nullptr);
};

} // namespace settings::dialogs
