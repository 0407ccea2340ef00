// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/VimoLibrary.h"

#include "platform/EventLog.h"
#include "platform/MessageBox.h"
#include "platform/ParallelWork.h"
#include "platform/Text.h"

#include <cstdio>

namespace core {
namespace {

void showLoadWarning(std::u16string_view text) {
    platform::showMessage({u"Error", std::u16string(text), platform::MessageIcon::Warning,
                           platform::MessageButtons::Ok, platform::MessageAnswer::Ok});
}

// A text for a routine's text argument, zero-terminated, of up to kLongTextCapacity units
// with its terminator (what the routines read). A longer text is passed empty, which the
// routines treat as nothing to search rather than as another path.
class TextBuffer {
public:
    // The comparison is strict to leave room for the terminator: a text of kLongTextCapacity - 1
    // units is kept, one of exactly kLongTextCapacity is passed empty.
    explicit TextBuffer(std::u16string_view text)
        : text_(text.size() < platform::kLongTextCapacity ? text : std::u16string_view()) {}
    // Points into this object, so the callers keep the buffer as a named local until the routine
    // has returned.
    char16_t* units() { return text_.data(); }

private:
    std::u16string text_; // its data() is zero-terminated
};

// The box's text names no file; the event log and standard error say where the loader looked
// and why each place failed.
void reportLoadFailure(const std::string& why) {
    const std::u16string text = platform::fromNativeName(why);
    DUSTRA_EVENT_LOG(platform::kEventError, 0, 0, text);
    std::fprintf(stderr, "%s\n", why.c_str());
}

// Decides between the plain listing routines and those that list beneath a held folder. Null
// options mean a plain listing.
bool isScoped(const ScopedListOptions* options) {
    return options != nullptr && options->scopeFolder != nullptr;
}

// The cast takes its type from the slot and nothing checks it against the library, so a slot's
// signature must match the routine of that name exactly. An entry that was not found is recognised
// later by its null slot.
template <typename Function>
void bindOne(const platform::SharedLibrary& library, const char* name, Function& slot) {
    slot = reinterpret_cast<Function>(library.symbol(name));
}

} // namespace

CVimoLibrary::CVimoLibrary(std::string fileName) : fileName_(std::move(fileName)) {}

// release does not look at the worker count, so no worker task may still be using the library by
// now.
CVimoLibrary::~CVimoLibrary() { release(); }

// Built at the first call, and once even if several threads arrive together. The library file is
// not touched until Load.
CVimoLibrary& CVimoLibrary::instance() {
    static CVimoLibrary binder;
    return binder;
}

// Does nothing once loaded. After a failure loaded_ stays false, so the next call tries again and,
// if it fails too, shows its warning again.
bool CVimoLibrary::Load() {
    if (loaded_) {
        return true;
    }
    if (!library_.load(fileName_)) {
        reportLoadFailure(library_.lastError());
        showLoadWarning(kLoadFailedText);
        return false;
    }
    // A single missing routine gives up the whole library; release also clears the slots already
    // filled, so no half-bound table is left.
    if (!bindAll()) {
        release();
        showLoadWarning(kRoutineMissingText);
        return false;
    }
    // Done before loaded_ is set, so that no listing made through bound() runs ahead of the pool's
    // handover.
    shareParallelWork();
    bindScopedListers();
    loaded_ = true;
    return true;
}

// The library links a copy of the program's thread pool of its own, with a limit of its own: it
// is handed the program's pool, so that its listings keep to the program's limit (none on a
// paced run) and start no threads of their own. A library without the entry lists as before.
void CVimoLibrary::shareParallelWork() const {
    if (const auto share = reinterpret_cast<DustraShareParallelWorkFn>(
            library_.symbol(kVimoShareParallelWorkName))) {
        share(platform::ParallelWork::sharedRanges());
    }
}

// These entries are optional: Load succeeds without them. A scoped listing then fails in its
// caller instead of falling back to the plain routine, which is not given the scope.
void CVimoLibrary::bindScopedListers() {
    Routines& r = routines_;
    bindOne(library_, kVimoGetFileLSTBeneathName, r.getFileListBeneath);
    bindOne(library_, kVimoMakeLSTBeneathName, r.makeListBeneath);
    bindOne(library_, kVimoGetFolderLSTBeneathName, r.getFolderListBeneath);
}

// Looks the routines up in the program's binding order; all or nothing.
bool CVimoLibrary::bindAll() {
    Routines& r = routines_;
    bindOne(library_, "bEditNullCheck", r.bEditNullCheck);
    bindOne(library_, "bMakeLST", r.bMakeLST);
    bindOne(library_, "bMakeBakUp", r.bMakeBakUp);
    bindOne(library_, "bReplace", r.bReplace);
    bindOne(library_, "bSortItem", r.bSortItem);
    bindOne(library_, "bReMakeLST", r.bReMakeLST);
    bindOne(library_, "vErrorFunc", r.vErrorFunc);
    bindOne(library_, "bRecovery", r.bRecovery);
    bindOne(library_, "bFindDirectory", r.bFindDirectory);
    bindOne(library_, "bMakeLSTD", r.bMakeLSTD);
    bindOne(library_, "vHeightRightText", r.vHeightRightText);
    bindOne(library_, "dwGetTimeSecond", r.dwGetTimeSecond);
    bindOne(library_, "wGetDataDiff", r.wGetDataDiff);
    bindOne(library_, "vOpenFolder", r.vOpenFolder);
    bindOne(library_, "vGetSubFolderSize", r.vGetSubFolderSize);
    bindOne(library_, "GetFileLST", r.GetFileLST);
    bindOne(library_, "GetFolderLST", r.GetFolderLST);
    bindOne(library_, "CopyMoveFile", r.CopyMoveFile);
    // Tested together once all lookups are done. A routine added to the table needs both a lookup
    // above and a term here, or a wrapper could call a null pointer.
    return r.bEditNullCheck && r.bMakeLST && r.bMakeBakUp && r.bReplace && r.bSortItem &&
           r.bReMakeLST && r.vErrorFunc && r.bRecovery && r.bFindDirectory && r.bMakeLSTD &&
           r.vHeightRightText && r.dwGetTimeSecond && r.wGetDataDiff && r.vOpenFolder &&
           r.vGetSubFolderSize && r.GetFileLST && r.GetFolderLST && r.CopyMoveFile;
}

// The pointers lead into the library's code and are worthless once it is unloaded, so they are
// cleared with it. With loaded_ false, the next bound() loads and binds afresh.
void CVimoLibrary::release() {
    library_.unload();
    routines_ = Routines{};
    loaded_ = false;
}

// False means postponed, not failed: while worker tasks are counted the request is noted, and the
// endWorkerTask that brings the count to zero carries it out.
bool CVimoLibrary::Unload() {
    {
        const std::lock_guard lock(taskMutex_);
        if (workerTasks_ > 0) {
            unloadPending_ = true;
            return false;
        }
        unloadPending_ = false;
    }
    release();
    return true;
}

bool CVimoLibrary::IsLoaded() const { return loaded_; }

// Must be paired with endWorkerTask, or a requested unload stays pending. It neither loads the
// library nor withdraws a pending unload; a task begun meanwhile puts that off further.
void CVimoLibrary::beginWorkerTask() {
    const std::lock_guard lock(taskMutex_);
    ++workerTasks_;
}

// With two tasks running and an unload requested, the first end takes the count from 2 to 1 and
// releases nothing; the second takes it to 0 and releases. An end without a begin leaves the count
// at zero instead of wrapping it or making it negative.
void CVimoLibrary::endWorkerTask() {
    bool unloadNow = false;
    {
        const std::lock_guard lock(taskMutex_);
        if (workerTasks_ > 0) {
            --workerTasks_;
        }
        unloadNow = workerTasks_ == 0 && unloadPending_;
        // Cleared under the same lock as the count, so one request leads to one release.
        if (unloadNow) {
            unloadPending_ = false;
        }
    }
    if (unloadNow) {
        release();
    }
}

// Walks the library's string table up to the entry with id 0, which ends it. The text is returned
// as a copy and so outlives an unload. Without a table or a version entry the result is empty.
std::u16string CVimoLibrary::VersionText() const {
    const auto* table =
        static_cast<const VimoStringResource*>(library_.symbol(kVimoStringTableName));
    for (; table != nullptr && table->id != 0; ++table) {
        if (table->id == kVimoVersionResource && table->text != nullptr) {
            return table->text;
        }
    }
    return {};
}

// The routine wrappers below start here, so the first of them to be used loads the library. Null
// means the load failed and the user has already been warned; each wrapper then returns its own
// neutral or failing value.
const CVimoLibrary::Routines* CVimoLibrary::bound() { return Load() ? &routines_ : nullptr; }

std::u16string CVimoLibrary::FileListPattern(std::u16string_view folder,
                                             std::u16string_view extension) {
    std::u16string pattern(folder);
    if (folder.ends_with(u'/')) {
        pattern += u"*.";
    } else if (!folder.ends_with(u'*')) {
        pattern += u"/*.";
    }
    pattern += extension;
    return pattern;
}

std::u16string CVimoLibrary::PlainListPattern(std::u16string_view folder,
                                              std::u16string_view extension) {
    std::u16string pattern(folder);
    pattern += folder.ends_with(u'/') ? u"*." : u"/*.";
    pattern += extension;
    return pattern;
}

bool CVimoLibrary::bMakeLST(WorkList* list, WorkList* mirror, std::u16string_view folder,
                            std::u16string& extension, std::int32_t mode, bool buildPattern,
                            bool keyColumns, std::int32_t* code, ScopedListOptions* options) {
    const Routines* r = bound();
    if (r == nullptr) {
        return false;
    }
    // No folder counts as success with nothing listed; list, mirror and code stay as they were.
    if (folder.empty()) {
        return true;
    }
    // The caller's own string is changed: an empty extension comes back as a star, and a pattern
    // built from it ends in *.* to match.
    if (extension.empty()) {
        extension = u"*";
    }
    // Without buildPattern the folder text is handed over as it is, and the extension has no
    // effect on the listing.
    TextBuffer pattern(buildPattern ? PlainListPattern(folder, extension) : std::u16string(folder));
    if (!isScoped(options)) {
        return r->bMakeLST(list, mirror, pattern.units(), mode, keyColumns ? 1 : 0, code,
                           options) != 0;
    }
    // The scope is a local passed by address, so it holds for the length of this call.
    const ListingScope scope = options->scope();
    return r->makeListBeneath != nullptr &&
           r->makeListBeneath(list, mirror, pattern.units(), mode, keyColumns ? 1 : 0, code,
                              options, &scope) != 0;
}

bool CVimoLibrary::GetFileLST(WorkList* list, WorkList* mirror, std::u16string_view folder,
                              std::u16string& extension, std::u16string_view prefix,
                              std::int32_t mode, bool keyColumns, bool skipSystem, bool skipHidden,
                              std::int32_t* code, ScopedListOptions* options) {
    const Routines* r = bound();
    if (r == nullptr) {
        return false;
    }
    if (folder.empty()) {
        return true;
    }
    if (extension.empty()) {
        extension = u"*";
    }
    // The pattern is always built here, and by the variant that accepts a folder text ending with
    // a star; bMakeLST uses the plain one.
    TextBuffer pattern(FileListPattern(folder, extension));
    TextBuffer prefixText(prefix);
    if (!isScoped(options)) {
        return r->GetFileLST(list, mirror, pattern.units(), prefixText.units(), mode,
                             keyColumns ? 1 : 0, skipSystem ? 1 : 0, skipHidden ? 1 : 0, 0, code,
                             options) != 0;
    }
    const ListingScope scope = options->scope();
    // As in bMakeLST, a library without the scoped entry makes the call fail rather than list
    // unscoped.
    return r->getFileListBeneath != nullptr &&
           r->getFileListBeneath(list, mirror, pattern.units(), prefixText.units(), mode,
                                 keyColumns ? 1 : 0, skipSystem ? 1 : 0, skipHidden ? 1 : 0, 0,
                                 code, options, &scope) != 0;
}

bool CVimoLibrary::GetFolderLST(WorkList* list, std::u16string_view folder, bool skipSystem,
                                bool skipHidden, std::int32_t* code, ScopedListOptions* options) {
    const Routines* r = bound();
    if (r == nullptr) {
        return false;
    }
    // The folder goes over as plain text, not as a pattern, and an empty one is not caught here
    // but left to the routine.
    TextBuffer folderText(folder);
    if (!isScoped(options)) {
        return r->GetFolderLST(list, folderText.units(), skipSystem ? 1 : 0, skipHidden ? 1 : 0,
                               code, options) != 0;
    }
    const ListingScope scope = options->scope();
    return r->getFolderListBeneath != nullptr &&
           r->getFolderListBeneath(list, folderText.units(), skipSystem ? 1 : 0, skipHidden ? 1 : 0,
                                   code, options, &scope) != 0;
}

bool CVimoLibrary::bSortItem(WorkList* list, std::u16string_view folder, std::int32_t mode,
                             SortArray** array, std::int32_t* code, ListOptions* options) {
    const Routines* r = bound();
    if (r == nullptr) {
        return false;
    }
    // A mode without a stored direction sorts nothing and still reports success; array and code
    // are left untouched.
    if (mode < 0 || mode >= static_cast<std::int32_t>(directions_.size())) {
        return true;
    }
    TextBuffer folderText(folder);
    // Each mode has a direction of its own, kept between calls. The routine gets its address, and
    // SortDirection reads the same entry.
    return r->bSortItem(list, folderText.units(), mode,
                        &directions_[static_cast<std::size_t>(mode)], array, code, options) != 0;
}

bool CVimoLibrary::bReMakeLST(WorkList* list, WorkList* mirror, SortArray** array, bool keyColumns,
                              std::int32_t* code, ListOptions* options) {
    const Routines* r = bound();
    return r != nullptr &&
           r->bReMakeLST(list, mirror, array, keyColumns ? 1 : 0, code, options) != 0;
}

bool CVimoLibrary::bMakeLSTD(WorkList* list, std::u16string_view text0, std::u16string_view text1,
                             std::u16string_view text2, std::u16string_view text3,
                             std::u16string_view text4, bool onTop) {
    const Routines* r = bound();
    if (r == nullptr) {
        return false;
    }
    // The views need not end with a zero, so each is copied into a string that does. The copies
    // must live until the routine returns, and unlike TextBuffer they have no length limit.
    const std::u16string texts[] = {std::u16string(text0), std::u16string(text1),
                                    std::u16string(text2), std::u16string(text3),
                                    std::u16string(text4)};
    return r->bMakeLSTD(list, texts[0].c_str(), texts[1].c_str(), texts[2].c_str(),
                        texts[3].c_str(), texts[4].c_str(), onTop ? 1 : 0, 0) != 0;
}

std::u16string CVimoLibrary::bReplace(std::u16string_view source, std::u16string_view search,
                                      std::u16string_view replacement, std::uint8_t* replaced) {
    const Routines* r = bound();
    if (r == nullptr) {
        return {};
    }
    TextBuffer sourceText(source);
    TextBuffer searchText(search);
    TextBuffer replacementText(replacement);
    // Zero-filled, so it reads as an empty text even if the routine writes nothing.
    char16_t output[platform::kPathCapacity] = {};
    // An empty result has three possible meanings: the library did not load, the routine returned
    // 0, or the replaced text is itself empty.
    if (r->bReplace(sourceText.units(), searchText.units(), replacementText.units(), output,
                    replaced) == 0) {
        return {};
    }
    return output;
}

void CVimoLibrary::vErrorFunc(std::int32_t code, std::u16string_view prefix) {
    if (const Routines* r = bound()) {
        const std::u16string prefixText(prefix);
        r->vErrorFunc(code, prefixText.c_str(), 0);
    }
}

std::uint32_t CVimoLibrary::dwGetTimeSecond(const std::uint16_t* hour, const std::uint16_t* minute,
                                            const std::uint16_t* second) {
    const Routines* r = bound();
    // A caller cannot tell the 0 for a library that did not load from a 0 the routine returned;
    // the same goes for wGetDataDiff.
    return r != nullptr ? r->dwGetTimeSecond(hour, minute, second, 0) : 0;
}

std::uint16_t CVimoLibrary::wGetDataDiff(std::uint16_t year, std::uint16_t month,
                                         std::uint16_t day) {
    const Routines* r = bound();
    return r != nullptr ? r->wGetDataDiff(year, month, day, 0) : 0;
}

// The choice comes back through output alone. If the library cannot be loaded, output keeps what
// the caller put there, so it should hold a sensible value beforehand.
void CVimoLibrary::vOpenFolder(std::u16string_view initial, std::u16string_view title,
                               char16_t* output, std::uint32_t flags) {
    if (const Routines* r = bound()) {
        TextBuffer initialText(initial);
        const std::u16string titleText(title);
        r->vOpenFolder(initialText.units(), titleText.c_str(), output, flags, 0);
    }
}

std::uint8_t CVimoLibrary::SortDirection(std::int32_t mode) const {
    // The same range test as in bSortItem. A mode outside it gives 0, which can also be a stored
    // direction.
    if (mode < 0 || mode >= static_cast<std::int32_t>(directions_.size())) {
        return 0;
    }
    return directions_[static_cast<std::size_t>(mode)];
}

} // namespace core
