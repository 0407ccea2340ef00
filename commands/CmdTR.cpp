// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/CmdTR.h"

#include "core/TaskProgress.h"
#include "platform/EventLog.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "settings/SettingsData.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>
#include <type_traits>
#include <unordered_set>
#include <vector>

namespace commands {
namespace {

// The type text the lister gives the row of a folder it entered.
constexpr std::u16string_view kFolderRowType = u"フォルダ";
// The extensions that select folders instead of files: full-width and half-width katakana.
constexpr std::u16string_view kFolderMarker = u"フォルダ";
constexpr std::u16string_view kHalfWidthFolderMarker = u"\uFF8C\uFF6B\uFF99\uFF80\uFF9E";
constexpr char16_t kExcludePrefix = u'!';
constexpr char16_t kWithCommonPrefix = u'&';

constexpr std::size_t kSlots = std::extent_v<decltype(settings::KeywordTable::slots)>;

// Appends the separator a stored folder path lacks, when it fits its field.
template <std::size_t N> void completeSeparator(char16_t (&field)[N]) {
    const std::u16string_view text = settings::fieldText(field);
    if (!text.empty() && !text.ends_with(platform::kSeparator)) {
        settings::setFieldText(field, platform::withTrailingSeparator(text));
    }
}

bool isFolderMarker(std::u16string_view extension) {
    return platform::equalsIgnoringAsciiCase(extension, kFolderMarker) ||
           platform::equalsIgnoringAsciiCase(extension, kHalfWidthFolderMarker);
}

// No name holds a separator; a keyword or extension with one would turn the search pattern's
// folder part into another folder, whose entries would then be taken for the root's.
bool canBePartOfName(std::u16string_view text) {
    return text.find(platform::kSeparator) == std::u16string_view::npos;
}

// The folders TR takes items from: the task's folder and the spare path, each ending with a
// separator, or empty when not set. Only absolute paths are searched: a relative one would be
// searched wherever the program happens to run.
struct Roots {
    std::u16string task;
    std::u16string spare;
};

std::u16string rootOf(std::u16string_view stored) {
    if (stored.empty() || stored.front() != platform::kSeparator) {
        return {};
    }
    return platform::withTrailingSeparator(stored);
}

Roots rootsOf(const core::TaskRecord& task) {
    return {rootOf(settings::fieldText(task.folderPath)),
            rootOf(settings::fieldText(task.sparePath))};
}

// The folder with its existing part's links and "." and ".." steps resolved, so that two
// spellings of one folder compare equal; a part that does not exist yet stays as written.
// Ends with a separator.
std::u16string resolvedFolder(std::u16string_view folder) {
    const auto native = platform::nativePath(folder);
    if (!native) {
        return platform::withTrailingSeparator(folder);
    }
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(*native, error);
    if (error) {
        resolved = std::filesystem::path(*native).lexically_normal();
    }
    std::string text = resolved.native();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return platform::withTrailingSeparator(platform::fromNativeName(text));
}

std::u16string resolvedRoot(std::u16string_view root) {
    return root.empty() ? std::u16string() : resolvedFolder(root);
}

// Both end with a separator.
bool isSameOrInside(std::u16string_view path, std::u16string_view folder) {
    return path.starts_with(folder);
}

// One listed item: the root it was found in and its path relative to that root (a folder's
// ends with a separator).
struct ListedItem {
    std::u16string root;
    std::u16string relative;
    bool isFolder = false;

