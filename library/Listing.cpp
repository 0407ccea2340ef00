// SPDX-License-Identifier: GPL-3.0-or-later
// The listing routines: they fill a work list with the entries of a folder, optionally of its
// whole tree, in the seven-column row layout that the commands read.
#include "library/ErrorCodes.h"
#include "library/Formats.h"
#include "library/VimoModule.h"
#include "platform/DirectorySearch.h"
#include "platform/ParallelWork.h"
#include "platform/Text.h"

namespace {

using platform::EntryInfo;
namespace attr = platform::attr;

constexpr std::u16string_view kAllNames = u"*.*";

bool isDot(std::u16string_view name) { return name == u"."; }
bool isDotDot(std::u16string_view name) { return name == u".."; }

bool hasAttribute(const EntryInfo& entry, std::uint32_t attribute) {
    return (entry.attributes & attribute) != 0;
}

bool isCancelled(const ListOptions& options) {
    return options.cancelFlag != nullptr &&
           options.cancelFlag->load(std::memory_order_relaxed) != 0;
}

// The folder named by the caller's pattern is level 1; a folder is entered when the listing
// descends and the depth limit is off or reaches the level of the folder being listed.
bool levelAllowsEntering(const ListOptions& options, int level) {
    return options.descend == 1 && (options.maxDepth == 0 || options.maxDepth >= level);
}

// "." and ".." are never entered: they would lead back up and out of the listed tree.
bool mayEnter(const EntryInfo& entry) {
    return entry.isFolder && !isDot(entry.name) && !isDotDot(entry.name);
}

void beginListing(WorkList* list, WorkList* mirror, const ListOptions& options) {
    if (options.continuing == 1) {
        return;
    }
    for (WorkList* target : {list, mirror}) {
        if (target != nullptr) {
            target->deleteAll();
            target->setRedraw(false);
        }
    }
}

void endListing(WorkList* list, WorkList* mirror) {
    for (WorkList* target : {list, mirror}) {
        if (target != nullptr) {
            target->setRedraw(true);
        }
    }
}

enum class TimeZone { Local, Universal };

std::u16string modifiedText(const EntryInfo& entry, TimeZone zone) {
    return vimo::dateText(zone == TimeZone::Local ? platform::toLocalTime(entry.lastWrite)
                                                  : platform::toUniversalTime(entry.lastWrite));
}

// Columns 1 to 5 of a row, shared by GetFileLST and bMakeLST.
void writeEntryColumns(WorkList& list, WorkList* mirror, int row, const EntryInfo& entry,
                       std::uint32_t position, bool keyColumns) {
    if (entry.isFolder) {
        list.setCell(row, listing::kTypeText, vimo::kFolderTypeText);
    } else {
        list.setCell(row, listing::kSizeText, vimo::sizeText(entry.size));
        list.setCell(row, listing::kTypeText, vimo::typeText(entry.name));
    }
    list.setCell(row, listing::kModified, modifiedText(entry, TimeZone::Local));
    if (isDotDot(entry.name) || (!keyColumns && mirror == nullptr)) {
        return;
    }
    const std::u16string sizeKey = vimo::sizeKey(entry.size);
    const std::u16string orderKey = vimo::orderKey(entry.isFolder, position);
    if (keyColumns) {
        list.setCell(row, listing::kSizeKey, sizeKey);
        list.setCell(row, listing::kOrderKey, orderKey);
    }
    if (mirror != nullptr) {
        mirror->setCell(row, listing::kSizeKey, sizeKey);
        mirror->setCell(row, listing::kOrderKey, orderKey);
    }
}

// Which search of a listing: the caller's own pattern, or a subfolder entered below it. "Nothing
// found" describes the listing as a whole: an empty subfolder somewhere below does not set it,
// while a subfolder that cannot be searched does (part of the tree could not be listed).
enum class Level { Top, Below };

// Starts the search of a listing's own pattern. Without a scope folder the pattern's folder is
// opened by its path (its last step never through a link). With one, the folder is reached
// beneath the scope without following a link at any step, so a link put anywhere between the
// scope and the listed folder leads nowhere instead of out of the scope. Either way a folder
// that exists but cannot be opened or read is reported by the search (see DirectorySearch.h).
bool startTopSearch(platform::DirectorySearch& search, std::u16string_view pattern,
                    const ListingScope* scope) {
    if (scope == nullptr || scope->folder == nullptr) {
        return search.start(pattern);
    }
    const auto scopeText = platform::boundedText(scope->folder);
    if (!scopeText) {
        return false;
    }
    return search.startBeneath(*scopeText, scope->fd, std::u16string(platform::folderOf(pattern)),
                               platform::nameOf(pattern));
}

// Starts a search of every name in entry, a subfolder that parent returned. The subfolder is
// opened relative to parent's folder and only when it is still the folder the entry described,
// so a subfolder (or any folder above it) swapped for a link after it was read is not entered.
// Its path text, for the rows, is the one a pattern "<folder><name>/*.*" would have.
bool startChildSearch(platform::DirectorySearch& child, const platform::DirectorySearch& parent,
                      const EntryInfo& entry) {
    std::u16string folder = parent.folderPath() + entry.name;
    folder += platform::kSeparator;
    return child.startIn(parent.openChildFolder(entry), std::move(folder), kAllNames);
}

// GetFileLST: relative names in column 0, the entry's folder in column 6, optional folder rows.
class FileLister {
public:
    FileLister(WorkList* list, WorkList* mirror, bool keyColumns, bool skipSystem, bool skipHidden,
               std::int32_t* code, ListOptions& options)
        : list_(list), mirror_(mirror), keyColumns_(keyColumns), skipSystem_(skipSystem),
          skipHidden_(skipHidden), code_(code), options_(options) {}

