// SPDX-License-Identifier: GPL-3.0-or-later
// The file-list library's interface: the work-list model the routines fill, the records they
// take, and the eighteen routines it exports by name. The program never links against the
// library; it loads libVimoModule.so at run time and binds every routine with dlsym, using the
// function types below.
#pragma once

#include "platform/ParallelWork.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class QLineEdit;

// A table of rows of UTF-16 text cells. The library only ever sees a reference to one.
class WorkList {
public:
    virtual ~WorkList() = default;
    virtual int count() const = 0;
    // Inserts a row whose column 0 is column0; index = count() appends, 0 puts it on top.
    // Returns the index the row received.
    virtual int insertRow(int index, std::u16string_view column0) = 0;
    virtual void setCell(int row, int column, std::u16string_view text) = 0;
    // The text of a cell, empty for a missing row or cell; valid until the list next changes.
    virtual std::u16string_view cell(int row, int column) const = 0;
    virtual void deleteAll() = 0;
    // Suspends and resumes redrawing; no effect on the content.
    virtual void setRedraw(bool enabled) = 0;
};

// Columns of a listing row.
namespace listing {
inline constexpr int kName = 0;
inline constexpr int kSizeText = 1;
inline constexpr int kTypeText = 2;
inline constexpr int kModified = 3;
inline constexpr int kSizeKey = 4;
inline constexpr int kOrderKey = 5;
inline constexpr int kPath = 6;
inline constexpr int kColumnCount = 7;
} // namespace listing

// Options of the listers, the sort and the rebuild; callers zero it before every listing.
struct ListOptions {
    std::uint8_t depth = 0;      // level counter of GetFileLST
    std::uint8_t continuing = 0; // 1 while a listing descends: the list is not cleared
    std::uint8_t descend = 0;    // 1: enter subfolders; the sort and rebuild use column 6
    std::uint8_t maxDepth = 0;   // deepest level entered; 0 = no limit
    std::uint8_t folderRows = 0; // GetFileLST: a row per folder entered; bMakeLST: its level
    std::int32_t* rowCounter = nullptr;
    // Non-zero stops a listing before its next entry (it keeps the rows listed so far and
    // returns as usual), and the sort and the rebuild before their next row (they return 0 and
    // leave the code as it was).
    const std::atomic<std::int32_t>* cancelFlag = nullptr;
};
// The record as callers by name lay it out: nothing beyond these 24 bytes is read.
static_assert(sizeof(ListOptions) == 24);
static_assert(offsetof(ListOptions, depth) == 0 && offsetof(ListOptions, continuing) == 1 &&
              offsetof(ListOptions, descend) == 2 && offsetof(ListOptions, maxDepth) == 3 &&
              offsetof(ListOptions, folderRows) == 4 && offsetof(ListOptions, rowCounter) == 8 &&
              offsetof(ListOptions, cancelFlag) == 16);
static_assert(sizeof(std::atomic<std::int32_t>) == 4);

// The program's own addition to a listing, passed to the program's entry points below: a
// folder (ending with '/') that the listed pattern's folder lies beneath or equals. The listing
// opens its top folder beneath it without following any link on the way; a top not reachable
// so lists nothing, as a missing folder would.
struct ListingScope {
    const char16_t* folder = nullptr;
    // folder already held open by the caller (O_PATH, never a link), or -1: the listing opens
    // it itself. Saves opening it again for every one of many small listings.
    std::int32_t fd = -1;
};

// What the program's own listings are given: the options record and, apart from it, the scope.
struct ScopedListOptions : ListOptions {
    const char16_t* scopeFolder = nullptr; // ListingScope::folder; none: an unscoped listing
    std::int32_t scopeFd = -1;             // ListingScope::fd
    ListingScope scope() const { return {scopeFolder, scopeFd}; }
};