    std::u16string source() const { return root + relative; }
};

// The keywords of a category: the folder's common keyword in slot 0, then the table's own
// (slot 0's stored keyword is never used). The common keyword keeps its full length.
using Keywords = std::array<std::u16string_view, kSlots>;

Keywords keywordsOf(const settings::KeywordTable& table, std::u16string_view commonKeyword) {
    Keywords keywords{};
    keywords[0] = commonKeyword;
    for (std::size_t k = 1; k < kSlots; ++k) {
        keywords[k] = settings::fieldText(table.slots[k].keyword);
    }
    return keywords;
}

// One search: a root and the pattern before the extension ("root*keyword*").
struct Search {
    std::u16string_view root;
    std::u16string pattern;
};

std::u16string joinedPattern(std::u16string_view root,
                             std::initializer_list<std::u16string_view> parts) {
    std::u16string pattern(root);
    for (const std::u16string_view part : parts) {
        pattern += u'*';
        pattern += part;
    }
    pattern += u'*';
    return pattern;
}

// The searches of one keyword. A keyword with "&" must occur together with the common keyword,
// in either order; it keeps its "&".
std::vector<Search> searchesOf(std::u16string_view keyword, std::u16string_view common,
                               const Roots& roots) {
    std::vector<Search> searches;
    const auto add = [&](std::initializer_list<std::u16string_view> parts) {
        for (const std::u16string* root : {&roots.task, &roots.spare}) {
            if (!root->empty()) {
                searches.push_back({*root, joinedPattern(*root, parts)});
            }
        }
    };
    if (keyword.front() == kWithCommonPrefix) {
        add({common, keyword});
        add({keyword, common});
    } else {
        add({keyword});
    }
    return searches;
}

// Collects one category: lists, applies the exclusions, drops what would move into itself
// and adds the moves to TargetList.
class CategoryCollector {
public:
    CategoryCollector(CommandContext context, core::TaskRecord& task,
                      std::u16string_view destination)
        : context_(context), task_(task), roots_(rootsOf(task)),
          destination_(platform::withTrailingSeparator(destination)),
          common_(settings::fieldText(task.commonKeyword)) {}

    bool collect(const settings::KeywordTable& table, SelectedItems& selected) {
        const Keywords keywords = keywordsOf(table, common_);
        context_.lists.PrimaryList.deleteAll();
        if (!listAll(keywords, table)) {
            return false;
        }
        std::vector<ListedItem> items = listedItems();
        removeExcluded(keywords, items);
        removeMovesIntoThemselves(items);
        return addMoves(items, selected);
    }

private:
    bool listAll(const Keywords& keywords, const settings::KeywordTable& table) {
        for (const std::u16string_view keyword : keywords) {
            context_.services.Pace();
            if (keyword.empty() || keyword.front() == kExcludePrefix || !canBePartOfName(keyword) ||
                (keyword.front() == kWithCommonPrefix && !canBePartOfName(common_))) {
                continue;
            }
            for (const settings::KeywordSlot& slot : table.slots) {
                const std::u16string_view extension = settings::fieldText(slot.extension);
                if (extension.empty() || !canBePartOfName(extension)) {
                    continue;
                }
                for (const Search& search : searchesOf(keyword, common_, roots_)) {
                    // A listing stopped part way is no listing to move by.
                    if (core::StopRequested(task_)) {
                        return false;
                    }
                    if (!list(search, extension)) {
                        DUSTRA_EVENT_LOG(platform::kStepFailed, task_.result, 0, search.pattern);
                        return false;
                    }
                }
            }
        }
        return !core::StopRequested(task_);
    }

    // Adds the matches of one search to PrimaryList: in file mode the matching files directly
    // in the root, with the folder marker every matching folder with everything below it (a
    // row for each folder entered, on top, and one for each file below).
    bool list(const Search& search, std::u16string_view extension) {
        WorkTable& rows = context_.lists.PrimaryList;
        const bool folderMode = isFolderMarker(extension);
        ScopedListOptions options;
        options.continuing = 1; // every search adds to the one listing of the category
        options.rowCounter = &task_.listedCount;
        options.cancelFlag = &task_.abortRequested;
        // Each root (the task's folder, the spare path) confines its own listings.
        const std::u16string scope(search.root);
        options.scopeFolder = scope.c_str();
        if (folderMode) {
            options.descend = 1;
            options.folderRows = 1;
        }
        std::u16string pattern = folderMode ? std::u16string(u"*") : std::u16string(extension);
        const int before = rows.count();
        if (!core::RunQuietStep(task_, [&] {
                return context_.library.GetFileLST(&rows, nullptr, search.pattern, pattern, u"",
                                                   folderMode ? 4 : 0, false, true, false,
                                                   &task_.result, &options);
            })) {
            return false;
        }
        noteRoots(search.root, before);
        return true;
    }

