// SPDX-License-Identifier: GPL-3.0-or-later
// The binder of the file-list library: loads libVimoModule.so by name (the program's folder
// first), binds all eighteen routines or none, and offers a wrapper for each routine the
// program calls. Every wrapper binds on demand, so a later call can succeed after a failed
// start. A bound library is handed the program's thread pool (see platform/ParallelWork.h). It
// also builds the listers' search patterns and keeps one sort direction per mode.
#pragma once

#include "library/VimoModule.h"
#include "platform/SharedLibrary.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

namespace core {

class CVimoLibrary {
public:
    static constexpr std::u16string_view kLoadFailedText = u"VimoModule.dllのロードに失敗しました";
    static constexpr std::u16string_view kRoutineMissingText =
        u"関数のロードに失敗しました\n\nVimoModule.dllが最新であるか確認してください。";

    // fileName: the library's file name (tests give another library's path).
    explicit CVimoLibrary(std::string fileName = kVimoModuleFileName);
    ~CVimoLibrary();
    CVimoLibrary(const CVimoLibrary&) = delete;
    CVimoLibrary& operator=(const CVimoLibrary&) = delete;

    // The program's one binder.
    static CVimoLibrary& instance();

    // Binds the library and all eighteen routines; shows why not and returns false otherwise.
    [[nodiscard]] bool Load();
    // Releases the library and empties every slot. While a task runs on the worker the release
    // waits until the task has ended (endWorkerTask); returns whether it happened now.
    [[nodiscard]] bool Unload();
    [[nodiscard]] bool IsLoaded() const;

    // Brackets a task on the worker thread, during which the library must stay loaded.
    void beginWorkerTask();
    void endWorkerTask();

    // The version text of the bound library (string resource 9999), empty when unbound.
    std::u16string VersionText() const;

    // The search patterns of the two listers (folder and extension; folders end with "/").
    static std::u16string FileListPattern(std::u16string_view folder,
                                          std::u16string_view extension);
    static std::u16string PlainListPattern(std::u16string_view folder,
                                           std::u16string_view extension);

    // Wrappers. Each returns its failure value without calling when the library cannot be bound.
    // An empty folder lists nothing and returns true; an empty extension becomes "*".
    // The three listers take the program's options: with a scope folder they call the
    // library's scoped entry points (see VimoModule.h), and a library without those lists
    // nothing and returns false rather than list without the scope.
    [[nodiscard]] bool bMakeLST(WorkList* list, WorkList* mirror, std::u16string_view folder,
                                std::u16string& extension, std::int32_t mode, bool buildPattern,
                                bool keyColumns, std::int32_t* code, ScopedListOptions* options);
    [[nodiscard]] bool GetFileLST(WorkList* list, WorkList* mirror, std::u16string_view folder,
                                  std::u16string& extension, std::u16string_view prefix,
                                  std::int32_t mode, bool keyColumns, bool skipSystem,
                                  bool skipHidden, std::int32_t* code, ScopedListOptions* options);
    [[nodiscard]] bool GetFolderLST(WorkList* list, std::u16string_view folder, bool skipSystem,
                                    bool skipHidden, std::int32_t* code,
                                    ScopedListOptions* options);
    // Modes 0 to 3 sort with the binder's direction flag of the mode; other modes return true
    // without sorting and produce no array.
    [[nodiscard]] bool bSortItem(WorkList* list, std::u16string_view folder, std::int32_t mode,
                                 SortArray** array, std::int32_t* code, ListOptions* options);
    [[nodiscard]] bool bReMakeLST(WorkList* list, WorkList* mirror, SortArray** array,
                                  bool keyColumns, std::int32_t* code, ListOptions* options);
    [[nodiscard]] bool bMakeLSTD(WorkList* list, std::u16string_view text0,
                                 std::u16string_view text1, std::u16string_view text2,
                                 std::u16string_view text3, std::u16string_view text4, bool onTop);
    // The replaced text, or an empty text when the routine is unavailable.
    std::u16string bReplace(std::u16string_view source, std::u16string_view search,
                            std::u16string_view replacement, std::uint8_t* replaced);
    void vErrorFunc(std::int32_t code, std::u16string_view prefix = {});
    std::uint32_t dwGetTimeSecond(const std::uint16_t* hour, const std::uint16_t* minute,
                                  const std::uint16_t* second);
    std::uint16_t wGetDataDiff(std::uint16_t year, std::uint16_t month, std::uint16_t day);
    // output: 262 units; untouched when the routine is unavailable.
    void vOpenFolder(std::u16string_view initial, std::u16string_view title, char16_t* output,
                     std::uint32_t flags);

    // The direction the next sort of a mode runs (non-zero: descending).
    std::uint8_t SortDirection(std::int32_t mode) const;
    // Every mode's next direction, and setting them back: a preview that sorts as the run it
    // previews will (from the same directions) must leave them for that run.
    using SortDirections = std::array<std::uint8_t, 4>;
    SortDirections SavedSortDirections() const { return directions_; }
    void RestoreSortDirections(const SortDirections& directions) { directions_ = directions; }

private:
    struct Routines {
        bEditNullCheckFn bEditNullCheck = nullptr;
        bMakeLSTFn bMakeLST = nullptr;
        bMakeBakUpFn bMakeBakUp = nullptr;
        bReplaceFn bReplace = nullptr;
        bSortItemFn bSortItem = nullptr;
        bReMakeLSTFn bReMakeLST = nullptr;
        vErrorFuncFn vErrorFunc = nullptr;
        bRecoveryFn bRecovery = nullptr;
        bFindDirectoryFn bFindDirectory = nullptr;
        bMakeLSTDFn bMakeLSTD = nullptr;
        vHeightRightTextFn vHeightRightText = nullptr;
        dwGetTimeSecondFn dwGetTimeSecond = nullptr;
        wGetDataDiffFn wGetDataDiff = nullptr;
        vOpenFolderFn vOpenFolder = nullptr;
        vGetSubFolderSizeFn vGetSubFolderSize = nullptr;
        GetFileLSTFn GetFileLST = nullptr;
        GetFolderLSTFn GetFolderLST = nullptr;
        CopyMoveFileFn CopyMoveFile = nullptr;
        // The program's own, optional (see VimoModule.h).
        DustraGetFileLSTBeneathFn getFileListBeneath = nullptr;
        DustraMakeLSTBeneathFn makeListBeneath = nullptr;
        DustraGetFolderLSTBeneathFn getFolderListBeneath = nullptr;
    };

    // The routines, binding the library first when it is not bound; nullptr when that fails.
    const Routines* bound();
    [[nodiscard]] bool bindAll();
    void bindScopedListers();
    void shareParallelWork() const;
    void release();

    std::string fileName_;
    platform::SharedLibrary library_;
    Routines routines_;
    bool loaded_ = false;
    std::array<std::uint8_t, 4> directions_{}; // per sort mode; all ascending at start
    mutable std::mutex taskMutex_;
    int workerTasks_ = 0;
    bool unloadPending_ = false;
};

} // namespace core