    void list(std::u16string_view pattern, std::u16string& prefix, int mode,
              const ListingScope* scope) {
        beginListing(list_, mirror_, options_);
        platform::DirectorySearch search(readsDosFlags());
        const bool started = startTopSearch(search, pattern, scope);
        listSearch(search, started, prefix, mode, Level::Top);
    }

private:
    bool readsDosFlags() const { return skipSystem_ || skipHidden_; }

    // Lists what search yields; started is false when its folder could not be searched.
    void listSearch(platform::DirectorySearch& search, bool started, std::u16string& prefix,
                    int mode, Level where) {
        const int level = options_.depth + 1;
        if (!started) {
            setCode(vimo::kNothingFound);
            endListing(list_, mirror_);
            return;
        }
        const std::u16string& folder = search.folderPath();
        std::uint32_t position = 0;
        do {
            if (isCancelled(options_)) {
                break;
            }
            ++position;
            const EntryInfo& entry = search.entry();
            if (isLeftOut(entry, mode)) {
                continue;
            }
            if (mayEnter(entry) && levelAllowsEntering(options_, level)) {
                enter(search, entry, prefix, level);
                continue;
            }
            if ((mode == 3 || mode == 4) && entry.isFolder && level == 1) {
                continue;
            }
            addRow(entry, folder, prefix, position);
        } while (search.next());
        if (rowsListed_ == 0 && where == Level::Top) {
            setCode(vimo::kNothingFound);
        }
        endListing(list_, mirror_);
    }

    bool isLeftOut(const EntryInfo& entry, int mode) const {
        if (!entry.isFolder && (mode == 3 || mode == 4)) {
            return true;
        }
        if (isDot(entry.name) || (isDotDot(entry.name) && (mode == 2 || mode == 4))) {
            return true;
        }
        if (entry.isFolder && mode == 0) {
            return true;
        }
        return (skipSystem_ && hasAttribute(entry, attr::kSystem)) ||
               (skipHidden_ && hasAttribute(entry, attr::kHidden));
    }

