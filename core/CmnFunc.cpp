#include "core/CmnFunc.h"

#include "core/CrossDeviceMove.h"
#include "platform/EventLog.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "platform/Trash.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <new>
#include <strings.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace core {
namespace {

// ---- progress ----

enum class PhaseForm { Plain, Counted, Total };

struct PhaseEntry {
    std::u16string_view text;
    PhaseForm form;
};

constexpr PhaseEntry kPhases[] = {
    {phase::kSearchingFiles, PhaseForm::Plain},
    {phase::kSearchingFolders, PhaseForm::Plain},
    {phase::kSortingFiles, PhaseForm::Plain},
    {phase::kDeletingFiles, PhaseForm::Counted},
    {phase::kDeletingFolders, PhaseForm::Counted},
    {phase::kMovingFiles, PhaseForm::Counted},
    {phase::kCheckingDuplicates, PhaseForm::Counted},
    {phase::kCheckingSameNames, PhaseForm::Counted},
    {phase::kCheckingDates, PhaseForm::Counted},
    {phase::kCheckingSizes, PhaseForm::Counted},
    {phase::kSearchingMusic, PhaseForm::Plain},
    {phase::kSearchingImages, PhaseForm::Plain},
    {phase::kSearchingVideos, PhaseForm::Plain},
    {phase::kSearchingOthers, PhaseForm::Plain},
    {phase::kReadingListFile, PhaseForm::Total},
    {phase::kCheckingEmptyFolders, PhaseForm::Plain},
};

std::u16string decimal(std::int64_t value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

// Copies text into a fixed buffer, cut to its capacity (without splitting a surrogate pair)
// and terminated; the rest of the buffer is cleared.
template <std::size_t N> void storeText(char16_t (&buffer)[N], std::u16string_view text) {
    std::size_t length = std::min(text.size(), N - 1);
    if (length < text.size() && length > 0 && text[length - 1] >= 0xD800 &&
        text[length - 1] <= 0xDBFF) {
        --length;
    }
    std::fill(std::begin(buffer), std::end(buffer), u'\0');
    std::copy_n(text.data(), length, buffer);
}

// ---- attributes and deletion ----

bool isReadOnly(const platform::EntryInfo& info) {
    return (info.attributes & platform::attr::kReadOnly) != 0;
}

// The read-only rule of every deletion: a read-only item goes only when the task includes
// read-only items.
bool mayDelete(const platform::EntryInfo& info, const TaskRecord& task) {
    return task.includeReadOnly != 0 || !isReadOnly(info);
}

// ---- free names ----

// The number of a "(n)" suffix: the whole text between the parentheses is a decimal number
// above 0, after blanks and an optional "+". Anything else is no number.
std::optional<std::uint64_t> suffixNumber(std::u16string_view text) {
    while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) {
        text.remove_prefix(1);
    }
    if (!text.empty() && text.front() == u'+') {
        text.remove_prefix(1);
    }
    // Eighteen digits keep n + 1 exact; a longer run counts as text.
    if (text.empty() || text.size() > 18) {
        return std::nullopt;
    }
    const auto value = platform::decimalValue(text);
    return value == 0u ? std::nullopt : value;
}

std::u16string numberedStem(std::u16string_view stem) {
    if (stem.empty() || stem.back() != u')') {
        return std::u16string(stem) + u"(2)";
    }
    const auto open = stem.rfind(u'(', stem.size() - 1);
    if (open == std::u16string_view::npos) {
        return std::u16string(stem) + u"(2)";
    }
    const auto number = suffixNumber(stem.substr(open + 1, stem.size() - open - 2));
    if (!number) {
        return std::u16string(stem) + u"(2)";
    }
    return std::u16string(stem.substr(0, open)) + u"(" +
           decimal(static_cast<std::int64_t>(*number + 1)) + u")";
}

std::u16string nextCandidate(std::u16string_view path) {
    const std::u16string_view folder = platform::folderOf(path);
    const std::u16string_view name = path.substr(folder.size());
    auto dot = name.rfind(u'.');
    // The leading dot of a hidden name is part of the name: ".profile" stays hidden.
    if (dot == 0) {
        dot = std::u16string_view::npos;
    }
    std::u16string candidate(folder);
    candidate += numberedStem(name.substr(0, dot));
    if (dot != std::u16string_view::npos) {
        candidate += name.substr(dot);
    }
    return candidate;
}

// ---- list files ----

// A list file is a few hundred short lines typed by hand; one far larger is no list file, and
// reading it whole could exhaust the memory.
constexpr std::size_t kListFileMaxBytes = 16 * 1024 * 1024;

bool readWholeFile(std::u16string_view path, std::string& content) {
    const auto native = platform::nativePath(path);
    const int error =
        native ? platform::readRegularFile(*native, content, kListFileMaxBytes) : EILSEQ;
    if (error == EFBIG) {
        DUSTRA_EVENT_LOG(platform::kEventError, 0, 0, path, error);
    }
    return error == 0;
}

bool sameCodeset(const char* a, const char* b) { return ::strcasecmp(a, b) == 0; }

// The character set list files are read in: the locale's. A Shift_JIS locale reads the files
// as Japanese Windows writes them (code page 932: "\" and "~" as themselves, NEC symbols).
const char* listFileCodeset(const char* locale) {
    for (const char* sjis : {"SHIFT_JIS", "SHIFT-JIS", "SJIS", "MS_KANJI", "CSSHIFTJIS"}) {
        if (sameCodeset(locale, sjis)) {
            return "CP932";
        }
    }
    return locale;
}

class CodePageConverter {
public:
    CodePageConverter() {
        const char* locale = ::nl_langinfo(CODESET);
        codeset_ = listFileCodeset(locale != nullptr && *locale != '\0' ? locale : "UTF-8");
        utf8_ = sameCodeset(codeset_, "UTF-8") || sameCodeset(codeset_, "UTF8");
        const char* utf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
        handle_ = ::iconv_open(utf16, codeset_);
    }
    ~CodePageConverter() {
        if (isOpen()) {
            ::iconv_close(handle_);
        }
    }
    CodePageConverter(const CodePageConverter&) = delete;
    CodePageConverter& operator=(const CodePageConverter&) = delete;

