// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DirectorySearch.h"

#include "platform/EventLog.h"
#include "platform/HeldFolder.h"
#include "platform/ParallelWork.h"
#include "platform/ReadFailure.h"
#include "platform/Text.h"
#include "platform/Wildcard.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {
namespace {

bool isDotName(std::string_view name) { return name == "." || name == ".."; }

// A name that stays inside the folder it is looked up in: one step, not "." or "..".
bool isChildName(std::string_view name) {
    return !name.empty() && !isDotName(name) && name.find('/') == std::string_view::npos;
}

bool sameFile(const struct stat& status, const EntryInfo& entry) {
    return static_cast<std::uint64_t>(status.st_dev) == entry.device &&
           static_cast<std::uint64_t>(status.st_ino) == entry.inode;
}

} // namespace

bool DirectorySearch::start(std::u16string_view pattern) {
    close();
    matchedNothing_ = false;
    if (pattern.empty()) {
        return false;
    }
    const std::u16string_view folder = folderOf(pattern);
    // Without its trailing separators, so that O_NOFOLLOW applies to the folder's last step:
    // "link/" would resolve the link.
    const auto nativeFolder =
        toNativeName(folder.empty() ? u"." : trimmedOfTrailingSeparators(folder));
    if (!nativeFolder || nativeFolder->size() >= kMaxNativePathBytes) {
        return false;
    }
    FileDescriptor fd(
        ::open(nativeFolder->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.isOpen()) {
        reportReadFailure(folder.empty() ? u"." : trimmedOfTrailingSeparators(folder), errno);
        return false;
    }
    return startIn(std::move(fd), std::u16string(folder), nameOf(pattern));
}

bool DirectorySearch::startBeneath(std::u16string_view scope, int scopeFd, std::u16string folder,
                                   std::u16string_view namePattern) {
    FileDescriptor fd = openFolderInScope(scope, scopeFd, folder);
    if (!fd.isOpen()) {
        close();
        matchedNothing_ = false;
        reportReadFailure(trimmedOfTrailingSeparators(folder), errno);
        return false;
    }
    return startIn(std::move(fd), std::move(folder), namePattern);
}

bool DirectorySearch::startIn(FileDescriptor folder, std::u16string folderPath,
                              std::u16string_view namePattern) {
    close();
    matchedNothing_ = false;
    // The folder's path must leave room for at least a one-byte name.
    const std::size_t folderBytes = nativeLength(folderPath);
    if (!folder.isOpen() || namePattern.empty() || folderBytes >= kMaxNativePathBytes) {
        return false;
    }
    folderPathBytes_ = folderBytes;
    folder_ = std::move(folder);
    filled_ = offset_ = 0;
    batchNext_ = batchEnd_ = 0;
    ended_ = false;
    readFailed_ = false;
    folderPath_ = std::move(folderPath);
    namePattern_ = std::u16string(namePattern);
    matchEverything_ = namePattern_ == u"*" || namePattern_ == u"*.*";
    dotsReturned_ = dots_ == Dots::Offered ? 0 : 2;
    if (!next()) {
        // A folder read through stays held, so that folderInfo() still describes it.
        matchedNothing_ = ended_ && !readFailed_;
        if (!matchedNothing_) {
            close();
        }
        return false;
    }
    return true;
}

bool DirectorySearch::next() {
    if (!folder_.isOpen()) {
        return false;
    }
    while (dotsReturned_ < 2) {
        const std::string dot = dotsReturned_++ == 0 ? "." : "..";
        entry_.name = fromNativeName(dot);
        if ((matchEverything_ || matchesWildcard(namePattern_, entry_.name)) && describe(dot)) {
            return true;
        }
    }
    for (;;) {
        while (batchNext_ < batchEnd_) {
            Candidate& candidate = batch_[batchNext_++];
            if (candidate.state == Candidate::State::TooLong) {
                DUSTRA_EVENT_LOG(kEventError, ENAMETOOLONG, 0, folderPath_ + candidate.info.name);
            }
            if (candidate.state == Candidate::State::Described) {
                entry_ = std::move(candidate.info);
                return true;
            }
        }
        if (!readBatch()) {
            return false;
        }
    }
}

// Reads the next records of the folder and describes the matching ones. A batch of a folder
// of some hundreds of entries or more is described on several threads at once: each
// description is a status read (and perhaps a DOS flag read) relative to the folder held,
// independent of the others. Smaller folders are described on the caller's thread: on a warm
// cache a status read takes a microsecond or two, less than handing a share of them to a
// helper, and a tree of small folders would wake the helpers once for every folder. False at
// the end.
bool DirectorySearch::readBatch() {
    constexpr std::size_t kBatchSize = 1024;
    constexpr std::size_t kParallelFrom = 256;
    constexpr std::size_t kChunk = 32;
    // Candidates are kept from batch to batch, so that their strings keep their memory.
    std::size_t filled = 0;
    std::string nativeName;
    while (filled < kBatchSize && readRecord(nativeName)) {
        if (nativeName == "." || nativeName == "..") {
            continue;
        }
        if (filled == batch_.size()) {
            batch_.emplace_back();
        }
        batch_[filled++].native.swap(nativeName);
    }
    batchEnd_ = filled;
    batchNext_ = 0;
    if (filled == 0) {
        return false;
    }
    const auto describeRange = [this](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            describeCandidate(batch_[i]);
        }
    };
    if (filled < kParallelFrom) {
        describeRange(0, filled);
    } else {
        ParallelWork::forEachRange(filled, kChunk, describeRange);
    }
    return true;
}