    // Lists a subfolder with mode 2 under the extended prefix.
    void enter(const platform::DirectorySearch& parent, const EntryInfo& entry,
               std::u16string& prefix, int level) {
        options_.depth = static_cast<std::uint8_t>(level);
        options_.continuing = 1;
        const std::u16string savedPrefix = prefix;
        prefix += entry.name;
        prefix += platform::kSeparator;
        const bool folderRow = options_.folderRows == 1;
        if (folderRow) {
            const int row = list_->insertRow(0, prefix);
            list_->setCell(row, listing::kTypeText, vimo::kFolderRowTypeText);
            ++rowsListed_;
        }
        platform::DirectorySearch child(readsDosFlags());
        const bool started = startChildSearch(child, parent, entry);
        listSearch(child, started, prefix, 2, Level::Below);
        prefix = savedPrefix;
    }

    void addRow(const EntryInfo& entry, const std::u16string& folder, const std::u16string& prefix,
                std::uint32_t position) {
        ++rowsListed_;
        if (options_.rowCounter != nullptr) {
            *options_.rowCounter = static_cast<std::int32_t>(rowsListed_);
        }
        const int row = list_->insertRow(list_->count(), prefix + entry.name);
        if (mirror_ != nullptr) {
            mirror_->insertRow(row <= mirror_->count() ? row : mirror_->count(), prefix);
        }
        list_->setCell(row, listing::kPath, folder);
        writeEntryColumns(*list_, mirror_, row, entry, position, keyColumns_);
    }

    void setCode(std::int32_t code) {
        if (code_ != nullptr) {
            *code_ = code;
        }
    }

    WorkList* list_;
    WorkList* mirror_;
    bool keyColumns_;
    bool skipSystem_;
    bool skipHidden_;
    std::int32_t* code_;
    ListOptions& options_;
    std::size_t rowsListed_ = 0; // by this call, in every folder entered
};

// bMakeLST: bare names in column 0, the full path in column 6 when descending, system entries
// always left out; its level counter is the folderRows byte.
class PlainLister {
public:
    PlainLister(WorkList* list, WorkList* mirror, bool keyColumns, std::int32_t* code,
                ListOptions& options)
        : list_(list), mirror_(mirror), keyColumns_(keyColumns), code_(code), options_(options) {}

    void list(std::u16string_view pattern, int mode, const ListingScope* scope) {
        beginListing(list_, mirror_, options_);
        platform::DirectorySearch search(true);
        const bool started = startTopSearch(search, pattern, scope);
        listSearch(search, started, mode, Level::Top);
    }

private:
    // Lists what search yields; started is false when its folder could not be searched.
    void listSearch(platform::DirectorySearch& search, bool started, int mode, Level where) {
        const int level = options_.folderRows + 1;
        if (!started) {
            setCode(vimo::kNothingFound);
            endListing(list_, mirror_);
            return;
        }
        const std::u16string& folder = search.folderPath();
        const bool descending = options_.descend == 1;
        std::uint32_t position = 0;
        do {
            if (isCancelled(options_)) {
                break;
            }
            ++position;
            const EntryInfo& entry = search.entry();
            if (isLeftOut(entry, mode)) {
                continue;
            }
            const std::u16string fullPath = folder + entry.name;
            if (mayEnter(entry) && levelAllowsEntering(options_, level)) {
                options_.folderRows = static_cast<std::uint8_t>(level);
                options_.continuing = 1;
                platform::DirectorySearch child(true);
                const bool childStarted = startChildSearch(child, search, entry);
                listSearch(child, childStarted, mode, Level::Below);
                continue;
            }
            addRow(entry, descending ? fullPath : std::u16string(), position);
        } while (search.next());
        if (rowsListed_ == 0 && where == Level::Top) {
            setCode(vimo::kNothingFound);
        }
        endListing(list_, mirror_);
    }