    bool isOpen() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
    bool isUtf8() const { return utf8_; }
    const char* codeset() const { return codeset_; }

    // The UTF-16 text of one line, or nothing when its bytes are not valid in the code page.
    std::optional<std::u16string> convert(std::string_view line) {
        std::string input(line);
        std::u16string output(line.size() + 4, u'\0');
        ::iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        char* in = input.data();
        std::size_t inLeft = input.size();
        std::size_t produced = 0;
        for (;;) {
            char* out = reinterpret_cast<char*>(output.data() + produced);
            std::size_t outLeft = (output.size() - produced) * sizeof(char16_t);
            const std::size_t done =
                ::iconv(handle_, inLeft > 0 ? &in : nullptr, &inLeft, &out, &outLeft);
            produced = output.size() - outLeft / sizeof(char16_t);
            if (done != static_cast<std::size_t>(-1) && inLeft == 0) {
                break;
            }
            if (done != static_cast<std::size_t>(-1) || errno != E2BIG) {
                return std::nullopt; // EILSEQ, or a character cut off at the line's end
            }
            output.resize(output.size() * 2);
        }
        output.resize(produced);
        return output;
    }

private:
    const char* codeset_ = "UTF-8";
    bool utf8_ = false;
    iconv_t handle_ = reinterpret_cast<iconv_t>(-1);
};

// A line of nothing but blanks is no entry: as a blacklist entry it would select every name
// holding a blank.
bool isBlank(std::u16string_view text) {
    return std::all_of(text.begin(), text.end(), [](char16_t c) {
        return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f' || c == u'\u3000';
    });
}

// Calls take(line, number) for every line of content. A line ends at LF, CRLF or a lone CR;
// the line end is not part of the line.
template <typename Take> void forEachLine(std::string_view content, Take take) {
    std::size_t number = 0;
    while (!content.empty()) {
        const auto cut = content.find_first_of("\r\n");
        take(content.substr(0, cut), ++number);
        if (cut == std::string_view::npos) {
            return;
        }
        const bool crlf =
            content[cut] == '\r' && cut + 1 < content.size() && content[cut + 1] == '\n';
        content.remove_prefix(cut + (crlf ? 2 : 1));
    }
}

std::string_view withoutUtf8Mark(std::string_view content) {
    constexpr std::string_view kMark = "\xEF\xBB\xBF";
    return content.substr(0, kMark.size()) == kMark ? content.substr(kMark.size()) : content;
}

} // namespace