// Decides whether a record is an entry to return and reads its status. Touches candidate and
// the folder's descriptor only, so that candidates may be described at once.
void DirectorySearch::describeCandidate(Candidate& candidate) const {
    candidate.info.name = fromNativeName(candidate.native);
    if (!matchEverything_ && !matchesWildcard(namePattern_, candidate.info.name)) {
        candidate.state = Candidate::State::Skipped;
        return;
    }
    if (folderPathBytes_ + candidate.native.size() > kMaxNativePathBytes) {
        candidate.state = Candidate::State::TooLong;
        return;
    }
    candidate.state = describeInto(candidate.info, candidate.native) ? Candidate::State::Described
                                                                     : Candidate::State::Skipped;
}

bool DirectorySearch::readRecord(std::string& nativeName) {
    constexpr std::size_t kBufferSize = 32 * 1024;
    while (offset_ >= filled_) {
        if (ended_) {
            return false;
        }
        if (!buffer_) {
            buffer_ = std::make_unique<char[]>(kBufferSize);
        }
        const long got = ::syscall(SYS_getdents64, folder_.get(), buffer_.get(), kBufferSize);
        if (got <= 0) {
            ended_ = true; // the end, or a folder that can no longer be read
            readFailed_ = got < 0;
            if (readFailed_) {
                reportReadFailure(trimmedOfTrailingSeparators(folderPath_), errno);
            }
            return false;
        }
        filled_ = static_cast<std::size_t>(got);
        offset_ = 0;
    }
    // struct linux_dirent64: d_ino (8), d_off (8), d_reclen (2), d_type (1), d_name.
    const char* record = buffer_.get() + offset_;
    unsigned short length = 0;
    std::memcpy(&length, record + 16, sizeof length);
    nativeName.assign(record + 19);
    offset_ += length;
    return true;
}

// Fills entry_ from the entry's own status; false when it vanished since it was read.
bool DirectorySearch::describe(const std::string& nativeName) {
    return describeInto(entry_, nativeName);
}

// Fills info (its name already set) from the entry's own status; false when it vanished since
// it was read. Both the status and the DOS flags are read relative to the folder held open,
// never by a path.
bool DirectorySearch::describeInto(EntryInfo& info, const std::string& nativeName) const {
    struct stat st {};
    if (fstatat(folder_.get(), nativeName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    describeStatus(info, st);
    std::uint32_t dosFlags = 0;
    if (withDosFlags_ && !isDotName(nativeName)) {
        dosFlags = readDosFlagsAt(folder_.get(), nativeName);
    }
    info.attributes = attributesOf(info.name, st.st_mode, info.isFolder, info.isLink, dosFlags);
    return true;
}

FileDescriptor DirectorySearch::openChildFolder(const EntryInfo& entry) const {
    if (!folder_.isOpen()) {
        errno = EBADF;
        return FileDescriptor();
    }
    const auto name = toNativeName(entry.name);
    if (!entry.isFolder || !name || !isChildName(*name)) {
        errno = EINVAL;
        return FileDescriptor();
    }
    FileDescriptor child(
        ::openat(folder_.get(), name->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!child.isOpen() || ::fstat(child.get(), &st) != 0) {
        reportReadFailure(folderPath_ + entry.name, errno);
        return FileDescriptor();
    }
    // Another folder renamed into the name since the entry was read: not the folder listed.
    if (!sameFile(st, entry)) {
        errno = ESTALE;
        return FileDescriptor();
    }
    return child;
}

std::optional<EntryInfo> DirectorySearch::folderInfo() const {
    struct stat st {};
    if (!folder_.isOpen() || ::fstat(folder_.get(), &st) != 0) {
        return std::nullopt;
    }
    EntryInfo info;
    describeStatus(info, st);
    return info;
}

void DirectorySearch::close() { folder_.reset(); }

} // namespace platform