    static bool isLeftOut(const EntryInfo& entry, int mode) {
        if (isDot(entry.name) || hasAttribute(entry, attr::kSystem)) {
            return true;
        }
        if (mode == 0) {
            return entry.isFolder;
        }
        return mode == 2 && isDotDot(entry.name);
    }

    void addRow(const EntryInfo& entry, const std::u16string& fullPath, std::uint32_t position) {
        ++rowsListed_;
        const int row = list_->insertRow(list_->count(), entry.name);
        if (mirror_ != nullptr) {
            mirror_->insertRow(row <= mirror_->count() ? row : mirror_->count(), entry.name);
        }
        if (!fullPath.empty()) {
            list_->setCell(row, listing::kPath, fullPath);
        }
        writeEntryColumns(*list_, mirror_, row, entry, position, keyColumns_);
    }

    void setCode(std::int32_t code) {
        if (code_ != nullptr) {
            *code_ = code;
        }
    }

    WorkList* list_;
    WorkList* mirror_;
    bool keyColumns_;
    std::int32_t* code_;
    ListOptions& options_;
    std::size_t rowsListed_ = 0; // by this call, in every folder entered
};

struct FolderListFilter {
    bool skipSystem;
    bool skipHidden;
    bool testCancel;
};

// GetFolderLST and bFindDirectory: the subfolders directly in a folder, dates in universal time.
void listSubfolders(WorkList* list, std::u16string_view folder, FolderListFilter filter,
                    std::int32_t* code, const ListOptions* options, const ListingScope* scope) {
    if (list == nullptr) {
        return;
    }
    list->deleteAll();
    list->setRedraw(false);
    std::u16string pattern = platform::withoutTrailingSeparator(folder);
    pattern += platform::kSeparator;
    pattern += u'*';
    // "." and ".." are never rows here, so they are not even read.
    platform::DirectorySearch search(filter.skipSystem || filter.skipHidden,
                                     platform::DirectorySearch::Dots::Skipped);
    const bool anyEntry = !folder.empty() && startTopSearch(search, pattern, scope);
    if (!anyEntry) {
        // An empty folder is a folder without subfolders, not one that cannot be searched.
        if (code != nullptr && !search.matchedNothing()) {
            *code = vimo::kNothingFound;
        }
        list->setRedraw(true);
        return;
    }
    std::int32_t rows = 0;
    do {
        if (filter.testCancel && options != nullptr && isCancelled(*options)) {
            break;
        }
        const EntryInfo& entry = search.entry();
        if (!entry.isFolder || isDot(entry.name) || isDotDot(entry.name) ||
            (filter.skipSystem && hasAttribute(entry, attr::kSystem)) ||
            (filter.skipHidden && hasAttribute(entry, attr::kHidden))) {
            continue;
        }
        ++rows;
        if (filter.testCancel && options != nullptr && options->rowCounter != nullptr) {
            *options->rowCounter = rows;
        }
        const int row = list->insertRow(list->count(), entry.name);
        list->setCell(row, listing::kSizeText, vimo::sizeText(entry.size));
        list->setCell(row, listing::kTypeText, vimo::kFolderTypeText);
        list->setCell(row, listing::kModified, modifiedText(entry, TimeZone::Universal));
    } while (search.next());
    list->setRedraw(true);
}

void writeTreeSize(FolderSizeRequest& request, std::u16string_view markName) {
    if (request.nameList == nullptr) {
        return;
    }
    const std::u16string key = vimo::sizeKey(static_cast<std::uint64_t>(request.totalBytes));
    const std::u16string text = vimo::sizeTextOfKey(key);
    const int rows = std::min(request.rowCount, request.nameList->count());
    for (int row = 0; row < rows; ++row) {
        if (request.nameList->cell(row, listing::kName) != markName) {
            continue;
        }
        request.nameList->setCell(row, listing::kSizeText, text);
        if (request.sizeList != nullptr) {
            request.sizeList->setCell(row, listing::kSizeKey, key);
            request.sizeList->setCell(row, listing::kSizeText, text);
        }
    }
}

// One level of the measurement, over what search yields: every file's size is added, every
// subfolder measured as a level of its own, and then the running total written into the
// marked rows. A stop request seen at an entry ends the level at once, writing nothing; the
// level above goes on to its own next entry, where it sees the request too. So every level
// writes, and the outermost, last, writes the full total.
void measureLevel(FolderSizeRequest& request, platform::DirectorySearch& search,
                  std::u16string_view markName) {
    do {
        if (request.stopFlag.load(std::memory_order_relaxed) != 0) {
            return;
        }
        const EntryInfo& entry = search.entry();
        if (isDot(entry.name) || isDotDot(entry.name)) {
            continue;
        }
        if (entry.isFolder) {
            platform::DirectorySearch child(false);
            if (startChildSearch(child, search, entry)) {
                measureLevel(request, child, markName);
            }
        } else {
            request.totalBytes += static_cast<double>(entry.size);
        }
    } while (search.next());
    writeTreeSize(request, markName);
}

} // namespace

