// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/SettingsData.h"

#include "platform/AtomicFile.h"
#include "platform/DataDirectory.h"
#include "platform/EventLog.h"
#include "platform/FileSystem.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace settings {
namespace {

// The two sizes, 2,630,068 and 2,468,964 bytes, are what tells the formats apart in loadImage;
// neither layout has a version field.
constexpr std::size_t kImageSize = sizeof(SettingsData);
constexpr std::size_t kOldImageSize = sizeof(SettingsDataV1);

constexpr std::u16string_view kUpgradeCaption = u"アップグレード確認";
// upgradeQuestionText fills the three %s in the order current, old, current and does not check
// that it finds them, so a changed text must keep exactly three in that order.
constexpr std::u16string_view kUpgradeQuestion =
    u"現在のバージョンのデータファイル(%s)が見つかりません\n\n以前のバージョンのデータファイル(%s)"
    u"は存在します\n新しいバージョンのデータファイル(%s)に更新しますか？";

constexpr std::u16string_view kErrorCaption = u"Error";

// The codes of a failed save and the texts the error box shows for them.
enum class SaveError : std::int32_t {
    // The numbers are written to the event log as they stand, so changing one changes what the log
    // shows.
    None = 0,
    CannotCreate = 8888,
    CannotWrite = 1012,
    OutOfMemory = 1010,
};

// CannotCreate has no text of its own and shares the general one at the end.
std::u16string_view errorText(SaveError error) {
    switch (error) {
    case SaveError::CannotWrite:
        return u"書き込みできません";
    case SaveError::OutOfMemory:
        return u"ヒープ領域が不足しています";
    case SaveError::None:
    case SaveError::CannotCreate:
        break;
    }
    return u"サポートされていない例外が発生しました";
}

struct SaveOutcome {
    SaveError error = SaveError::None;
    int systemError = 0;
};

// The event log takes 32-bit values: a size of 3,000,000,000 is logged as 2,147,483,647.
std::int32_t clampToInt32(std::uint64_t value) {
    return value > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(value);
}

// A file descriptor closed when it goes out of scope.
class FileHandle {
public:
    // Takes ownership of fd; -1, the result of a failed open, stands for no file.
    explicit FileHandle(int fd = -1) : fd_(fd) {}
    ~FileHandle() { reset(); }
    // The source is left with -1, so a descriptor has one owner and is closed once.
    FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileHandle& operator=(FileHandle&& other) noexcept {
        // Without this test a self-move would close the descriptor it is about to keep.
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    // Closes and reports whether the close succeeded (a late write error shows here).
    bool close() {
        // The descriptor is forgotten before the close, so the destructor does not close the same
        // number again even when this close fails. Closing an empty handle counts as success.
        const int fd = std::exchange(fd_, -1);
        return fd < 0 || ::close(fd) == 0;
    }

private:
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    int fd_;
};

// Opens an existing regular file for reading. O_NONBLOCK keeps a FIFO in its place from
// blocking the start-up; a FIFO, a folder or a device is refused with EINVAL.
FileHandle openRegularFileForReading(const std::string& native) {
    // O_CLOEXEC keeps the descriptor out of programs started later, and O_NOCTTY keeps a terminal
    // at this path from becoming the controlling one.
    FileHandle file(::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!file.isOpen()) {
        return file;
    }
    struct stat st {};
    // Asks about the open descriptor, not the path, so the answer holds for the file that will be
    // read even if the path is replaced meanwhile.
    const bool described = ::fstat(file.get(), &st) == 0;
    if (described && S_ISREG(st.st_mode)) {
        return file;
    }
    // The close below may overwrite errno, so the reason is saved first and put back for the
    // caller, which logs it or compares it with ENOENT.
    const int error = described ? EINVAL : errno;
    file.close();
    errno = error;
    return FileHandle();
}

std::optional<std::uint64_t> sizeOfOpenFile(const FileHandle& file) {
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(st.st_size);
}

// The size of a regular file, or nothing when there is none (or it is something else).
std::optional<std::uint64_t> regularFileSize(const std::string& native) {
    struct stat st {};
    // stat follows links, so a link to a regular file counts as that file.
    if (::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(st.st_size);
}

// Reads until the buffer is full or the file ends; the bytes read, or nothing on an error.
std::optional<std::size_t> readUpTo(const FileHandle& file, void* buffer, std::size_t capacity) {
    // One read may deliver less than asked for, hence the loop. A file shorter than the buffer is
    // no error: the bytes behind its end keep what the caller put there, which is why callers pass
    // zeroed memory.
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < capacity) {
        const ssize_t got = ::read(file.get(), bytes + done, capacity - done);
        // A signal interrupted the call before any byte arrived; the same read is tried again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

// How a failed replacement shows: a target that may not be replaced or a temporary file that
// cannot be created is CannotCreate, a failure while writing is CannotWrite.
SaveOutcome saveOutcomeOf(platform::ReplaceStage stage, int systemError) {
    // Done gives an outcome without an error whatever systemError holds, so the stage alone
    // decides between success and failure.
    switch (stage) {
    case platform::ReplaceStage::Done:
        return {};
    case platform::ReplaceStage::Write:
        return {SaveError::CannotWrite, systemError};
    case platform::ReplaceStage::UnresolvedLink:
        // A link that leads nowhere is no regular file to replace.
        return {SaveError::CannotCreate, EISDIR};
    case platform::ReplaceStage::NotRegular:
    case platform::ReplaceStage::ReadOnly:
    case platform::ReplaceStage::Prepare:
        break;
    }
    return {SaveError::CannotCreate, systemError};
}

SaveOutcome replaceFileContents(std::u16string_view path, const void* data, std::size_t size) {
    const std::optional<std::string> native = platform::nativePath(path);
    if (!native) {
        // A path with no native form is reported as too long, before any file is touched.
        return {SaveError::CannotCreate, ENAMETOOLONG};
    }
    platform::ReplaceStage stage = platform::ReplaceStage::Done;
    const std::string_view bytes(static_cast<const char*>(data), size);
    const int systemError = platform::replaceFileContents(*native, bytes, &stage);
    return saveOutcomeOf(stage, systemError);
}

void showSaveError(SaveError error) {
    platform::showMessage({std::u16string(kErrorCaption), std::u16string(errorText(error)),
                           platform::MessageIcon::Error, platform::MessageButtons::Ok,
                           platform::MessageAnswer::Ok});
}

bool reportSaveFailure(SaveOutcome outcome, std::u16string_view path) {
    const auto code = static_cast<std::int32_t>(outcome.error);
    // Logged before the box opens, with the system error; the second entry follows once the box
    // has returned and leaves the system error out.
    DUSTRA_EVENT_LOG(platform::kEventError, code, 0, path, outcome.systemError);
    showSaveError(outcome.error);
    DUSTRA_EVENT_LOG(platform::kEventError, code, 0, path);
    return false;
}

// ---- Loading ----

// Every load failure is one event-log entry and a false result.
bool loadFailed(std::int32_t valueA, std::int32_t valueB, std::u16string_view path,
                int systemError) {
    DUSTRA_EVENT_LOG(platform::kEventError, valueA, valueB, path, systemError);
    return false;
}

// The current data file, opened for reading; created empty when it did not exist, unless the
// data folder is read-only (then a missing file has no handle).
struct CurrentFile {
    FileHandle handle;
    bool existed = false;
    std::uint64_t size = 0;
};

// Has four results: an existing file with its size, a newly created file with existed false, no
// handle and existed false when create is off, or nothing on an error, with the reason in errno.
std::optional<CurrentFile> openOrCreateCurrentFile(const std::string& native, bool create) {
    CurrentFile current;
    current.handle = openRegularFileForReading(native);
    if (current.handle.isOpen()) {
        const std::optional<std::uint64_t> size = sizeOfOpenFile(current.handle);
        if (!size) {
            return std::nullopt;
        }
        current.existed = true;
        current.size = *size;
        return current;
    }
    // Only a missing file may be created. A refused folder or FIFO (EINVAL) or a denied access
    // ends the load instead.
    if (errno != ENOENT) {
        return std::nullopt;
    }
    if (!create) {
        return current;
    }
    // O_EXCL makes the open fail if something has appeared at the path since the first try, so a
    // file created here is known to be empty and needs no reading.
    current.handle =
        FileHandle(::open(native.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!current.handle.isOpen()) {
        return std::nullopt;
    }
    return current;
}

// Copies the text before each %s, then the name, then goes on behind the two units of the mark.
// Only the template is searched, so a "%s" inside a path stays as it is.
std::u16string upgradeQuestionText(std::u16string_view current, std::u16string_view old) {
    const std::u16string_view names[] = {current, old, current};
    std::u16string text;
    std::size_t from = 0;
    for (std::u16string_view name : names) {
        const std::size_t at = kUpgradeQuestion.find(u"%s", from);
        text.append(kUpgradeQuestion.substr(from, at - from));
        text.append(name);
        from = at + 2;
    }
    text.append(kUpgradeQuestion.substr(from));
    return text;
}

bool userWantsUpgrade(const SettingsFiles& files) {
    const platform::MessageAnswer answer = platform::showMessage(
        {std::u16string(kUpgradeCaption), upgradeQuestionText(files.current, files.old),
         platform::MessageIcon::Question, platform::MessageButtons::YesNo,
         platform::MessageAnswer::Yes});
    return answer == platform::MessageAnswer::Yes;
}

// Reads the old file, converts it into work (zero-filled) and stores work as the current file
// when store is set.
bool upgradeOldFile(const SettingsFiles& files, const std::string& oldNative, SettingsData& work,
                    bool store) {
    // Over 2 MB, so it goes on the heap, and without an exception so that the failure can be
    // logged with the size asked for. The parentheses zero it, so slots a short read does not
    // reach convert to empty ones.
    std::unique_ptr<SettingsDataV1> old(new (std::nothrow) SettingsDataV1());
    if (!old) {
        return loadFailed(static_cast<std::int32_t>(kOldImageSize), 0, files.old, ENOMEM);
    }
    const FileHandle oldFile = openRegularFileForReading(oldNative);
    if (!oldFile.isOpen()) {
        return loadFailed(0, 0, files.old, errno);
    }
    if (!readUpTo(oldFile, old.get(), kOldImageSize)) {
        return loadFailed(static_cast<std::int32_t>(kOldImageSize), 0, files.old, errno);
    }
    ConvertSettingsV1(*old, work);
    // With a read-only data folder the converted image lives only in work, and the question comes
    // again at the next start.
    if (!store) {
        return true;
    }
    // Stores the bare conversion, before loadImage corrects the count and clears the times. That
    // does no harm, as both steps run on every load.
    const SaveOutcome saved = replaceFileContents(files.current, &work, kImageSize);
    if (saved.error != SaveError::None) {
        return loadFailed(static_cast<std::int32_t>(saved.error), 0, files.current,
                          saved.systemError);
    }
    return true;
}

bool readCurrentFile(const SettingsFiles& files, const CurrentFile& current, SettingsData& work) {
    // Reads straight over the struct, which works because the layout has no padding and matches
    // the file. A short file leaves the rest of work zero and a longer one is cut off;
    // current.size serves only the log.
    if (!readUpTo(current.handle, &work, kImageSize)) {
        return loadFailed(clampToInt32(current.size), 0, files.current, errno);
    }
    return true;
}

// The first bytes of an open data file (at most an image's), mapped read-only: a load then
// reads the pages of the header and of the slots in use only, not the whole 2.6 MB. The data
// files are only ever replaced by a rename, never cut short in place, so the pages stay there.
class MappedBytes {
public:
    MappedBytes(const FileHandle& file, std::uint64_t fileSize)
        : size_(static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kImageSize))) {
        if (size_ == 0) {
            return;
        }
        void* pages = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, file.get(), 0);
        data_ = pages == MAP_FAILED ? nullptr : pages;
    }
    ~MappedBytes() {
        if (data_ != nullptr) {
            ::munmap(data_, size_);
        }
    }
    MappedBytes(const MappedBytes&) = delete;
    MappedBytes& operator=(const MappedBytes&) = delete;

    // False when the file could not be mapped (it is then read instead).
    bool mapped() const { return size_ == 0 || data_ != nullptr; }
    std::span<const std::byte> bytes() const {
        return data_ == nullptr ? std::span<const std::byte>()
                                : std::span(static_cast<const std::byte*>(data_), size_);
    }

private:
    std::size_t size_;
    void* data_ = nullptr;
};

// The folder count a data file's bytes hold: their first four bytes, zero-padded.
std::uint32_t storedFolderCount(std::span<const std::byte> bytes) {
    std::uint32_t count = 0;
    std::copy_n(bytes.begin(), std::min(bytes.size(), sizeof count),
                reinterpret_cast<std::byte*>(&count));
    return count;
}

// How many of an image's first bytes survive a count: nothing of an image without folders, else
// the header and the slots in use.
constexpr std::size_t keptImageBytes(std::uint32_t count) {
    return count == 0 ? 0 : offsetof(SettingsData, entries) + count * sizeof(FolderEntry);
}

// Times of an earlier run mean nothing now; nothing is scheduled before its start minute.
void clearLastQueuedTimes(SettingsData& image) {
    for (FolderEntry& entry : image.entriesInUse()) {
        for (CommandId command :
             {CommandId::WF, CommandId::FF, CommandId::EM, CommandId::EX, CommandId::BL,
              CommandId::SZ, CommandId::TR, CommandId::PK, CommandId::SW}) {
            entry.head(command)->lastQueuedTime = 0;
        }
    }
}

// CommandHead is the same in both formats and is copied whole. includeReadOnly is not set and
// stays 0, so read-only items are not included after an upgrade. The new block is 28 bytes instead
// of 24, which moves ff from offset 548 to 552.
void convertPlain(const PlainCommandSettingsV1& from, PlainCommandSettings& to) {
    to.head = from.head;
    to.includeSubfolders = from.includeSubfolders;
    to.subfolderDepth = from.subfolderDepth;
    std::copy(std::begin(from.reserved), std::end(from.reserved), std::begin(to.reserved));
    to.useRecycleBin = from.useRecycleBin;
}

// The old block ends after reserved2 at 32 bytes; the new one adds includeReadOnly there, which
// keeps its 0.
void convertSize(const SizeCommandSettingsV1& from, SizeCommandSettings& to) {
    to.head = from.head;
    to.includeSubfolders = from.includeSubfolders;
    to.subfolderDepth = from.subfolderDepth;
    std::copy(std::begin(from.reserved), std::end(from.reserved), std::begin(to.reserved));
    to.useRecycleBin = from.useRecycleBin;
    to.sizeValue = from.sizeValue;
    to.sizeUnit = from.sizeUnit;
    to.sizeCompare = from.sizeCompare;
    std::copy(std::begin(from.reserved2), std::end(from.reserved2), std::begin(to.reserved2));
}

// Grows from 28 to 32 bytes, again by an includeReadOnly that stays 0.
void convertAge(const AgeCommandSettingsV1& from, AgeCommandSettings& to) {
    to.head = from.head;
    to.includeSubfolders = from.includeSubfolders;
    to.subfolderDepth = from.subfolderDepth;
    std::copy(std::begin(from.reserved), std::end(from.reserved), std::begin(to.reserved));
    to.useRecycleBin = from.useRecycleBin;
    to.dayCount = from.dayCount;
}

// Both arrays share one N, so fields of different lengths do not compile. All units are copied,
// also those behind the terminator, so a text that fills its field without one arrives unchanged.
template <std::size_t N> void copyField(const char16_t (&from)[N], char16_t (&to)[N]) {
    std::copy(std::begin(from), std::end(from), std::begin(to));
}

// Every field of the old entry at its new place; the old TR head's reserved bytes and the
// bytes after each text are alignment only and are not carried over.
void convertEntry(const FolderEntryV1& from, FolderEntry& to) {
    copyField(from.executionPath, to.executionPath);
    convertPlain(from.wf, to.wf);
    convertPlain(from.ff, to.ff);
    convertPlain(from.em, to.em);
    convertPlain(from.bl, to.bl);
    convertPlain(from.ex, to.ex);
    convertSize(from.sz, to.sz);
    to.tr.execute = from.tr.execute;
    to.tr.startMinute = from.tr.startMinute;
    to.tr.intervalMinutes = from.tr.intervalMinutes;
    to.tr.lastQueuedTime = from.tr.lastQueuedTime;
    to.musicEnabled = from.musicEnabled;
    copyField(from.musicDestination, to.musicDestination);
    copyField(from.commonKeyword, to.commonKeyword);
    to.musicKeywords = from.musicKeywords;
    to.imageEnabled = from.imageEnabled;
    copyField(from.imageDestination, to.imageDestination);
    to.imageKeywords = from.imageKeywords;
    to.videoEnabled = from.videoEnabled;
    copyField(from.videoDestination, to.videoDestination);
    to.videoKeywords = from.videoKeywords;
    to.otherEnabled = from.otherEnabled;
    copyField(from.otherDestination, to.otherDestination);
    to.otherKeywords = from.otherKeywords;
    convertAge(from.pk, to.pk);
}

} // namespace

CommandHead* FolderEntry::head(CommandId command) {
    CommandHead* found = nullptr;
    // The block of TR is itself a CommandHead, while the others hold one as a member. The choice
    // must be made at compile time, as CommandHead has no member head. For a number that is no
    // command the visitor is not called and found stays null.
    visitCommandSettings(*this, command, [&found](auto& block) {
        if constexpr (std::is_same_v<std::remove_reference_t<decltype(block)>, CommandHead>) {
            found = &block;
        } else {
            found = &block.head;
        }
    });
    return found;
}

const CommandHead* FolderEntry::head(CommandId command) const {
    // Reuses the lookup above, which writes nothing; the result is const again, so no caller can
    // change a const entry through it.
    return const_cast<FolderEntry*>(this)->head(command);
}

std::span<FolderEntry> SettingsData::entriesInUse() {
    // The limit matters for an image whose count has not yet passed normaliseFolders: a count of
    // 300 still gives 260 entries.
    return std::span<FolderEntry>(entries, std::min<std::size_t>(entryCount, kMaxEntries));
}

std::span<const FolderEntry> SettingsData::entriesInUse() const {
    return std::span<const FolderEntry>(entries, std::min<std::size_t>(entryCount, kMaxEntries));
}

// Copies member by member what are the first 16,240 bytes of an image: 6,148 of header and 10,092
// of slot 0. Slot 0 is copied even when no folder is in use.
void CopyImageStart(const SettingsData& image, EditArea& area) {
    area.entryCount = image.entryCount;
    area.commonMusicKeywords = image.commonMusicKeywords;
    area.commonImageKeywords = image.commonImageKeywords;
    area.commonVideoKeywords = image.commonVideoKeywords;
    area.commonOtherKeywords = image.commonOtherKeywords;
    area.entry = image.entries[0];
}

void ConvertSettingsV1(const SettingsDataV1& old, SettingsData& image) {
    // Taken over unchecked, even above 260; loadImage corrects it afterwards. The loop below
    // converts every slot whatever the count says.
    image.entryCount = old.entryCount;
    for (std::size_t slot = 0; slot < kMaxEntries; ++slot) {
        convertEntry(old.entries[slot], image.entries[slot]);
    }
}

void* SettingsData::operator new(std::size_t size) {
    void* memory = operator new(size, std::nothrow);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

void* SettingsData::operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return std::calloc(1, size);
}

void SettingsData::operator delete(void* memory) noexcept { std::free(memory); }

void SettingsData::operator delete(void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}

std::unique_ptr<SettingsData> NewSettingsImage() {
    // The zero-filled memory is the image already (every member's zero is all zero bytes, and
    // the struct is an aggregate of such members), so it is not written again: pages of slots
    // never used stay unmapped.
    return std::unique_ptr<SettingsData>(
        static_cast<SettingsData*>(SettingsData::operator new(sizeof(SettingsData), std::nothrow)));
}

std::optional<SettingsFiles> DataFolderSettingsFiles() {
    const int mode = static_cast<int>(platform::DataPathMode::DataFile);
    std::optional<std::u16string> current = platform::DataPath(kSettingsFileName, mode);
    std::optional<std::u16string> old = platform::DataPath(kOldSettingsFileName, mode);
    if (!current || !old) {
        // Both paths are needed even when only one file exists, because the load checks the old
        // file as well.
        return std::nullopt;
    }
    return SettingsFiles{std::move(*current), std::move(*old)};
}

namespace {

// The image a load fills, and whether it is all zero already (a new image): then only the bytes
// kept are written, and the pages of the slots not in use are never touched.
struct LoadTarget {
    SettingsData& image;
    bool zeroed = false;
};

void keepBytes(LoadTarget target, std::span<const std::byte> bytes, std::u16string_view source);

// Loads a current data file from its mapped pages; a file that cannot be mapped is read whole
// into a scratch image.
bool loadCurrentFile(LoadTarget target, const SettingsFiles& files, const CurrentFile& current) {
    const MappedBytes mapped(current.handle, current.size);
    if (mapped.mapped()) {
        keepBytes(target, mapped.bytes(), files.current);
        return true;
    }
    const std::unique_ptr<SettingsData> work = NewSettingsImage();
    if (!work) {
        return loadFailed(static_cast<std::int32_t>(kImageSize), 0, {}, ENOMEM);
    }
    if (!readCurrentFile(files, current, *work)) {
        return false;
    }
    keepBytes(target, std::as_bytes(std::span(work.get(), 1)), files.current);
    return true;
}

bool loadImage(LoadTarget target, const SettingsFiles& files) {
    const std::optional<std::string> currentNative = platform::nativePath(files.current);
    const std::optional<std::string> oldNative = platform::nativePath(files.old);
    if (!currentNative || !oldNative) {
        return loadFailed(0, 0, files.current, ENAMETOOLONG);
    }
    const std::optional<std::uint64_t> oldSize = regularFileSize(*oldNative);
    const bool writable = !platform::DataFolderReadOnly();
    const std::optional<CurrentFile> current = openOrCreateCurrentFile(*currentNative, writable);
    if (!current) {
        return loadFailed(0, 0, files.current, errno);
    }
    const bool currentMissing = !current->existed || current->size != kImageSize;
    if (!currentMissing || (current->existed && oldSize != kOldImageSize)) {
        return loadCurrentFile(target, files, *current);
    }
    if (oldSize != kOldImageSize || !userWantsUpgrade(files)) {
        keepBytes(target, {}, files.current); // no file, or no upgrade: the empty image
        return true;
    }
    const std::unique_ptr<SettingsData> work = NewSettingsImage();
    if (!work) {
        return loadFailed(static_cast<std::int32_t>(kImageSize), 0, {}, ENOMEM);
    }
    if (!upgradeOldFile(files, *oldNative, *work, writable)) {
        return false;
    }
    keepBytes(target, std::as_bytes(std::span(work.get(), 1)), files.current);
    return true;
}

void keepBytes(LoadTarget target, std::span<const std::byte> bytes, std::u16string_view source) {
    std::uint32_t count = storedFolderCount(bytes);
    if (count > kMaxEntries) {
        DUSTRA_EVENT_LOG(platform::kEventError, clampToInt32(count),
                         static_cast<std::int32_t>(kMaxEntries), source);
        count = kMaxEntries;
    }
    // Byte for byte: the image is trivially copyable, and a copy through a temporary would not
    // fit on the stack.
    const std::size_t copied = std::min(bytes.size(), keptImageBytes(count));
    auto* image = reinterpret_cast<std::byte*>(&target.image);
    if (copied > 0) {
        std::memcpy(image, bytes.data(), copied);
    }
    if (!target.zeroed) {
        std::memset(image + copied, 0, kImageSize - copied);
    }
    target.image.entryCount = count;
    clearLastQueuedTimes(target.image);
}

} // namespace

void LoadSettingsBytes(SettingsData& image, std::span<const std::byte> bytes,
                       std::u16string_view source) {
    keepBytes({image, false}, bytes, source);
}

bool LoadSettings(SettingsData& image, const SettingsFiles& files) {
    try {
        return loadImage({image, false}, files);
    } catch (const std::bad_alloc&) {
        return loadFailed(0, 0, files.current, ENOMEM);
    }
}

bool LoadSettings(SettingsData& image) {
    std::optional<SettingsFiles> files;
    try {
        // Resolved in its own try because no path is known yet; a failure here is logged under the
        // bare file name.
        files = DataFolderSettingsFiles();
    } catch (const std::bad_alloc&) {
        return loadFailed(0, 0, kSettingsFileName, ENOMEM);
    }
    if (!files) {
        return loadFailed(0, 0, kSettingsFileName, errno);
    }
    return LoadSettings(image, *files);
}

std::unique_ptr<SettingsData> LoadNewSettings() {
    std::unique_ptr<SettingsData> image = NewSettingsImage();
    if (!image) {
        loadFailed(static_cast<std::int32_t>(kImageSize), 0, kSettingsFileName, ENOMEM);
        return nullptr;
    }
    try {
        const std::optional<SettingsFiles> files = DataFolderSettingsFiles();
        if (!files) {
            loadFailed(0, 0, kSettingsFileName, errno);
            return nullptr;
        }
        if (!loadImage({*image, true}, *files)) {
            return nullptr;
        }
    } catch (const std::bad_alloc&) {
        loadFailed(0, 0, kSettingsFileName, ENOMEM);
        return nullptr;
    }
    return image;
}

bool WriteSettingsFile(const SettingsData& image, std::u16string_view path) {
    SaveOutcome outcome;
    try {
        // Writes all 2,630,068 bytes as they are, without normaliseFolders, so the caller is
        // responsible for a count that fits and zeroed slots behind it.
        outcome = replaceFileContents(path, &image, kImageSize);
    } catch (const std::bad_alloc&) {
        outcome = {SaveError::OutOfMemory, ENOMEM};
    }
    // Reported outside the try, after the replacement has ended, so a memory failure takes the
    // same way to the log and the box as a file error.
    if (outcome.error != SaveError::None) {
        return reportSaveFailure(outcome, path);
    }
    return true;
}

bool WriteSettingsFile(const SettingsData& image) {
    std::optional<std::u16string> path;
    try {
        path = platform::DataPath(kSettingsFileName,
                                  static_cast<int>(platform::DataPathMode::DataFile));
    } catch (const std::bad_alloc&) {
        return reportSaveFailure({SaveError::OutOfMemory, ENOMEM}, kSettingsFileName);
    }
    if (!path) {
        // Without a folder there is no full path, so log and box are served here with the bare
        // name; otherwise the overload above does all the reporting, and a failure is shown once.
        return reportSaveFailure({SaveError::CannotCreate, errno}, kSettingsFileName);
    }
    return WriteSettingsFile(image, *path);
}

} // namespace settings
