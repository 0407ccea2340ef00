#include "core/TaskRecord.h"

#include <cstring>

namespace core {
namespace {

struct CommandNames {
    std::int32_t id;
    std::u16string_view code;
    std::u16string_view name;
};

constexpr CommandNames kCommands[] = {
    {1, u"WF", u"重複ファイル削除"},
    {2, u"FF", u"同名フォルダ⇔ファイル名削除"},
    {3, u"EM", u"空フォルダ削除"},
    {4, u"EX", u"未登録拡張子削除"},
    {5, u"BL", u"ブラックリストファイル削除"},
    {6, u"SZ", u"指定サイズファイル削除"},
    {7, u"TR", u"ファイル移動"},
    {8, u"PK", u"日付別一括削除"},
    {11, u"SW", u"サブフォルダ重複ファイル削除"},
};

const CommandNames* find(std::int32_t command) {
    for (const CommandNames& entry : kCommands) {
        if (entry.id == command) {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace

std::u16string_view CommandName(std::int32_t command) {
    const CommandNames* entry = find(command);
    return entry != nullptr ? entry->name : std::u16string_view();
}

std::u16string_view CommandCode(std::int32_t command) {
    const CommandNames* entry = find(command);
    return entry != nullptr ? entry->code : std::u16string_view();
}

bool IsCommand(std::int32_t command) { return find(command) != nullptr; }

TaskRecord& TaskRecord::operator=(const TaskRecord& other) {
    if (this == &other) {
        return *this;
    }
    result = other.result;
    doneCount = other.doneCount;
    std::memcpy(folderPath, other.folderPath, sizeof folderPath);
    std::memcpy(registeredFolder, other.registeredFolder, sizeof registeredFolder);
    useRecycleBin = other.useRecycleBin;
    includeReadOnly = other.includeReadOnly;
    sizeValue = other.sizeValue;
    sizeUnit = other.sizeUnit;
    sizeCompare = other.sizeCompare;
    std::memcpy(musicDestination, other.musicDestination, sizeof musicDestination);
    std::memcpy(commonKeyword, other.commonKeyword, sizeof commonKeyword);
    musicKeywords = other.musicKeywords;
    std::memcpy(imageDestination, other.imageDestination, sizeof imageDestination);
    imageKeywords = other.imageKeywords;
    std::memcpy(videoDestination, other.videoDestination, sizeof videoDestination);
    videoKeywords = other.videoKeywords;
    std::memcpy(otherDestination, other.otherDestination, sizeof otherDestination);
    otherKeywords = other.otherKeywords;
    std::memcpy(sparePath, other.sparePath, sizeof sparePath);
    subfolderDepth = other.subfolderDepth;
    std::memcpy(progressText, other.progressText, sizeof progressText);
    abortRequested.store(other.abortRequested.load());
    musicEnabled = other.musicEnabled;
    imageEnabled = other.imageEnabled;
    videoEnabled = other.videoEnabled;
    otherEnabled = other.otherEnabled;
    dayCount = other.dayCount;
    std::memcpy(infoText, other.infoText, sizeof infoText);
    std::memcpy(failedItem, other.failedItem, sizeof failedItem);
    progressPos = other.progressPos;
    progressTotal = other.progressTotal;
    listedCount = other.listedCount;
    folderCount = other.folderCount;
    statusView = other.statusView;
    return *this;
}

} // namespace core