std::u16string ProgressText(std::u16string_view phaseText, std::int32_t position,
                            std::int32_t total) {
    const auto entry = std::find_if(std::begin(kPhases), std::end(kPhases),
                                    [&](const PhaseEntry& e) { return e.text == phaseText; });
    if (entry == std::end(kPhases)) {
        return {};
    }
    std::u16string text(entry->text);
    if (entry->form == PhaseForm::Counted) {
        text += u" " + decimal(position) + u"/" + decimal(total);
    } else if (entry->form == PhaseForm::Total) {
        text += u" " + decimal(total) + u"件";
    }
    constexpr std::size_t kCapacity = sizeof(TaskRecord::progressText) / sizeof(char16_t);
    if (text.size() > kCapacity - 1) {
        text.resize(kCapacity - 1);
    }
    return text;
}

CCmnFunc::CCmnFunc(CTempDialog& lists, int cpuOption) : lists_(lists), cpuOption_(0) {
    setCpuOption(cpuOption);
}

void CCmnFunc::setCpuOption(int cpuOption) { cpuOption_.store(std::clamp(cpuOption, 0, 2)); }

bool CCmnFunc::ReportProgress(TaskRecord& task,
                              std::optional<std::u16string_view> phaseText) const {
    if (!phaseText) {
        return true;
    }
    storeText(task.progressText, ProgressText(*phaseText, task.progressPos, task.progressTotal));
    if (task.abortRequested.load() != 0) {
        storeText(task.progressText, phase::kStopping);
        return false;
    }
    if (task.statusView != nullptr) {
        task.statusView->showStatus(task.progressText);
    }
    return true;
}

void CCmnFunc::Pace() const {
    const int option = cpuOption_.load();
    if (option > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(option == 1 ? 5 : 10));
    }
}

namespace {

// True when path lies below root, with no "." or ".." step that could lead out of it.
bool isInside(std::u16string_view path, std::u16string_view root) {
    return platform::HeldFolder::liesBeneath(root, path);
}

// The task's own folders; empty for a field without its terminator, which then contains
// nothing.
std::u16string_view taskFolderOf(const TaskRecord& task) {
    return platform::boundedText(task.folderPath).value_or(u"");
}
std::u16string_view sparePathOf(const TaskRecord& task) {
    return platform::boundedText(task.sparePath).value_or(u"");
}

bool sameFolder(std::u16string_view a, std::u16string_view b) {
    return !b.empty() &&
           platform::withoutTrailingSeparator(a) == platform::withoutTrailingSeparator(b);
}

bool isMovableSource(std::u16string_view source, const TaskRecord& task) {
    return isInside(source, taskFolderOf(task)) || isInside(source, sparePathOf(task));
}

// A folder moved to itself or below itself would never be emptied.
bool isFolderMoveIntoItself(std::u16string_view source, std::u16string_view destination) {
    return sameFolder(destination, source) || isInside(destination, source);
}

void logRefusedItem(std::u16string_view path) {
    DUSTRA_EVENT_LOG(platform::kEventError, 0, 0, path);
}

// Whether an action's error means the item is no longer what was selected (gone, replaced,
// refilled, changed while it was copied): it is then skipped without being a failure. "No
// such file" counts only while the item is really gone; the trash says it too when it has no
// home to go to.
bool meansChanged(int error, const platform::HeldItem& item) {
    if (error == ENOENT) {
        return !item.info(false).has_value();
    }
    return error == ENOTDIR || error == ELOOP || error == ENOTEMPTY || error == EEXIST ||
           error == ESTALE;
}

// Whether an item has anything "reset to normal" would change.
bool needsReset(const platform::EntryInfo& info, std::uint32_t dosFlags) {
    return !info.isLink && ((info.mode & S_IWUSR) == 0 || dosFlags != 0);
}

CCmnFunc::FailedAction actionOf(const TaskRecord& task) {
    return task.useRecycleBin != 0 ? CCmnFunc::FailedAction::Trash : CCmnFunc::FailedAction::Delete;
}

} // namespace