// Request of vGetSubFolderSize.
struct FolderSizeRequest {
    WorkList* nameList = nullptr; // column 0 searched for markName
    WorkList* sizeList = nullptr; // receives the size columns
    std::int32_t rowCount = 0;    // rows of nameList to examine
    char16_t treePath[262] = {};  // folder measured
    char16_t markName[256] = {};
    double totalBytes = 0;
    std::atomic<std::uint8_t> stopFlag{0}; // non-zero stops at once
};
static_assert(offsetof(FolderSizeRequest, nameList) == 0 &&
              offsetof(FolderSizeRequest, sizeList) == 8 &&
              offsetof(FolderSizeRequest, rowCount) == 16 &&
              offsetof(FolderSizeRequest, treePath) == 20 &&
              offsetof(FolderSizeRequest, markName) == 544 &&
              offsetof(FolderSizeRequest, totalBytes) == 1056 &&
              offsetof(FolderSizeRequest, stopFlag) == 1064 && sizeof(FolderSizeRequest) == 1072);

// One row of the sort's array, as the rebuild writes it back.
struct SortRecord {
    std::u16string name;
    std::u16string path;
    std::u16string type;
    std::u16string sizeKey;
    std::u16string modified;
    std::u16string orderKey;
};

// The array bSortItem hands to its caller: the rows in sorted order, held in the library's own
// compact form. The caller passes it to bReMakeLST and then releases it with ReleaseSortArray.
class SortArray {
public:
    virtual ~SortArray() = default;
    virtual std::size_t size() const = 0;
    // The record at a position of the sorted order.
    virtual SortRecord record(std::size_t position) const = 0;
};
inline void ReleaseSortArray(SortArray* array) { delete array; }

// The library's string resources, an exported table ended by an entry with id 0.
struct VimoStringResource {
    std::uint32_t id;
    const char16_t* text;
};
inline constexpr std::uint32_t kVimoVersionResource = 9999;   // "01.02.00"
inline constexpr std::uint32_t kVimoFileNameResource = 10000; // the library's file name
inline constexpr const char* kVimoModuleFileName = "libVimoModule.so";

// Every routine's type, in the order the program binds them.
using bEditNullCheckFn = std::uint8_t (*)(QLineEdit* edit, char16_t* text, const char16_t* message,
                                          std::int32_t ignored);
using bMakeLSTFn = std::uint8_t (*)(WorkList* list, WorkList* mirror, char16_t* pattern,
                                    std::int32_t mode, std::int32_t keyColumns, std::int32_t* code,
                                    ListOptions* options);
using bMakeBakUpFn = std::uint8_t (*)(WorkList* log, const char16_t* source, const char16_t* target,
                                      std::int32_t* code, std::int32_t ignored);
using bReplaceFn = std::uint8_t (*)(const char16_t* source, const char16_t* search,
                                    const char16_t* replacement, char16_t* output,
                                    std::uint8_t* replaced);
using bSortItemFn = std::uint8_t (*)(WorkList* list, const char16_t* folder, std::int32_t mode,
                                     std::uint8_t* descending, SortArray** array,
                                     std::int32_t* code, ListOptions* options);
using bReMakeLSTFn = std::uint8_t (*)(WorkList* list, WorkList* mirror, SortArray** array,
                                      std::int32_t keyColumns, std::int32_t* code,
                                      ListOptions* options);
using vErrorFuncFn = void (*)(std::int32_t code, const char16_t* prefix, std::int32_t ignored);
using bRecoveryFn = std::uint8_t (*)(WorkList* log, std::int32_t* code, std::int32_t ignored);
using bFindDirectoryFn = std::uint8_t (*)(WorkList* list, char16_t* folder, std::int32_t* code,
                                          std::int32_t ignored);
using bMakeLSTDFn = std::uint8_t (*)(WorkList* list, const char16_t* text0, const char16_t* text1,
                                     const char16_t* text2, const char16_t* text3,
                                     const char16_t* text4, std::int32_t onTop,
                                     std::int32_t ignored);