    // Folder rows are on top, files below in the order found; the search just made put its
    // folder rows above all others and its files after all others.
    void noteRoots(std::u16string_view root, int before) {
        const WorkTable& rows = context_.lists.PrimaryList;
        const int newFolders = folderRowCount() - static_cast<int>(folderRoots_.size());
        const int newFiles = rows.count() - before - newFolders;
        folderRoots_.insert(folderRoots_.begin(), static_cast<std::size_t>(newFolders),
                            std::u16string(root));
        fileRoots_.insert(fileRoots_.end(), static_cast<std::size_t>(newFiles),
                          std::u16string(root));
    }

    // The folder rows on top of PrimaryList, found by halving: below them there are only files.
    int folderRowCount() const {
        int first = static_cast<int>(folderRoots_.size()); // rows known to be folder rows
        int last = context_.lists.PrimaryList.count();
        while (first < last) {
            const int middle = first + (last - first) / 2;
            if (isFolderRow(middle)) {
                first = middle + 1;
            } else {
                last = middle;
            }
        }
        return first;
    }

    bool isFolderRow(int row) const {
        return context_.lists.PrimaryList.cell(row, listing::kTypeText) == kFolderRowType;
    }

    std::vector<ListedItem> listedItems() const {
        const WorkTable& rows = context_.lists.PrimaryList;
        const int folders = static_cast<int>(folderRoots_.size());
        std::vector<ListedItem> items;
        items.reserve(static_cast<std::size_t>(rows.count()));
        for (int row = 0; row < rows.count(); ++row) {
            const bool isFolder = row < folders;
            const std::u16string& root = isFolder
                                             ? folderRoots_[static_cast<std::size_t>(row)]
                                             : fileRoots_[static_cast<std::size_t>(row - folders)];
            items.push_back({root, std::u16string(rows.cell(row, listing::kName)), isFolder});
        }
        return items;
    }

    // A keyword with "!" removes every item whose relative path contains the text after it,
    // so excluding a folder's name also excludes everything below that folder. "!" alone
    // excludes everything: every name contains the empty text.
    void removeExcluded(const Keywords& keywords, std::vector<ListedItem>& items) {
        for (const std::u16string_view keyword : keywords) {
            context_.services.Pace();
            if (keyword.empty() || keyword.front() != kExcludePrefix) {
                continue;
            }
            const std::u16string_view text = keyword.substr(1);
            std::erase_if(items,
                          [&](const ListedItem& item) { return contains(item.relative, text); });
        }
    }

    bool contains(std::u16string_view relative, std::u16string_view text) {
        if (text.empty()) {
            return true;
        }
        std::uint8_t replaced = 0;
        context_.library.bReplace(relative, text, u"", &replaced);
        return replaced != 0;
    }

    // Nothing may move onto itself or into itself. Links in either path are resolved before
    // comparing, so another spelling of the same folder counts as that folder.
    void removeMovesIntoThemselves(std::vector<ListedItem>& items) {
        const std::u16string destination = resolvedFolder(destination_);
        const Roots resolved = {resolvedRoot(roots_.task), resolvedRoot(roots_.spare)};
        removeRootsAt(destination, resolved, items);
        removeFoldersHolding(destination, resolved, items);
    }

    // A root that is the destination would only have its items renamed in place.
    void removeRootsAt(std::u16string_view destination, const Roots& resolved,
                       std::vector<ListedItem>& items) const {
        if (!roots_.task.empty() && resolved.task == destination) {
            removeRoot(roots_.task, items);
        }
        if (!roots_.spare.empty() && resolved.spare == destination) {
            removeRoot(roots_.spare, items);
        }
    }

    static void removeRoot(const std::u16string& root, std::vector<ListedItem>& items) {
        DUSTRA_EVENT_LOG(platform::kEventError, 0, 0, root);
        std::erase_if(items, [&](const ListedItem& item) { return item.root == root; });
    }