bool CCmnFunc::BeginTask(TaskRecord& task) {
    if (scope_.open(task) != ScopeCheck::NotARealFolder) {
        return true;
    }
    const std::u16string_view folder = taskFolderOf(task);
    DUSTRA_EVENT_LOG(platform::kEventError, kNotARealFolder, 0, folder);
    task.result = kNotARealFolder;
    storeText(task.failedItem, folder);
    return false;
}

void CCmnFunc::EndTask() { scope_.close(); }

void CCmnFunc::ensureScope(const TaskRecord& task) {
    if (!scope_.isFor(task)) {
        scope_.open(task);
    }
}

void CCmnFunc::reportFailure(FailedAction action, std::u16string_view path, int error) const {
    DUSTRA_EVENT_LOG(platform::kEventError, error, static_cast<std::int32_t>(action), path);
    if (failureReport_) {
        failureReport_(action, path, error);
    }
}

void CCmnFunc::beforeAction(std::u16string_view path) const {
    if (beforeAction_) {
        beforeAction_(path);
    }
}

// Deletes every TargetList row with deleteOne, counting what went and showing each step; an
// item that cannot be deleted is skipped. The list is cleared afterwards.
template <typename DeleteOne>
bool CCmnFunc::deleteTargets(TaskRecord& task, std::u16string_view phaseText, DeleteOne deleteOne) {
    ensureScope(task);
    WorkTable& targets = lists_.TargetList;
    task.progressTotal = targets.count();
    task.progressPos = 0;
    for (int row = 0; row < targets.count(); ++row) {
        const std::u16string path(targets.cell(row, target::kPath));
        if (!isInside(path, taskFolderOf(task))) {
            logRefusedItem(path);
        } else if (deleteOne(path)) {
            ++task.doneCount;
        }
        ++task.progressPos;
        ReportProgress(task, phaseText);
    }
    targets.deleteAll();
    return true;
}

bool CCmnFunc::DeleteTargetFiles(TaskRecord& task, const ItemCheck& stillAsSelected) {
    return deleteTargets(task, phase::kDeletingFiles, [&](const std::u16string& path) {
        return deleteFile(path, task, stillAsSelected);
    });
}

bool CCmnFunc::DeleteTargetFolders(TaskRecord& task, const ItemCheck& stillAsSelected) {
    return deleteTargets(task, phase::kDeletingFolders, [&](const std::u16string& path) {
        return deleteFolder(path, task, stillAsSelected);
    });
}

// The item path names, reached beneath the task's folders (never through a link), and what it
// is now, as a real run would find it: in a dry run an item the run has already deleted or
// moved is gone.
std::optional<CCmnFunc::Current> CCmnFunc::currentItem(std::u16string_view path, bool spareToo,
                                                       bool withDosFlags) const {
    if (dryRun_ && dryRunState_.isGone(path)) {
        return std::nullopt;
    }
    auto item = scope_.sourceItem(path, spareToo);
    if (!item) {
        return std::nullopt;
    }
    auto info = item->info(withDosFlags);
    if (!info) {
        return std::nullopt;
    }
    return Current{std::move(*item), std::move(*info)};
}

void CCmnFunc::reportDryRun(std::u16string_view line) const { dryRun_(line); }