using vHeightRightTextFn = void (*)(QLineEdit* edit, char16_t* text, std::int32_t ignored);
using dwGetTimeSecondFn = std::uint32_t (*)(const std::uint16_t* hour, const std::uint16_t* minute,
                                            const std::uint16_t* second, std::int32_t ignored);
using wGetDataDiffFn = std::uint16_t (*)(std::uint32_t year, std::uint32_t month, std::uint32_t day,
                                         std::int32_t ignored);
using vOpenFolderFn = void (*)(const char16_t* initial, const char16_t* title, char16_t* output,
                               std::uint32_t flags, std::int32_t ignored);
using vGetSubFolderSizeFn = void (*)(FolderSizeRequest* request);
using GetFileLSTFn = std::uint8_t (*)(WorkList* list, WorkList* mirror, char16_t* pattern,
                                      char16_t* prefix, std::int32_t mode, std::int32_t keyColumns,
                                      std::int32_t skipSystem, std::int32_t skipHidden,
                                      std::int32_t ignored, std::int32_t* code,
                                      ListOptions* options);
using GetFolderLSTFn = std::uint8_t (*)(WorkList* list, char16_t* folder, std::int32_t skipSystem,
                                        std::int32_t skipHidden, std::int32_t* code,
                                        ListOptions* options);
using CopyMoveFileFn = std::uint32_t (*)(const char16_t* source, const char16_t* destination,
                                         std::int32_t move, std::int32_t folder,
                                         std::int32_t descramble, std::uint32_t chunk,
                                         std::int32_t skipIdentical);

// The export names, in binding order.
inline constexpr const char* kVimoExportNames[] = {
    "bEditNullCheck",   "bMakeLST",        "bMakeBakUp",   "bReplace",       "bSortItem",
    "bReMakeLST",       "vErrorFunc",      "bRecovery",    "bFindDirectory", "bMakeLSTD",
    "vHeightRightText", "dwGetTimeSecond", "wGetDataDiff", "vOpenFolder",    "vGetSubFolderSize",
    "GetFileLST",       "GetFolderLST",    "CopyMoveFile",
};
inline constexpr const char* kVimoStringTableName = "VimoStringResources";

// Beyond the routines, optional: the program hands the library its thread pool, so that the
// library's listings run on the program's helper threads within the program's limit (a paced
// run's none) instead of on threads of the library's own (see platform/ParallelWork.h). A
// library without it, or one the program never hands its pool, lists on threads of its own.
using DustraShareParallelWorkFn = void (*)(DustraForEachRange programsRanges);
inline constexpr const char* kVimoShareParallelWorkName = "DustraShareParallelWork";

// Also the program's own: the three listers with a scope, each taking the exported routine's
// arguments and then the scope. The exported routines themselves list without one.
using DustraGetFileLSTBeneathFn = std::uint8_t (*)(WorkList* list, WorkList* mirror,
                                                   char16_t* pattern, char16_t* prefix,
                                                   std::int32_t mode, std::int32_t keyColumns,
                                                   std::int32_t skipSystem, std::int32_t skipHidden,
                                                   std::int32_t ignored, std::int32_t* code,
                                                   ListOptions* options, const ListingScope* scope);
using DustraMakeLSTBeneathFn = std::uint8_t (*)(WorkList* list, WorkList* mirror, char16_t* pattern,
                                                std::int32_t mode, std::int32_t keyColumns,
                                                std::int32_t* code, ListOptions* options,
                                                const ListingScope* scope);
using DustraGetFolderLSTBeneathFn = std::uint8_t (*)(WorkList* list, char16_t* folder,
                                                     std::int32_t skipSystem,
                                                     std::int32_t skipHidden, std::int32_t* code,
                                                     ListOptions* options,
                                                     const ListingScope* scope);
inline constexpr const char* kVimoGetFileLSTBeneathName = "DustraGetFileLSTBeneath";
inline constexpr const char* kVimoMakeLSTBeneathName = "DustraMakeLSTBeneath";
inline constexpr const char* kVimoGetFolderLSTBeneathName = "DustraGetFolderLSTBeneath";