// The program's pool for the listings' status reads from now on (see VimoModule.h).
VIMO_EXPORT void DustraShareParallelWork(DustraForEachRange programsRanges) {
    platform::ParallelWork::useSharedRanges(programsRanges);
}

namespace {

std::uint8_t listFiles(WorkList* list, WorkList* mirror, const char16_t* pattern,
                       const char16_t* prefix, std::int32_t mode, std::int32_t keyColumns,
                       std::int32_t skipSystem, std::int32_t skipHidden, std::int32_t* code,
                       ListOptions* options, const ListingScope* scope) {
    if (list == nullptr) {
        return 1;
    }
    ListOptions defaults;
    ListOptions& used = options != nullptr ? *options : defaults;
    const auto patternText = platform::boundedText(pattern, platform::kLongTextCapacity);
    const auto prefixText = platform::boundedText(prefix, platform::kLongTextCapacity);
    // A pattern or prefix longer than a path buffer cannot be searched: like a search that
    // cannot start.
    std::u16string searchPattern(patternText && prefixText ? *patternText : u"");
    std::u16string listedPrefix(prefixText ? *prefixText : u"");
    FileLister(list, mirror, keyColumns != 0, skipSystem != 0, skipHidden != 0, code, used)
        .list(searchPattern, listedPrefix, mode, scope);
    return 1;
}

std::uint8_t makeList(WorkList* list, WorkList* mirror, const char16_t* pattern, std::int32_t mode,
                      std::int32_t keyColumns, std::int32_t* code, ListOptions* options,
                      const ListingScope* scope) {
    if (list == nullptr) {
        return 1;
    }
    ListOptions defaults;
    ListOptions& used = options != nullptr ? *options : defaults;
    const auto patternText = platform::boundedText(pattern, platform::kLongTextCapacity);
    PlainLister(list, mirror, keyColumns != 0, code, used)
        .list(patternText ? *patternText : u"", mode, scope);
    return 1;
}

std::uint8_t listFolders(WorkList* list, const char16_t* folder, std::int32_t skipSystem,
                         std::int32_t skipHidden, std::int32_t* code, const ListOptions* options,
                         const ListingScope* scope) {
    const auto folderText = platform::boundedText(folder, platform::kLongTextCapacity);
    listSubfolders(list, folderText ? *folderText : u"", {skipSystem != 0, skipHidden != 0, true},
                   code, options, scope);
    return 1;
}

} // namespace

VIMO_EXPORT std::uint8_t GetFileLST(WorkList* list, WorkList* mirror, char16_t* pattern,
                                    char16_t* prefix, std::int32_t mode, std::int32_t keyColumns,
                                    std::int32_t skipSystem, std::int32_t skipHidden, std::int32_t,
                                    std::int32_t* code, ListOptions* options) {
    return listFiles(list, mirror, pattern, prefix, mode, keyColumns, skipSystem, skipHidden, code,
                     options, nullptr);
}