    // A folder the folder marker moves must not hold the destination: its files would move
    // into it piece by piece, one level deeper every run. It stays with everything listed
    // below it.
    void removeFoldersHolding(std::u16string_view destination, const Roots& resolved,
                              std::vector<ListedItem>& items) const {
        // The lister enters no links, so below its root a listed path is resolved already.
        const auto resolvedSource = [&](const ListedItem& item) {
            return (item.root == roots_.task ? resolved.task : resolved.spare) + item.relative;
        };
        std::vector<ListedItem> held;
        for (const ListedItem& item : items) {
            if (item.isFolder && isSameOrInside(destination, resolvedSource(item))) {
                DUSTRA_EVENT_LOG(platform::kEventError, 0, 0, item.source());
                held.push_back(item);
            }
        }
        for (const ListedItem& folder : held) {
            std::erase_if(items, [&](const ListedItem& item) {
                return item.root == folder.root && item.relative.starts_with(folder.relative);
            });
        }
    }

    // Files go on top of TargetList, each one above the previous; folders at the end in the
    // listing's order, which puts every folder after the folders inside it. A source listed
    // several times gets one row; one that no longer names anything gets none. False when the
    // task is asked to stop.
    bool addMoves(const std::vector<ListedItem>& items, SelectedItems& selected) {
        WorkTable& targets = context_.lists.TargetList;
        std::unordered_set<std::u16string> added;
        for (const bool folders : {false, true}) {
            for (const ListedItem& item : items) {
                if (core::StopRequested(task_)) {
                    return false;
                }
                const std::u16string source = item.source();
                if (item.isFolder != folders || added.contains(source) ||
                    !selected.select(source)) {
                    continue;
                }
                added.insert(source);
                const int row = targets.insertRow(folders ? targets.count() : 0, source);
                targets.setCell(row, core::target::kDestination, destination_ + item.relative);
                if (folders) {
                    targets.setCell(row, core::target::kIsFolder, u"1");
                }
            }
        }
        return true;
    }

    CommandContext context_;
    core::TaskRecord& task_;
    const Roots roots_;
    const std::u16string destination_;
    const std::u16string_view common_;
    std::vector<std::u16string> folderRoots_; // per folder row of PrimaryList, from the top
    std::vector<std::u16string> fileRoots_;   // per file row, in order
};

struct Category {
    std::u16string_view phase;
    std::int32_t enabled;
    std::u16string_view destination;
    const settings::KeywordTable& table;
};

} // namespace

bool CCmdTR::CollectCategory(std::int32_t enabled, std::u16string_view destination,
                             const settings::KeywordTable& table, core::TaskRecord& task,
                             SelectedItems& selected) {
    if (enabled == 0 || destination.empty()) {
        return true;
    }
    // Moves into a folder named relative to wherever the program runs are never made.
    if (destination.front() != platform::kSeparator) {
        DUSTRA_EVENT_LOG(platform::kEventError, 0, 0, destination);
        return true;
    }
    if (!CategoryCollector(context_, task, destination).collect(table, selected)) {
        return false;
    }
    task.result = 0; // a search without match leaves 1011
    return true;
}

void CCmdTR::Run(core::TaskRecord& task) {
    completeSeparator(task.folderPath);
    completeSeparator(task.sparePath);
    context_.lists.TargetList.deleteAll();
    const Category categories[] = {
        {core::phase::kSearchingMusic, task.musicEnabled,
         settings::fieldText(task.musicDestination), task.musicKeywords},
        {core::phase::kSearchingImages, task.imageEnabled,
         settings::fieldText(task.imageDestination), task.imageKeywords},
        {core::phase::kSearchingVideos, task.videoEnabled,
         settings::fieldText(task.videoDestination), task.videoKeywords},
        {core::phase::kSearchingOthers, task.otherEnabled,
         settings::fieldText(task.otherDestination), task.otherKeywords},
    };
    SelectedItems selected(context_.services.HeldTaskFolder(task));
    for (const Category& category : categories) {
        if (!context_.services.ReportProgress(task, category.phase)) {
            return;
        }
        if (!CollectCategory(category.enabled, category.destination, category.table, task,
                             selected)) {
            if (!core::StopRequested(task)) {
                DUSTRA_EVENT_LOG(platform::kStepFailed, task.result, 0, category.destination);
            }
            return;
        }
    }
    if (!context_.services.MoveTargets(task, selected.check())) {
        DUSTRA_EVENT_LOG(platform::kStepFailed, task.result, 0,
                         settings::fieldText(task.failedItem));
    }
}

} // namespace commands
