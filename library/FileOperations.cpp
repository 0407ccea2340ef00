// SPDX-License-Identifier: GPL-3.0-or-later
// Copying and moving one file or folder, renaming with "_bak" backups and undoing them, and the
// text replacement used to test names for keywords.
#include "library/ErrorCodes.h"
#include "library/VimoModule.h"
#include "platform/FileDescriptor.h"
#include "platform/FileSystem.h"
#include "platform/Scramble.h"
#include "platform/Text.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::FileDescriptor;
using platform::RenameResult;

void setCode(std::int32_t* code, std::int32_t value) {
    if (code != nullptr) {
        *code = value;
    }
}

// Reads until the buffer is full or the file ends, so that only the last block can be odd.
ssize_t readFully(int fd, unsigned char* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, buffer + done, size - done);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

bool writeFully(int fd, const unsigned char* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = ::write(fd, buffer + done, size - done);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// A copy lands in a temporary file beside the destination and replaces the destination only
// once it is complete and on disk, so a failed copy leaves an existing destination as it was.
class StagedCopy {
public:
    explicit StagedCopy(const std::string& destination)
        : path_(temporaryPattern(destination)), fd_(mkostemp(path_.data(), O_CLOEXEC)) {
        if (!fd_.isOpen()) {
            path_.clear();
        }
    }
    ~StagedCopy() {
        if (!path_.empty()) {
            fd_.reset();
            ::unlink(path_.c_str());
        }
    }
    StagedCopy(const StagedCopy&) = delete;
    StagedCopy& operator=(const StagedCopy&) = delete;

    bool isOpen() const { return fd_.isOpen(); }
    int fd() const { return fd_.get(); }
    const std::string& path() const { return path_; }

    // Flushes, closes and renames over destination; the temporary file is gone either way.
    bool commit(const std::string& destination) {
        if (::fsync(fd_.get()) != 0 || !fd_.closeChecked()) {
            return false;
        }
        if (::rename(path_.c_str(), destination.c_str()) != 0) {
            return false;
        }
        path_.clear();
        return true;
    }

private:
    static std::string temporaryPattern(const std::string& destination) {
        const auto cut = destination.rfind('/');
        const std::string folder = cut == std::string::npos ? "./" : destination.substr(0, cut + 1);
        return folder + ".dustra-copy-XXXXXX";
    }

    std::string path_;
    FileDescriptor fd_;
};

struct CopyRequest {
    std::string source;
    std::string destination;
    bool descramble;
    std::size_t chunk;
    bool skipIdentical;
};

bool sameSizeAndAccessTime(const struct stat& source, const std::string& destination) {
    struct stat st {};
    if (lstat(destination.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    return st.st_size == source.st_size && st.st_atim.tv_sec == source.st_atim.tv_sec &&
           st.st_atim.tv_nsec == source.st_atim.tv_nsec;
}

bool copyContent(int from, int to, off_t size, const CopyRequest& request) {
    const std::size_t blockSize = 2 * request.chunk;
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[blockSize]);
    if (!buffer) {
        return false;
    }
    std::uint64_t copied = 0;
    while (copied < static_cast<std::uint64_t>(size)) {
        const ssize_t got = readFully(from, buffer.get(), blockSize);
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        const auto length = static_cast<std::size_t>(got);
        if (request.descramble) {
            platform::descramble(buffer.get(), length, copied, platform::defaultScrambleKey());
        }
        if (!writeFully(to, buffer.get(), length)) {
            return false;
        }
        copied += length;
    }
    return true;
}

// Gives the destination the source's mode bits and DOS flags; failures are not reported.
void giveAttributes(const struct stat& source, const std::string& sourcePath,
                    const std::string& destination) {
    // Flags first: once the destination is read-only, its owner may no longer change them.
    static_cast<void>(platform::writeDosFlags(destination, platform::readDosFlags(sourcePath)));
    ::chmod(destination.c_str(), source.st_mode & 07777);
}

std::uint32_t copyFile(const CopyRequest& request, bool move) {
    if (request.chunk == 0) {
        return 0;
    }
    // Only a regular file is copied: a link is not followed, and a device or pipe has no end.
    // The type is checked before opening, because opening a pipe for reading waits for a
    // writer and opening a device may act on it; O_NONBLOCK covers a swap in between.
    struct stat sourceStatus {};
    if (lstat(request.source.c_str(), &sourceStatus) != 0 || !S_ISREG(sourceStatus.st_mode)) {
        return 0;
    }
    FileDescriptor source(
        ::open(request.source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!source.isOpen() || fstat(source.get(), &sourceStatus) != 0 ||
        !S_ISREG(sourceStatus.st_mode)) {
        return 0;
    }
    if (!(request.skipIdentical && sameSizeAndAccessTime(sourceStatus, request.destination))) {
        StagedCopy staged(request.destination);
        if (!staged.isOpen() ||
            !copyContent(source.get(), staged.fd(), sourceStatus.st_size, request)) {
            return 0;
        }
        giveAttributes(sourceStatus, request.source, staged.path());
        if (!staged.commit(request.destination)) {
            return 0;
        }
    } else {
        giveAttributes(sourceStatus, request.source, request.destination);
    }
    source.reset();
    if (move) {
        ::unlink(request.source.c_str());
    }
    return 1;
}

std::uint32_t makeFolder(std::u16string_view source, std::u16string_view destination, bool move) {
    if (!platform::createFolder(destination) && !platform::isFolder(destination)) {
        return 0;
    }
    // The attributes are a courtesy, as a copy's are: the folder is made without them.
    static_cast<void>(platform::copyAttributes(source, destination));
    if (move) {
        // A source that still holds items stays; what they are is reported item by item.
        std::u16string thumbs = platform::withoutTrailingSeparator(source);
        thumbs += u"/Thumbs.db";
        static_cast<void>(platform::removeFile(thumbs));
        static_cast<void>(platform::removeFolder(source));
    }
    return 1;
}

bool addLogRow(WorkList& log, std::u16string_view former, std::u16string_view current) {
    const int row = log.insertRow(0, former);
    if (row < 0 || row >= log.count()) {
        return false;
    }
    log.setCell(row, 1, current);
    return log.cell(row, 1) == current;
}

bool makeBackup(WorkList& log, const std::u16string& source, const std::u16string& target,
                std::int32_t* code) {
    if (platform::exists(target) && !makeBackup(log, target, target + u"_bak", code)) {
        return false;
    }
    if (source == target) {
        if (!platform::createFolder(target)) {
            setCode(code, vimo::kCreateFolderFailed);
            return false;
        }
        if (!addLogRow(log, u"", target)) {
            setCode(code, vimo::kRecoveryLogFailed);
            return false;
        }
        return true;
    }
    if (platform::renameNoReplace(source, target) != RenameResult::Done) {
        setCode(code, vimo::kMoveFailed);
        return false;
    }
    if (!addLogRow(log, source, target)) {
        setCode(code, vimo::kRecoveryLogFailed);
        return false;
    }
    return true;
}

} // namespace

VIMO_EXPORT std::uint32_t CopyMoveFile(const char16_t* source, const char16_t* destination,
                                       std::int32_t move, std::int32_t folder,
                                       std::int32_t descramble, std::uint32_t chunk,
                                       std::int32_t skipIdentical) {
    const auto sourceText = platform::boundedText(source, platform::kLongTextCapacity);
    const auto destinationText = platform::boundedText(destination, platform::kLongTextCapacity);
    if (!sourceText || !destinationText || sourceText->empty() || destinationText->empty()) {
        return 0;
    }
    if (folder != 0) {
        return makeFolder(*sourceText, *destinationText, move != 0);
    }
    if (move != 0) {
        // A move within one file system is a rename, which never replaces an existing item.
        switch (platform::renameNoReplace(*sourceText, *destinationText)) {
        case RenameResult::Done:
            return 1;
        case RenameResult::CrossesFileSystems:
            break;
        case RenameResult::DestinationExists:
        case RenameResult::Failed:
            return 0;
        }
    }
    const auto nativeSource = platform::nativePath(*sourceText);
    const auto nativeDestination = platform::nativePath(*destinationText);
    if (!nativeSource || !nativeDestination) {
        return 0;
    }
    return copyFile({*nativeSource, *nativeDestination, descramble != 0, chunk, skipIdentical == 1},
                    move != 0);
}

VIMO_EXPORT std::uint8_t bMakeBakUp(WorkList* log, const char16_t* source, const char16_t* target,
                                    std::int32_t* code, std::int32_t) {
    const auto sourceText = platform::boundedText(source, platform::kLongTextCapacity);
    const auto targetText = platform::boundedText(target, platform::kLongTextCapacity);
    // Without a log the renames could not be undone, so nothing is done.
    if (log == nullptr) {
        setCode(code, vimo::kRecoveryLogFailed);
        return 0;
    }
    if (!sourceText || !targetText || targetText->empty()) {
        setCode(code, vimo::kMoveFailed);
        return 0;
    }
    return makeBackup(*log, std::u16string(*sourceText), std::u16string(*targetText), code) ? 1 : 0;
}

VIMO_EXPORT std::uint8_t bRecovery(WorkList* log, std::int32_t* code, std::int32_t) {
    if (log == nullptr) {
        return 1;
    }
    for (int row = 0; row < log->count(); ++row) {
        const std::u16string former(log->cell(row, 0));
        const std::u16string current(log->cell(row, 1));
        // File names are case-sensitive here: a rename that changed only the case of a
        // name is undone like any other, and only a row naming one item twice is skipped.
        if (former == current) {
            continue;
        }
        if (former.empty()) {
            if (!platform::removeFolder(current)) {
                setCode(code, vimo::kDeleteFolderFailed);
                return 0;
            }
        } else if (platform::renameNoReplace(current, former) != RenameResult::Done) {
            setCode(code, vimo::kRecoveryFailed);
            return 0;
        }
    }
    return 1;
}

VIMO_EXPORT std::uint8_t bReplace(const char16_t* source, const char16_t* search,
                                  const char16_t* replacement, char16_t* output,
                                  std::uint8_t* replaced) {
    const auto sourceText = platform::boundedText(source, platform::kLongTextCapacity);
    const auto searchText = platform::boundedText(search, platform::kLongTextCapacity);
    const auto replacementText = platform::boundedText(replacement, platform::kLongTextCapacity);
    const auto existing = platform::boundedText(output);
    if (!sourceText || !searchText || !replacementText || !existing || output == nullptr) {
        return 1;
    }
    std::u16string result(*existing);
    bool found = false;
    const std::u16string_view text = *sourceText;
    const std::u16string_view pattern = *searchText;
    for (std::size_t i = 0; i < text.size();) {
        if (!pattern.empty() &&
            platform::equalsIgnoringAsciiCase(text.substr(i, pattern.size()), pattern)) {
            result += *replacementText;
            found = true;
            i += pattern.size();
        } else {
            result += text[i++];
        }
    }
    if (found && replaced != nullptr) {
        *replaced = 1;
    }
    // The output is a path buffer: a result that does not fit leaves it as it was.
    static_cast<void>(platform::copyToBuffer(result, output));
    return 1;
}