VIMO_EXPORT std::uint8_t bMakeLST(WorkList* list, WorkList* mirror, char16_t* pattern,
                                  std::int32_t mode, std::int32_t keyColumns, std::int32_t* code,
                                  ListOptions* options) {
    return makeList(list, mirror, pattern, mode, keyColumns, code, options, nullptr);
}

VIMO_EXPORT std::uint8_t GetFolderLST(WorkList* list, char16_t* folder, std::int32_t skipSystem,
                                      std::int32_t skipHidden, std::int32_t* code,
                                      ListOptions* options) {
    return listFolders(list, folder, skipSystem, skipHidden, code, options, nullptr);
}

VIMO_EXPORT std::uint8_t DustraGetFileLSTBeneath(WorkList* list, WorkList* mirror,
                                                 char16_t* pattern, char16_t* prefix,
                                                 std::int32_t mode, std::int32_t keyColumns,
                                                 std::int32_t skipSystem, std::int32_t skipHidden,
                                                 std::int32_t, std::int32_t* code,
                                                 ListOptions* options, const ListingScope* scope) {
    return listFiles(list, mirror, pattern, prefix, mode, keyColumns, skipSystem, skipHidden, code,
                     options, scope);
}

VIMO_EXPORT std::uint8_t DustraMakeLSTBeneath(WorkList* list, WorkList* mirror, char16_t* pattern,
                                              std::int32_t mode, std::int32_t keyColumns,
                                              std::int32_t* code, ListOptions* options,
                                              const ListingScope* scope) {
    return makeList(list, mirror, pattern, mode, keyColumns, code, options, scope);
}

VIMO_EXPORT std::uint8_t DustraGetFolderLSTBeneath(WorkList* list, char16_t* folder,
                                                   std::int32_t skipSystem, std::int32_t skipHidden,
                                                   std::int32_t* code, ListOptions* options,
                                                   const ListingScope* scope) {
    return listFolders(list, folder, skipSystem, skipHidden, code, options, scope);
}

VIMO_EXPORT std::uint8_t bFindDirectory(WorkList* list, char16_t* folder, std::int32_t* code,
                                        std::int32_t) {
    const auto folderText = platform::boundedText(folder, platform::kLongTextCapacity);
    listSubfolders(list, folderText ? *folderText : u"", {true, false, false}, code, nullptr,
                   nullptr);
    return 1;
}

VIMO_EXPORT void vGetSubFolderSize(FolderSizeRequest* request) {
    if (request == nullptr || request->stopFlag.load() != 0) {
        return;
    }
    const auto treePath = platform::boundedText(request->treePath);
    const auto markName = platform::boundedText(request->markName, 256);
    if (!treePath || treePath->empty() || !markName) {
        return;
    }
    // A folder whose search cannot start (missing, unreadable) is measured as nothing, and
    // nothing is written.
    platform::DirectorySearch search(false);
    if (!search.start(std::u16string(*treePath) + platform::kSeparator +
                      std::u16string(kAllNames))) {
        return;
    }
    measureLevel(*request, search, *markName);
}

VIMO_EXPORT std::uint8_t bMakeLSTD(WorkList* list, const char16_t* text0, const char16_t* text1,
                                   const char16_t* text2, const char16_t* text3,
                                   const char16_t* text4, std::int32_t onTop, std::int32_t) {
    if (list == nullptr || text0 == nullptr || text0[0] == 0) {
        return 1;
    }
    const int row = list->insertRow(onTop != 0 ? 0 : list->count(), text0);
    const char16_t* rest[] = {text1, text2, text3, text4};
    for (int column = 1; column <= 4; ++column) {
        const char16_t* text = rest[column - 1];
        if (text == nullptr || text[0] == 0) {
            break;
        }
        list->setCell(row, column, text);
    }
    return 1;
}
