/*
 * Copies one task record onto another field by field, so that the target takes over the source's
 * settings, folder texts, counters and status texts. The fixed text arrays are copied whole, the
 * keyword tables by their own assignment and the stop flag by an atomic load and store. The list
 * is kept by hand: a field added to the record must be added here too, or an assignment leaves its
 * old value standing.
 */
#include "core/TaskRecord.h"

#include <cstring>

namespace core {

TaskRecord& TaskRecord::operator=(const TaskRecord& other) {
    // memcpy may not be given overlapping memory, so a record assigned to itself leaves here.
    if (this == &other) {
        return *this;
    }
    result = other.result;
    doneCount = other.doneCount;
    failedCount = other.failedCount;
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
    // The flag alone is atomic; the copy as a whole is not one step.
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
    // Just the pointer is copied: both records then report to one view, which has to outlive them.
    statusView = other.statusView;
    return *this;
}

} // namespace core