// A file or a link (as a link); never a folder, which would go with everything in it.
bool CCmnFunc::deleteFile(std::u16string_view path, TaskRecord& task,
                          const ItemCheck& stillAsSelected) {
    // The DOS read-only flag matters only when read-only files are left alone.
    const auto current = currentItem(path, false, task.includeReadOnly == 0);
    if (!current || current->info.isFolder || !mayDelete(current->info, task)) {
        return false;
    }
    if (stillAsSelected && !stillAsSelected(path, current->info)) {
        return false;
    }
    if (dryRun_) {
        reportDryRun(u"delete " + std::u16string(path));
        dryRunState_.markGone(path);
        return true;
    }
    beforeAction(path);
    const platform::HeldItem& item = current->item;
    // "Reset to normal" first; put back if the item then stays, so a failed deletion leaves
    // it as it was.
    const std::uint32_t dosFlags = task.includeReadOnly != 0 && !current->info.isLink
                                       ? platform::readDosFlagsAt(item.parentFd(), item.name())
                                       : 0;
    const bool reset = task.includeReadOnly != 0 && needsReset(current->info, dosFlags) &&
                       item.resetToNormal() == 0;
    const int error = task.useRecycleBin != 0 ? trash(item) : item.removeFile();
    if (error == 0) {
        return true;
    }
    if (reset) {
        item.restoreAttributes(current->info.mode, dosFlags);
    }
    if (!meansChanged(error, item)) {
        reportFailure(actionOf(task), path, error);
    }
    return false;
}

// A real folder: into the trash with what it holds, or removed when it is empty.
bool CCmnFunc::deleteFolder(std::u16string_view path, TaskRecord& task,
                            const ItemCheck& stillAsSelected) {
    // The DOS read-only flag matters only when read-only folders are left alone.
    const auto current = currentItem(path, false, task.includeReadOnly == 0);
    if (!current || !current->info.isFolder || !mayDelete(current->info, task)) {
        return false;
    }
    if (stillAsSelected && !stillAsSelected(path, current->info)) {
        return false;
    }
    if (dryRun_) {
        if (task.useRecycleBin == 0 && !dryRunState_.isEmptyFolder(path)) {
            return false;
        }
        reportDryRun(u"delete " + platform::withoutTrailingSeparator(path));
        dryRunState_.markGone(path);
        return true;
    }
    beforeAction(path);
    const int error = task.useRecycleBin != 0 ? trash(current->item) : current->item.removeFolder();
    if (error != 0 && !meansChanged(error, current->item)) {
        reportFailure(actionOf(task), path, error);
    }
    return error == 0;
}

int CCmnFunc::trash(const platform::HeldItem& item) const {
    const auto absolute = platform::toNativeName(item.path());
    if (!absolute) {
        return EILSEQ;
    }
    return platform::moveToTrash(item.parentFd(), item.name(), *absolute);
}

bool CCmnFunc::RecycleItem(std::u16string_view path, TaskRecord& task) {
    ensureScope(task);
    const std::u16string name = platform::withoutTrailingSeparator(path);
    const auto current = currentItem(name, false, true);
    if (!current || !mayDelete(current->info, task)) {
        return false;
    }
    if (dryRun_) {
        reportDryRun(u"delete " + name);
        dryRunState_.markGone(name);
        return true;
    }
    beforeAction(name);
    const int error = trash(current->item);
    if (error != 0 && !meansChanged(error, current->item)) {
        reportFailure(FailedAction::Trash, name, error);
    }
    return error == 0;
}

// The cache is looked up and deleted inside the folder reached beneath the task's folders: a
// folder replaced by a link never leads the deletion elsewhere.
void CCmnFunc::RemoveThumbnailCache(std::u16string_view folder, const TaskRecord& task) {
    ensureScope(task);
    const std::u16string path = platform::withTrailingSeparator(folder) + u"Thumbs.db";
    const auto current = currentItem(path, true, false);
    if (!current || !S_ISREG(current->info.mode)) {
        return;
    }
    if (dryRun_) {
        reportDryRun(u"delete " + path);
        dryRunState_.markGone(path);
        return;
    }
    current->item.removeFile();
}