// The library's own declarations of its exports.
#define VIMO_EXPORT extern "C" __attribute__((visibility("default")))
#ifdef VIMO_MODULE_BUILD
VIMO_EXPORT const VimoStringResource VimoStringResources[];
VIMO_EXPORT std::uint8_t bEditNullCheck(QLineEdit*, char16_t*, const char16_t*, std::int32_t);
VIMO_EXPORT std::uint8_t bMakeLST(WorkList*, WorkList*, char16_t*, std::int32_t, std::int32_t,
                                  std::int32_t*, ListOptions*);
VIMO_EXPORT std::uint8_t bMakeBakUp(WorkList*, const char16_t*, const char16_t*, std::int32_t*,
                                    std::int32_t);
VIMO_EXPORT std::uint8_t bReplace(const char16_t*, const char16_t*, const char16_t*, char16_t*,
                                  std::uint8_t*);
VIMO_EXPORT std::uint8_t bSortItem(WorkList*, const char16_t*, std::int32_t, std::uint8_t*,
                                   SortArray**, std::int32_t*, ListOptions*);
VIMO_EXPORT std::uint8_t bReMakeLST(WorkList*, WorkList*, SortArray**, std::int32_t, std::int32_t*,
                                    ListOptions*);
VIMO_EXPORT void vErrorFunc(std::int32_t, const char16_t*, std::int32_t);
VIMO_EXPORT std::uint8_t bRecovery(WorkList*, std::int32_t*, std::int32_t);
VIMO_EXPORT std::uint8_t bFindDirectory(WorkList*, char16_t*, std::int32_t*, std::int32_t);
VIMO_EXPORT std::uint8_t bMakeLSTD(WorkList*, const char16_t*, const char16_t*, const char16_t*,
                                   const char16_t*, const char16_t*, std::int32_t, std::int32_t);
VIMO_EXPORT void vHeightRightText(QLineEdit*, char16_t*, std::int32_t);
VIMO_EXPORT std::uint32_t dwGetTimeSecond(const std::uint16_t*, const std::uint16_t*,
                                          const std::uint16_t*, std::int32_t);
VIMO_EXPORT std::uint16_t wGetDataDiff(std::uint32_t, std::uint32_t, std::uint32_t, std::int32_t);
VIMO_EXPORT void vOpenFolder(const char16_t*, const char16_t*, char16_t*, std::uint32_t,
                             std::int32_t);
VIMO_EXPORT void vGetSubFolderSize(FolderSizeRequest*);
VIMO_EXPORT std::uint8_t GetFileLST(WorkList*, WorkList*, char16_t*, char16_t*, std::int32_t,
                                    std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                    std::int32_t*, ListOptions*);
VIMO_EXPORT std::uint8_t GetFolderLST(WorkList*, char16_t*, std::int32_t, std::int32_t,
                                      std::int32_t*, ListOptions*);
VIMO_EXPORT std::uint32_t CopyMoveFile(const char16_t*, const char16_t*, std::int32_t, std::int32_t,
                                       std::int32_t, std::uint32_t, std::int32_t);
VIMO_EXPORT void DustraShareParallelWork(DustraForEachRange);
VIMO_EXPORT std::uint8_t DustraGetFileLSTBeneath(WorkList*, WorkList*, char16_t*, char16_t*,
                                                 std::int32_t, std::int32_t, std::int32_t,
                                                 std::int32_t, std::int32_t, std::int32_t*,
                                                 ListOptions*, const ListingScope*);
VIMO_EXPORT std::uint8_t DustraMakeLSTBeneath(WorkList*, WorkList*, char16_t*, std::int32_t,
                                              std::int32_t, std::int32_t*, ListOptions*,
                                              const ListingScope*);
VIMO_EXPORT std::uint8_t DustraGetFolderLSTBeneath(WorkList*, char16_t*, std::int32_t, std::int32_t,
                                                   std::int32_t*, ListOptions*,
                                                   const ListingScope*);
#endif