bool CCmnFunc::MoveTargets(TaskRecord& task, const ItemCheck& stillAsSelected) {
    ensureScope(task);
    WorkTable& targets = lists_.TargetList;
    task.progressTotal = targets.count();
    task.progressPos = 0;
    for (int row = 0; row < targets.count(); ++row) {
        if (targets.cell(row, target::kIsFolder) == u"1") {
            moveFolder(task, row, stillAsSelected);
        } else if (!moveFile(task, row, stillAsSelected)) {
            return false;
        }
    }
    return true;
}

// A folder a move has emptied goes, with the thumbnail cache Windows leaves in it; the task's
// own folders (the registered folder and the spare path) always stay.
void CCmnFunc::removeEmptiedFolder(std::u16string_view folder, const TaskRecord& task) {
    if (folder.empty() || scope_.isOwnFolder(folder)) {
        return;
    }
    const std::u16string path = platform::withoutTrailingSeparator(folder);
    RemoveThumbnailCache(path, task);
    if (!dryRun_) {
        if (const auto current = currentItem(path, true, false);
            current && current->info.isFolder) {
            current->item.removeFolder();
        }
        return;
    }
    if (dryRunState_.isEmptyFolder(path)) {
        reportDryRun(u"delete " + path);
        dryRunState_.markGone(path);
    }
}

// The folder's files have moved already: the destination takes the folder's attributes and
// the emptied source goes.
void CCmnFunc::moveFolder(TaskRecord& task, int row, const ItemCheck& stillAsSelected) {
    const WorkTable& targets = lists_.TargetList;
    const std::u16string source(targets.cell(row, target::kPath));
    const std::u16string destination(targets.cell(row, target::kDestination));
    --task.progressTotal;
    if (!isMovableSource(source, task) || isFolderMoveIntoItself(source, destination)) {
        logRefusedItem(source);
        return;
    }
    const auto current = currentItem(source, true, false);
    if (!current || !current->info.isFolder ||
        (stillAsSelected && !stillAsSelected(source, current->info))) {
        return;
    }
    if (!dryRun_) {
        if (const auto target = scope_.destinationItem(destination, false)) {
            target->copyAttributesFrom(current->item);
        }
    }
    removeEmptiedFolder(source, task);
}

// False only when no free name can be made for the destination.
bool CCmnFunc::moveFile(TaskRecord& task, int row, const ItemCheck& stillAsSelected) {
    const WorkTable& targets = lists_.TargetList;
    const std::u16string source(targets.cell(row, target::kPath));
    std::u16string destination(targets.cell(row, target::kDestination));
    if (!isMovableSource(source, task)) {
        logRefusedItem(source);
        return true;
    }
    if (!dryRun_ && !scope_.destinationItem(destination, true)) {
        // Outside every destination folder, or reachable only through a link.
        logRefusedItem(destination);
        ++task.progressPos;
        return true;
    }
    int found = kNameTaken;
    while (found == kNameTaken) {
        found = nextFreeName(destination, [this](std::u16string_view path) {
            if (dryRun_) {
                return dryRunState_.exists(path);
            }
            const auto item = scope_.destinationItem(path, false);
            return item && item->info(false).has_value();
        });
    }
    if (found == kNameFailed) {
        DUSTRA_EVENT_LOG(platform::kStepFailed, found, 0, destination);
        task.result = kNoFreeName;
        storeText(task.failedItem, destination);
        return false;
    }
    ++task.progressPos;
    ReportProgress(task, phase::kMovingFiles);
    const auto current = currentItem(source, true, false);
    if (!current || current->info.isFolder ||
        (stillAsSelected && !stillAsSelected(source, current->info))) {
        return true;
    }
    if (dryRun_) {
        reportDryRun(u"move " + source + u" -> " + destination);
        dryRunState_.markGone(source);
        dryRunState_.markCreated(destination);
        ++task.doneCount;
        removeEmptiedFolder(platform::folderOf(source), task);
        return true;
    }
    beforeAction(source);
    const int error = moveItem(current->item, destination);
    if (error == 0) {
        ++task.doneCount;
        removeEmptiedFolder(platform::folderOf(source), task);
    } else if (!meansChanged(error, current->item)) {
        reportFailure(FailedAction::Move, source, error);
    }
    return true;
}

// Moves a file or a link without ever replacing the destination: a rename within one file
// system, otherwise a checked copy (see CrossDeviceMove.h). 0 or the errno.
int CCmnFunc::moveItem(const platform::HeldItem& source, std::u16string_view destination) {
    const auto target = scope_.destinationItem(destination, false);
    if (!target) {
        return errno != 0 ? errno : EXDEV;
    }
    const int error = source.renameTo(*target);
    if (error != EXDEV) {
        return error;
    }
    return MoveAcrossFileSystems(source, *target);
}

int CCmnFunc::NextFreeName(std::u16string& path) {
    return nextFreeName(path, [](std::u16string_view name) { return platform::exists(name); });
}

int CCmnFunc::nextFreeName(std::u16string& path, const NameTaken& taken) {
    try {
        if (!taken(path)) {
            return kNameFree;
        }
        std::u16string candidate = nextCandidate(path);
        if (candidate.size() > platform::kMaxPathLength) {
            DUSTRA_EVENT_LOG(platform::kEventError, static_cast<std::int32_t>(candidate.size()), 0,
                             path);
            return kNameFailed;
        }
        path = std::move(candidate);
        return taken(path) ? kNameTaken : kNameFree;
    } catch (const std::bad_alloc&) {
        DUSTRA_EVENT_LOG(platform::kEventError, 0, 0, path);
        return kNameFailed;
    }
}

void CCmnFunc::MakeParentFolders(std::u16string_view path) {
    for (auto cut = path.find(platform::kSeparator); cut != std::u16string_view::npos;
         cut = path.find(platform::kSeparator, cut + 1)) {
        const std::u16string_view prefix = path.substr(0, cut + 1);
        if (!platform::exists(prefix)) {
            platform::createFolder(prefix);
        }
    }
}

bool CCmnFunc::ReadListFile(std::u16string_view path, TaskRecord& task,
                            std::int32_t* skippedLines) {
    if (skippedLines != nullptr) {
        *skippedLines = 0;
    }
    std::string content;
    if (!readWholeFile(path, content)) {
        task.result = kListFileNotOpened;
        return false;
    }
    CodePageConverter converter;
    if (!converter.isOpen()) {
        DUSTRA_EVENT_LOG(platform::kEventError, 0, 0, platform::fromUtf8(converter.codeset()),
                         errno);
        task.result = kListFileNotOpened;
        return false;
    }
    const std::string_view text =
        converter.isUtf8() ? withoutUtf8Mark(content) : std::string_view(content);
    std::int32_t entries = 0;
    std::int32_t firstSkipped = 0;
    std::int32_t skipped = 0;
    bool stopped = false;
    forEachLine(text, [&](std::string_view line, std::size_t number) {
        if (stopped || line.empty()) {
            return;
        }
        // Bytes the code page does not know would make an entry match something else than
        // the user wrote: the line is left out and reported.
        const auto entry =
            line.find('\0') == std::string_view::npos ? converter.convert(line) : std::nullopt;
        if (!entry) {
            if (skipped++ == 0) {
                firstSkipped = static_cast<std::int32_t>(number);
            }
            return;
        }
        if (isBlank(*entry)) {
            return;
        }
        lists_.PrimaryList.insertRow(0, *entry);
        task.progressTotal = ++entries;
        stopped = !ReportProgress(task, phase::kReadingListFile);
    });
    if (skipped > 0) {
        // One entry per file: the first line left out and how many were.
        DUSTRA_EVENT_LOG(platform::kEventError, firstSkipped, skipped, path);
    }
    if (skippedLines != nullptr) {
        *skippedLines = skipped;
    }
    if (stopped) {
        return false;
    }
    if (entries == 0) {
        task.result = kListFileEmpty;
        return false;
    }
    return true;
}

} // namespace core
