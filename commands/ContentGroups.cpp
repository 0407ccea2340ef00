// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/ContentGroups.h"

#include "platform/FileDescriptor.h"
#include "platform/HeldFolder.h"
#include "platform/ParallelWork.h"
#include "platform/ReadFailure.h"
#include "platform/TestPoint.h"
#include "platform/Text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace commands {
namespace {

using platform::FileDescriptor;
using platform::ParallelWork;

// Reads start on multiples of this (a page), so that a block read costs no page more than its
// bytes need.
constexpr std::uint64_t kAlignment = 4096;
// Files up to this size are read whole, once; of larger ones the end is read first, and of
// files over kMiddleSampleFrom also a block in the middle: see samplesOf.
constexpr std::size_t kSampleBlock = 4096;
constexpr std::uint64_t kReadWholeUpTo = 2 * kSampleBlock;
constexpr std::uint64_t kMiddleSampleFrom = 1024 * 1024;
// Sequential reads start with this block and double up to kLargestBlock: files that differ
// early cost little, and equal ones are read in large reads with read-ahead.
constexpr std::size_t kFirstBlock = 64 * 1024;
constexpr std::size_t kLargestBlock = 1024 * 1024;
// How much file content one call may hold in memory, all of its threads together. The duplicate
// commands run a few calls at once; each stays within this whatever its files' sizes.
constexpr std::size_t kDefaultBudget = 6 * 1024 * 1024;
constexpr std::size_t kSmallestBudget = 512 * 1024;
// Files one call holds open at once. Larger groups are first split by single byte ranges, each
// thread with one file open at a time.
constexpr std::size_t kMaxOpenFiles = 64;
// Up to this many blocks are compared with each other directly; more are sorted by fingerprint
// first, so that many different blocks do not cost a comparison of each with each.
constexpr std::size_t kDirectComparisonLimit = 8;
// Groups of this many files and more are read on several threads when the caller allows it.
constexpr std::size_t kParallelFrom = 256;

std::uint64_t alignedDown(std::uint64_t value) { return value / kAlignment * kAlignment; }

// A candidate that is a regular file, with what lstat told about it. Every later open checks
// the file against this identity, so a file replaced or changed on the way fails as Changed.
struct Member {
    std::size_t index = 0;
    std::string native; // relative to rootFd when that is open
    int rootFd = -1;    // the folder files are reached beneath; -1: by their own paths
    FileIdentity identity;
    bool mayKeepAccessTime = false; // only the owner (or root) may open with O_NOATIME
    bool failed = false;
    std::uint64_t links = 1;             // st_nlink
    std::vector<std::size_t> otherNames; // further listed names of the same inode
};
using Members = std::vector<Member*>;
using Classes = std::vector<Members>;

FileIdentity identityOf(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev),
            static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::uint64_t>(st.st_size),
            {st.st_mtim.tv_sec, static_cast<std::int32_t>(st.st_mtim.tv_nsec)}};
}

bool describes(const struct stat& st, const FileIdentity& identity) {
    return S_ISREG(st.st_mode) && identityOf(st) == identity;
}

bool byInode(const Member* a, const Member* b) {
    if (a->identity.device != b->identity.device) {
        return a->identity.device < b->identity.device;
    }
    if (a->identity.inode != b->identity.inode) {
        return a->identity.inode < b->identity.inode;
    }
    return a->index < b->index;
}

bool sameInode(const Member* a, const Member* b) {
    return a->identity.device == b->identity.device && a->identity.inode == b->identity.inode;
}

// Records groups and failures; several threads may report at once. A member is only ever
// handled by one thread at a time, so its own fields need no lock.
class Collector {
public:
    explicit Collector(ContentGroups& result) : result_(result) {}

    void fail(Member& member, FailureKind kind, int error) {
        if (member.failed) {
            return;
        }
        member.failed = true;
        const std::lock_guard lock(mutex_);
        result_.failures.push_back({member.index, kind, error});
    }

    // Records the members that did not fail as one group, when two or more are left.
    void keep(const Members& members) {
        std::vector<GroupedFile> group;
        for (const Member* member : members) {
            if (!member->failed) {
                group.push_back(
                    {member->index, member->identity, member->links, member->otherNames});
            }
        }
        if (group.size() < 2) {
            return;
        }
        std::sort(group.begin(), group.end(),
                  [](const GroupedFile& a, const GroupedFile& b) { return a.index < b.index; });
        const std::lock_guard lock(mutex_);
        result_.groups.push_back(std::move(group));
    }

    void keepAll(const Classes& classes) {
        for (const Members& members : classes) {
            keep(members);
        }
    }

private:
    ContentGroups& result_;
    std::mutex mutex_;
};

// Thrown on whichever thread next examines, opens or reads a file once the caller's stop flag is
// set. It passes through the threads' work like any exception (each thread ends after its item)
// and is caught where the call began, which then reports that it stopped.
struct Stopped {};

void throwIfStopped(const std::atomic<std::int32_t>* stop) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed) != 0) {
        throw Stopped{};
    }
}

// One call's comparison of files of one size: what it may use, and what it found.
struct Comparison {
    Comparison(ContentGroups& result, std::uint64_t fileSize, std::size_t memory,
               unsigned threadCount, bool fingerprintsCollide,
               const std::atomic<std::int32_t>* stopFlag)
        : size(fileSize), budget(memory), threads(threadCount), collide(fingerprintsCollide),
          stop(stopFlag), collector(result) {}
    const std::uint64_t size;
    const std::size_t budget;              // bytes of contents held at once, all threads together
    const unsigned threads;                // 1: the calling thread only
    const bool collide;                    // every fingerprint counts as the same
    const std::atomic<std::int32_t>* stop; // the caller's stop flag, or nullptr
    Collector collector;
    std::atomic<std::uint64_t> bytesRead{0};

    // Between two files or blocks: throws Stopped once the caller asks to stop.
    void stopIfAsked() const { throwIfStopped(stop); }
};

// --- Memory and threads ---

// File contents held for a comparison. Large buffers are pages mapped for them alone, so that
// they go back to the system when the comparison ends instead of staying with the heap; the
// address sanitizer gets heap memory, whose bounds it checks.
class Bytes {
public:
    Bytes() = default;
    explicit Bytes(std::size_t size) : size_(size) {
        if (size == 0) {
            return;
        }
#if !defined(__SANITIZE_ADDRESS__)
        if (size >= kMapFrom) {
            void* pages =
                mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (pages == MAP_FAILED) {
                throw std::bad_alloc();
            }
            data_ = static_cast<unsigned char*>(pages);
            mapped_ = true;
            return;
        }
#endif
        data_ = new unsigned char[size];
    }
    ~Bytes() {
        if (mapped_) {
            munmap(data_, size_);
        } else {
            delete[] data_;
        }
    }
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;

    unsigned char* data() const { return data_; }

private:
    static constexpr std::size_t kMapFrom = 256 * 1024;
    unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    bool mapped_ = false;
};

// The open files and the memory that comparisons running at once on several threads share.
class Allowance {
public:
    Allowance(std::size_t files, std::size_t bytes) : files_(files), bytes_(bytes) {}

    // Waits until files and bytes are free and takes them; never more than the whole allowance.
    void take(std::size_t files, std::size_t bytes) {
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [&] { return files_ >= files && bytes_ >= bytes; });
        files_ -= files;
        bytes_ -= bytes;
    }
    void giveBack(std::size_t files, std::size_t bytes) {
        {
            const std::lock_guard lock(mutex_);
            files_ += files;
            bytes_ += bytes;
        }
        freed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    std::size_t files_;
    std::size_t bytes_;
};

// --- Byte ranges ---

struct Range {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint64_t end() const { return offset + length; }
};
using Ranges = std::vector<Range>;

std::uint64_t bytesIn(const Ranges& ranges) {
    std::uint64_t bytes = 0;
    for (const Range& range : ranges) {
        bytes += range.length;
    }
    return bytes;
}

// The parts of ranges outside taken, in their order.
Ranges without(const Ranges& ranges, Range taken) {
    Ranges left;
    for (const Range& range : ranges) {
        if (taken.end() <= range.offset || range.end() <= taken.offset) {
            left.push_back(range);
            continue;
        }
        if (range.offset < taken.offset) {
            left.push_back({range.offset, taken.offset - range.offset});
        }
        if (taken.end() < range.end()) {
            left.push_back({taken.end(), range.end() - taken.end()});
        }
    }
    return left;
}

Ranges wholeFile(std::uint64_t size) { return size > 0 ? Ranges{{0, size}} : Ranges{}; }

// The blocks compared before any other bytes, each in one read: the end of a file and, of a
// file over a megabyte, its middle. Files of one size that differ mostly differ there too (a
// changed tag or tail, another recording, a download cut short), and telling them apart then
// costs a few kilobytes each instead of a read up to the first difference. Small files have
// none: they are read whole at once.
Ranges samplesOf(std::uint64_t size) {
    Ranges samples;
    if (size <= kReadWholeUpTo) {
        return samples;
    }
    const std::uint64_t tail = alignedDown(size - kSampleBlock);
    samples.push_back({tail, size - tail});
    if (size > kMiddleSampleFrom) {
        samples.push_back({alignedDown(size / 2), kSampleBlock});
    }
    return samples;
}

// --- Fingerprints: only ever used to tell contents apart ---

std::uint64_t mix(std::uint64_t state, std::uint64_t word) {
    state = (state ^ word) * 0x9E3779B97F4A7C15ULL;
    return state ^ (state >> 29);
}

std::uint64_t wordAt(const unsigned char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

std::uint64_t fingerprint(const unsigned char* bytes, std::size_t length) {
    // Four independent lanes keep the multiplier busy; each step is a bijection of its lane, so
    // blocks that differ in one word always get different fingerprints.
    std::uint64_t lanes[4] = {0x243F6A8885A308D3ULL, 0x13198A2E03707344ULL, 0xA4093822299F31D0ULL,
                              0x082EFA98EC4E6C89ULL};
    std::size_t at = 0;
    for (; at + 32 <= length; at += 32) {
        for (std::size_t lane = 0; lane < 4; ++lane) {
            lanes[lane] = mix(lanes[lane], wordAt(bytes + at + 8 * lane));
        }
    }
    unsigned char tail[32] = {};
    if (at < length) {
        std::memcpy(tail, bytes + at, length - at);
    }
    std::uint64_t digest = length;
    for (std::size_t lane = 0; lane < 4; ++lane) {
        digest = mix(digest, mix(lanes[lane], wordAt(tail + 8 * lane)));
    }
    return digest;
}

// --- Splitting by bytes held in memory ---

// Classes of items whose bytes are equal; each class keeps the items' order.
template <typename Item, typename BytesOf>
std::vector<std::vector<Item>> splitByDirectComparison(const std::vector<Item>& items,
                                                       BytesOf bytesOf, std::size_t length) {
    std::vector<std::vector<Item>> classes;
    for (const Item& item : items) {
        const auto sameBytes = [&](const std::vector<Item>& members) {
            return length == 0 || std::memcmp(bytesOf(members.front()), bytesOf(item), length) == 0;
        };
        const auto match = std::find_if(classes.begin(), classes.end(), sameBytes);
        if (match != classes.end()) {
            match->push_back(item);
        } else {
            classes.push_back({item});
        }
    }
    return classes;
}

// Classes of items with equal keys, each in the items' order, ordered by key.
template <typename Item, typename KeyOf>
std::vector<std::vector<Item>> splitByKey(const std::vector<Item>& items, KeyOf keyOf) {
    std::vector<std::pair<std::uint64_t, std::size_t>> keyed; // key, position
    keyed.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        keyed.emplace_back(keyOf(items[i]), i);
    }
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::vector<Item>> classes;
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        if (i == 0 || keyed[i].first != keyed[i - 1].first) {
            classes.emplace_back();
        }
        classes.back().push_back(items[keyed[i].second]);
    }
    return classes;
}

// With collide, every fingerprint counts as the same (see GroupingOptions).
template <typename Item, typename BytesOf>
std::vector<std::vector<Item>> splitByBytes(const std::vector<Item>& items, BytesOf bytesOf,
                                            std::size_t length, bool collide) {
    if (items.size() <= kDirectComparisonLimit) {
        return splitByDirectComparison(items, bytesOf, length);
    }
    const auto fingerprintOf = [&](const Item& item) {
        return collide ? 0 : fingerprint(bytesOf(item), length);
    };
    std::vector<std::vector<Item>> classes;
    for (const auto& sameFingerprint : splitByKey(items, fingerprintOf)) {
        for (auto& members : splitByDirectComparison(sameFingerprint, bytesOf, length)) {
            classes.push_back(std::move(members));
        }
    }
    return classes;
}

// --- Opening and reading, each step checked ---

int openRetrying(const Member& member, int flags) {
    int fd;
    do {
        fd = member.rootFd >= 0 ? platform::openBeneath(member.rootFd, member.native, flags)
                                : ::open(member.native.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// What a path names without following a link: with a scope, reached beneath it without any
// link on the way (a folder swapped for a link then names nothing); 0 or the errno.
int statOf(const platform::HeldFolder* scope, std::u16string_view path, std::string& native,
           struct stat& st) {
    if (scope == nullptr) {
        auto own = platform::nativePath(path);
        if (!own) {
            return platform::nativeLength(path) > platform::kMaxNativePathBytes ? ENAMETOOLONG
                                                                                : EILSEQ;
        }
        native = std::move(*own);
        return ::lstat(native.c_str(), &st) == 0 ? 0 : errno;
    }
    auto relative = scope->relativeOf(path);
    if (!relative) {
        return EXDEV;
    }
    native = std::move(*relative);
    const FileDescriptor fd(platform::openBeneath(scope->fd(), native, O_PATH));
    if (!fd.isOpen()) {
        return errno;
    }
    return ::fstat(fd.get(), &st) == 0 ? 0 : errno;
}

// Never follows a final link and never waits on a FIFO; leaves the access time alone where the
// system lets us.
int openForReading(const Member& member) {
    constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (!member.mayKeepAccessTime) {
        return openRetrying(member, kFlags);
    }
    const int fd = openRetrying(member, kFlags | O_NOATIME);
    return fd < 0 && errno == EPERM ? openRetrying(member, kFlags) : fd;
}

// True when the open file still is the member as inspected; reports it otherwise.
bool isUnchanged(int fd, Member& member, Comparison& comparison, FailureKind statFailure) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        comparison.collector.fail(member, statFailure, errno);
        return false;
    }
    if (!describes(st, member.identity)) {
        comparison.collector.fail(member, FailureKind::Changed, 0);
        return false;
    }
    return true;
}

// The member opened and checked; a closed descriptor when that failed (and is reported).
FileDescriptor openMember(Member& member, Comparison& comparison) {
    comparison.stopIfAsked();
    FileDescriptor file(openForReading(member));
    if (!file.isOpen()) {
        comparison.collector.fail(member, FailureKind::Open, errno);
        return file;
    }
    if (!isUnchanged(file.get(), member, comparison, FailureKind::Open)) {
        file.reset();
    }
    return file;
}

// Reads length bytes at offset; a file that ends early has shrunk since it was inspected.
bool readAt(int fd, Member& member, unsigned char* buffer, std::size_t length, std::uint64_t offset,
            Comparison& comparison) {
    platform::testPoint("compare:read");
    comparison.stopIfAsked();
    std::size_t done = 0;
    while (done < length) {
        const ssize_t got =
            pread(fd, buffer + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            comparison.collector.fail(member, FailureKind::Read, errno);
            return false;
        }
        if (got == 0) {
            comparison.collector.fail(member, FailureKind::Changed, 0);
            return false;
        }
        done += static_cast<std::size_t>(got);
        comparison.bytesRead.fetch_add(static_cast<std::uint64_t>(got), std::memory_order_relaxed);
    }
    return true;
}

void advise(int fd, int advice, Range range = {}) {
    posix_fadvise(fd, static_cast<off_t>(range.offset), static_cast<off_t>(range.length), advice);
}

// A sample is read on its own: read-ahead around it would only fetch bytes nobody compares.
void adviseFor(int fd, std::uint64_t length) {
    advise(fd, length <= kReadWholeUpTo ? POSIX_FADV_RANDOM : POSIX_FADV_SEQUENTIAL);
}

// Reads the member's bytes of ranges into buffer, one after the other, with the file opened for
// this alone.
bool readRanges(Member& member, const Ranges& ranges, unsigned char* buffer,
                Comparison& comparison) {
    const FileDescriptor file = openMember(member, comparison);
    if (!file.isOpen()) {
        return false;
    }
    const std::uint64_t total = bytesIn(ranges);
    if (total > kFirstBlock || (!ranges.empty() && ranges.front().offset > 0)) {
        adviseFor(file.get(), total);
    }
    for (const Range& range : ranges) {
        const auto length = static_cast<std::size_t>(range.length);
        if (!readAt(file.get(), member, buffer, length, range.offset, comparison)) {
            return false;
        }
        buffer += length;
    }
    return isUnchanged(file.get(), member, comparison, FailureKind::Read);
}

// The fingerprint of the member's bytes in range, read in pieces of chunk bytes (the same for
// every file it is compared with, since the pieces shape the fingerprint).
std::optional<std::uint64_t> fingerprintOfRange(Member& member, Range range, unsigned char* buffer,
                                                std::size_t chunk, Comparison& comparison) {
    const FileDescriptor file = openMember(member, comparison);
    if (!file.isOpen()) {
        return std::nullopt;
    }
    adviseFor(file.get(), range.length);
    std::uint64_t digest = range.length;
    for (std::uint64_t done = 0; done < range.length;) {
        const auto piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk, range.length - done));
        if (!readAt(file.get(), member, buffer, piece, range.offset + done, comparison)) {
            return std::nullopt;
        }
        digest = mix(digest, fingerprint(buffer, piece));
        done += piece;
    }
    if (!isUnchanged(file.get(), member, comparison, FailureKind::Read)) {
        return std::nullopt;
    }
    return comparison.collide ? 0 : digest;
}

// --- Files not yet told apart ---

// Members equal in every byte compared so far; the bytes in pending are still to be compared
// exactly. Bytes before narrowedTo that are still pending were only fingerprinted, in rounds
// that split groups too large to hold open. Such a group is compared with its first member as
// soon as a round does not split it, unless an earlier comparison with a first member showed
// that its files are not all equal.
struct Cluster {
    Members members;
    Ranges pending;
    std::uint64_t narrowedTo = 0;
    bool mayBeAllEqual = true;
};

// --- Lockstep comparison of files held open together ---

// The reads of a lockstep comparison in their order: each sample in one read, then the other
// bytes from the start, in blocks that grow from kFirstBlock up to largest.
class ReadPlan {
public:
    struct Step {
        Range range;
        bool sample = false;
    };

    ReadPlan(Ranges samples, Ranges rest, std::size_t largest)
        : samples_(std::move(samples)), rest_(std::move(rest)), largest_(largest),
          block_(std::min(kFirstBlock, largest)) {}

    // The next read; nothing when every byte has been read.
    std::optional<Step> next() {
        if (sample_ < samples_.size()) {
            return Step{samples_[sample_++], true};
        }
        while (range_ < rest_.size() && done_ == rest_[range_].length) {
            ++range_;
            done_ = 0;
        }
        if (range_ == rest_.size()) {
            return std::nullopt;
        }
        const Range& range = rest_[range_];
        const std::uint64_t length = std::min<std::uint64_t>(block_, range.length - done_);
        const Step step{{range.offset + done_, length}, false};
        done_ += length;
        block_ = std::min(block_ * 2, largest_);
        return step;
    }

private:
    Ranges samples_;
    Ranges rest_;
    std::size_t largest_;
    std::size_t block_;
    std::size_t sample_ = 0;
    std::size_t range_ = 0;
    std::uint64_t done_ = 0;
};

// The largest block each of this many files held open reads at once, within memory.
std::size_t blockFor(std::size_t files, std::size_t memory, std::uint64_t size) {
    const std::uint64_t byMemory = std::clamp<std::uint64_t>(
        alignedDown(memory / std::max<std::size_t>(files, 1)), 2 * kSampleBlock, kLargestBlock);
    const std::uint64_t needed = (size + kAlignment - 1) / kAlignment * kAlignment;
    return static_cast<std::size_t>(
        std::min(byMemory, std::max<std::uint64_t>(needed, kAlignment)));
}

struct Track {
    Member* member = nullptr;
    FileDescriptor file;
    unsigned char* block = nullptr;
};
using Tracks = std::vector<Track*>;

// Reads the same block of every file of a group; files that fail leave the group.
Tracks readBlocks(const Tracks& group, Range range, Comparison& comparison) {
    Tracks read;
    for (Track* track : group) {
        if (readAt(track->file.get(), *track->member, track->block,
                   static_cast<std::size_t>(range.length), range.offset, comparison)) {
            read.push_back(track);
        } else {
            track->file.reset();
        }
    }
    return read;
}

// The files of a group that are still as inspected now that all of their bytes were read.
Members confirmedUnchanged(const Tracks& group, Comparison& comparison) {
    Members members;
    for (Track* track : group) {
        if (isUnchanged(track->file.get(), *track->member, comparison, FailureKind::Read)) {
            members.push_back(track->member);
        }
        track->file.reset();
    }
    return members;
}

// Opens all members at once and reads them block by block, the samples first, then rest,
// splitting them wherever their bytes differ: every byte of a file is read at most once, and a
// file whose bytes match no other's is closed as soon as that shows. The blocks the files
// still alike will read next are asked for ahead. Returns the classes of equal files (failed
// ones are in none). With diverged, only the first member's class goes on: the members that
// differ from it are put there as they show it, not compared further.
Classes compareInLockstep(const Members& members, const Ranges& samples, const Ranges& rest,
                          std::size_t memory, Comparison& comparison, Members* diverged = nullptr) {
    std::vector<Track> tracks;
    tracks.reserve(members.size());
    for (Member* member : members) {
        FileDescriptor file = openMember(*member, comparison);
        if (file.isOpen()) {
            advise(file.get(), samples.empty() ? POSIX_FADV_SEQUENTIAL : POSIX_FADV_RANDOM);
            tracks.push_back({member, std::move(file)});
        }
    }
    const bool firstOnly = diverged != nullptr;
    const auto setAside = [&](const Tracks& group) {
        for (Track* track : group) {
            track->file.reset();
            diverged->push_back(track->member);
        }
    };
    Tracks all;
    for (Track& track : tracks) {
        all.push_back(&track);
    }
    if (firstOnly && (all.empty() || all.front()->member != members.front())) {
        setAside(all);
        return {};
    }
    const Track* first = all.empty() ? nullptr : all.front();
    const std::size_t block = blockFor(all.size(), memory, comparison.size);
    Bytes blocks(all.size() * block);
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i]->block = blocks.data() + i * block;
    }
    Classes classes;
    std::vector<Tracks> active;
    if (all.size() > 1) {
        active.push_back(std::move(all));
    } else if (all.size() == 1) {
        all.front()->file.reset();
    }
    ReadPlan plan(samples, rest, block);
    bool sequential = samples.empty();
    std::optional<ReadPlan::Step> step = plan.next();
    while (step && !active.empty()) {
        const std::optional<ReadPlan::Step> following = plan.next();
        std::vector<Tracks> still;
        for (const Tracks& group : active) {
            const Tracks read = readBlocks(group, step->range, comparison);
            const auto blockOf = [](const Track* track) { return track->block; };
            for (Tracks& part :
                 splitByBytes(read, blockOf, static_cast<std::size_t>(step->range.length),
                              comparison.collide)) {
                const bool withFirst = std::find(part.begin(), part.end(), first) != part.end();
                if (firstOnly && !withFirst) {
                    setAside(part);
                    continue;
                }
                if (part.size() < 2) {
                    part.front()->file.reset();
                    continue;
                }
                still.push_back(std::move(part));
            }
        }
        if (following && !following->sample) {
            for (const Tracks& group : still) {
                for (const Track* track : group) {
                    if (!sequential) {
                        advise(track->file.get(), POSIX_FADV_SEQUENTIAL);
                    }
                    advise(track->file.get(), POSIX_FADV_WILLNEED, following->range);
                }
            }
            sequential = true;
        }
        active = std::move(still);
        step = following;
    }
    for (const Tracks& group : active) {
        Members confirmed = confirmedUnchanged(group, comparison);
        if (firstOnly && first->member->failed) {
            // The first changed at the last moment: the others are compared again without it.
            diverged->insert(diverged->end(), confirmed.begin(), confirmed.end());
        } else {
            classes.push_back(std::move(confirmed));
        }
    }
    return classes;
}

// The bytes a lockstep comparison of this many files holds.
std::size_t lockstepMemory(std::size_t files, const Comparison& comparison) {
    return files * blockFor(files, comparison.budget, comparison.size);
}

// Clusters few enough to be held open, each compared in lockstep; with several threads, as many
// at once as the open files and the memory allow.
void compareHeldOpen(const std::vector<Cluster>& clusters, Comparison& comparison) {
    if (comparison.threads <= 1 || clusters.size() < 2) {
        for (const Cluster& cluster : clusters) {
            comparison.collector.keepAll(compareInLockstep(cluster.members, {}, cluster.pending,
                                                           comparison.budget, comparison));
        }
        return;
    }
    Allowance allowance(kMaxOpenFiles, comparison.budget);
    ParallelWork::forEachItem(clusters.size(), comparison.threads, [&](std::size_t item, unsigned) {
        const Cluster& cluster = clusters[item];
        const std::size_t files = cluster.members.size();
        const std::size_t memory = std::min(lockstepMemory(files, comparison), comparison.budget);
        allowance.take(files, memory);
        try {
            comparison.collector.keepAll(
                compareInLockstep(cluster.members, {}, cluster.pending, memory, comparison));
        } catch (...) {
            allowance.giveBack(files, memory);
            throw;
        }
        allowance.giveBack(files, memory);
    });
}

// --- Clusters whose pending bytes all fit into memory ---

// Reads the pending bytes of every member of a batch of clusters into memory, one file open at a
// time on each thread, then splits each cluster by exact comparison.
void compareBatchInMemory(std::span<const Cluster> clusters, std::size_t bytes,
                          Comparison& comparison) {
    struct Item {
        Member* member;
        const Cluster* cluster;
        unsigned char* bytes;
        bool read = false;
    };
    Bytes held(bytes);
    std::vector<Item> items;
    std::size_t at = 0;
    for (const Cluster& cluster : clusters) {
        const auto length = static_cast<std::size_t>(bytesIn(cluster.pending));
        for (Member* member : cluster.members) {
            items.push_back({member, &cluster, held.data() + at});
            at += length;
        }
    }
    ParallelWork::forEachItem(items.size(), comparison.threads, [&](std::size_t item, unsigned) {
        items[item].read = readRanges(*items[item].member, items[item].cluster->pending,
                                      items[item].bytes, comparison);
    });
    const auto bytesOf = [](const Item* item) { return item->bytes; };
    for (std::size_t first = 0; first < items.size();) {
        const Cluster* cluster = items[first].cluster;
        std::vector<const Item*> read;
        std::size_t end = first;
        for (; end < items.size() && items[end].cluster == cluster; ++end) {
            if (items[end].read) {
                read.push_back(&items[end]);
            }
        }
        const auto length = static_cast<std::size_t>(bytesIn(cluster->pending));
        for (const auto& equal : splitByBytes(read, bytesOf, length, comparison.collide)) {
            Members group;
            for (const Item* item : equal) {
                group.push_back(item->member);
            }
            comparison.collector.keep(group);
        }
        first = end;
    }
}

void compareInMemory(const std::vector<Cluster>& clusters, Comparison& comparison) {
    for (std::size_t first = 0; first < clusters.size();) {
        std::size_t end = first;
        std::size_t bytes = 0;
        while (end < clusters.size()) {
            const std::size_t clusterBytes =
                clusters[end].members.size() *
                static_cast<std::size_t>(bytesIn(clusters[end].pending));
            if (end > first && bytes + clusterBytes > comparison.budget) {
                break;
            }
            bytes += clusterBytes;
            ++end;
        }
        compareBatchInMemory(std::span(clusters).subspan(first, end - first), bytes, comparison);
        first = end;
    }
}

// --- Groups too large to hold open ---

// Splits clusters by the bytes of one range, each member opened on its own, on all threads: by
// exact comparison when the range of all members fits into memory (the range is then no longer
// pending), by fingerprint otherwise (it stays pending). With advance, the range was the next
// one to narrow by, and the next round goes on after it.
std::vector<Cluster> narrowByRange(const std::vector<Cluster>& clusters, Range range, bool advance,
                                   Comparison& comparison) {
    struct Item {
        Member* member;
        std::size_t cluster;
        unsigned char* bytes = nullptr;
        std::uint64_t fingerprint = 0;
        bool read = false;
    };
    std::size_t count = 0;
    for (const Cluster& cluster : clusters) {
        count += cluster.members.size();
    }
    std::vector<Item> items;
    items.reserve(count);
    for (std::size_t cluster = 0; cluster < clusters.size(); ++cluster) {
        for (Member* member : clusters[cluster].members) {
            items.push_back({member, cluster});
        }
    }
    if (items.empty()) {
        return {};
    }
    const auto length = static_cast<std::size_t>(range.length);
    const bool exact = range.length <= comparison.budget / items.size();
    Bytes held(exact ? items.size() * length : 0);
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(
        range.length, std::clamp<std::size_t>(alignedDown(comparison.budget / comparison.threads),
                                              kSampleBlock, kLargestBlock / 4)));
    Bytes scratch(exact ? 0 : comparison.threads * chunk);
    const Ranges ranges{range};
    ParallelWork::forEachItem(
        items.size(), comparison.threads, [&](std::size_t i, unsigned worker) {
            Item& item = items[i];
            if (exact) {
                item.bytes = held.data() + i * length;
                item.read = readRanges(*item.member, ranges, item.bytes, comparison);
                return;
            }
            const auto digest = fingerprintOfRange(
                *item.member, range, scratch.data() + worker * chunk, chunk, comparison);
            item.read = digest.has_value();
            item.fingerprint = digest.value_or(0);
        });
    std::vector<Cluster> narrowed;
    for (std::size_t first = 0; first < items.size();) {
        const Cluster& cluster = clusters[items[first].cluster];
        std::vector<const Item*> read;
        std::size_t end = first;
        for (; end < items.size() && items[end].cluster == items[first].cluster; ++end) {
            if (items[end].read) {
                read.push_back(&items[end]);
            }
        }
        const auto classes =
            exact ? splitByBytes(
                        read, [](const Item* item) { return item->bytes; }, length,
                        comparison.collide)
                  : splitByKey(read, [](const Item* item) { return item->fingerprint; });
        for (const auto& equal : classes) {
            if (equal.size() < 2) {
                continue;
            }
            Cluster next;
            for (const Item* item : equal) {
                next.members.push_back(item->member);
            }
            next.pending = exact ? without(cluster.pending, range) : cluster.pending;
            next.narrowedTo = advance ? range.end() : cluster.narrowedTo;
            next.mayBeAllEqual = cluster.mayBeAllEqual;
            narrowed.push_back(std::move(next));
        }
        first = end;
    }
    return narrowed;
}

// The next range to narrow a cluster by: pending bytes from narrowedTo on, up to length of them.
std::optional<Range> nextRangeToNarrow(const Cluster& cluster, std::uint64_t length) {
    for (const Range& range : cluster.pending) {
        if (range.end() <= cluster.narrowedTo) {
            continue;
        }
        const std::uint64_t from = std::max(range.offset, cluster.narrowedTo);
        return Range{from, std::min(length, range.end() - from)};
    }
    return std::nullopt;
}

// True when the member's pending bytes equal held, the first member's: read in growing pieces,
// so that a file that differs stops early. A file that fails is reported.
bool equalsHeld(Member& member, const Ranges& pending, const unsigned char* held,
                unsigned char* buffer, std::size_t bufferSize, Comparison& comparison) {
    const FileDescriptor file = openMember(member, comparison);
    if (!file.isOpen()) {
        return false;
    }
    advise(file.get(), POSIX_FADV_SEQUENTIAL);
    std::size_t piece = std::min(kFirstBlock, bufferSize);
    for (const Range& range : pending) {
        for (std::uint64_t done = 0; done < range.length;) {
            const auto length =
                static_cast<std::size_t>(std::min<std::uint64_t>(piece, range.length - done));
            if (!readAt(file.get(), member, buffer, length, range.offset + done, comparison)) {
                return false;
            }
            if (std::memcmp(buffer, held, length) != 0) {
                return false;
            }
            held += length;
            done += length;
            piece = std::min(piece * 2, bufferSize);
        }
    }
    return isUnchanged(file.get(), member, comparison, FailureKind::Read);
}

// For a cluster too large to hold open whose members have shown no difference: almost always they
// are all equal, which one pass against the first member confirms, reading every other member
// once. The first's pending bytes are held in memory where they fit (the others are then read
// on all threads); otherwise it is read along with each batch of others held open with it.
// Returns the members that differ from the first, to be grouped among themselves.
std::vector<Cluster> keepThoseEqualToFirst(Cluster cluster, Comparison& comparison) {
    Member* first = cluster.members.front();
    const Members rest(cluster.members.begin() + 1, cluster.members.end());
    const std::uint64_t pendingBytes = bytesIn(cluster.pending);
    Members same{first};
    Members others;
    if (pendingBytes <= std::min<std::uint64_t>(kLargestBlock, comparison.budget / 2)) {
        const Bytes held(static_cast<std::size_t>(pendingBytes));
        if (!readRanges(*first, cluster.pending, held.data(), comparison)) {
            others = rest;
        } else {
            const std::size_t bufferSize = static_cast<std::size_t>(std::min<std::uint64_t>(
                pendingBytes,
                std::max(kSampleBlock,
                         alignedDown((comparison.budget - pendingBytes) / comparison.threads))));
            const Bytes buffers(comparison.threads * bufferSize);
            std::vector<char> equal(rest.size(), 0);
            ParallelWork::forEachItem(
                rest.size(), comparison.threads, [&](std::size_t i, unsigned worker) {
                    equal[i] =
                        equalsHeld(*rest[i], cluster.pending, held.data(),
                                   buffers.data() + worker * bufferSize, bufferSize, comparison);
                });
            for (std::size_t i = 0; i < rest.size(); ++i) {
                if (equal[i]) {
                    same.push_back(rest[i]);
                } else if (!rest[i]->failed) {
                    others.push_back(rest[i]);
                }
            }
        }
    } else {
        for (std::size_t from = 0; from < rest.size(); from += kMaxOpenFiles - 1) {
            const auto batchRest =
                std::span(rest).subspan(from, std::min(kMaxOpenFiles - 1, rest.size() - from));
            if (first->failed) {
                others.insert(others.end(), batchRest.begin(), batchRest.end());
                continue;
            }
            Members batch{first};
            batch.insert(batch.end(), batchRest.begin(), batchRest.end());
            for (const Members& equal : compareInLockstep(batch, {}, cluster.pending,
                                                          comparison.budget, comparison, &others)) {
                for (Member* member : equal) {
                    if (member != first) {
                        same.push_back(member);
                    }
                }
            }
        }
    }
    comparison.collector.keep(same);
    if (others.size() < 2) {
        return {};
    }
    std::sort(others.begin(), others.end(), byInode);
    return {Cluster{std::move(others), std::move(cluster.pending), cluster.narrowedTo, false}};
}

// One round for a cluster too large to hold open: splits it by its next range, exactly where the
// range of all its files fits into memory, by fingerprint otherwise. Ranges grow as the rounds
// go on, so that files that differ late cost few rounds. A cluster with nothing left to narrow by
// is compared with its first member; so is a cluster that may be all equal as soon as a round
// (the first one as short as it must be to compare exactly) does not split it.
std::vector<Cluster> narrowLargeCluster(Cluster cluster, Comparison& comparison) {
    const std::size_t files = cluster.members.size();
    const std::uint64_t exactLength = alignedDown(comparison.budget / files);
    std::uint64_t length = std::max<std::uint64_t>(kFirstBlock, cluster.narrowedTo);
    if (cluster.mayBeAllEqual && exactLength >= kSampleBlock) {
        length = std::min(length, exactLength);
    }
    const auto range = nextRangeToNarrow(cluster, length);
    if (!range) {
        return keepThoseEqualToFirst(std::move(cluster), comparison);
    }
    const bool mayBeAllEqual = cluster.mayBeAllEqual;
    std::vector<Cluster> round;
    round.push_back(std::move(cluster));
    std::vector<Cluster> clusters = narrowByRange(round, *range, true, comparison);
    const auto stillAlike = static_cast<std::size_t>(
        std::count_if(round.front().members.begin(), round.front().members.end(),
                      [](const Member* m) { return !m->failed; }));
    if (mayBeAllEqual && clusters.size() == 1 && clusters.front().members.size() == stillAlike) {
        return keepThoseEqualToFirst(std::move(clusters.front()), comparison);
    }
    return clusters;
}

// Compares clusters until every one is settled: clusters with few pending bytes in memory, batches
// of them at once; clusters of few files held open in lockstep; larger clusters narrowed round by
// round.
void compareClusters(std::vector<Cluster> clusters, Comparison& comparison) {
    while (!clusters.empty()) {
        comparison.stopIfAsked();
        std::vector<Cluster> inMemory;
        std::vector<Cluster> heldOpen;
        std::vector<Cluster> large;
        for (Cluster& cluster : clusters) {
            const std::size_t files = cluster.members.size();
            if (files < 2) {
                continue;
            }
            const std::uint64_t pending = bytesIn(cluster.pending);
            if (pending <= kFirstBlock && pending <= comparison.budget / files) {
                inMemory.push_back(std::move(cluster));
            } else if (files <= kMaxOpenFiles) {
                heldOpen.push_back(std::move(cluster));
            } else {
                large.push_back(std::move(cluster));
            }
        }
        clusters.clear();
        compareInMemory(inMemory, comparison);
        compareHeldOpen(heldOpen, comparison);
        for (Cluster& cluster : large) {
            for (Cluster& next : narrowLargeCluster(std::move(cluster), comparison)) {
                clusters.push_back(std::move(next));
            }
        }
    }
}

// members: distinct regular files of one size, ordered by inode.
void groupCandidates(Members members, Comparison& comparison) {
    if (members.size() < 2) {
        return;
    }
    const Ranges whole = wholeFile(comparison.size);
    const Ranges samples = samplesOf(comparison.size);
    if (samples.empty()) {
        compareClusters({Cluster{std::move(members), whole}}, comparison);
        return;
    }
    Ranges rest = whole;
    for (const Range& sample : samples) {
        rest = without(rest, sample);
    }
    if (members.size() <= kMaxOpenFiles) {
        comparison.collector.keepAll(
            compareInLockstep(members, samples, rest, comparison.budget, comparison));
        return;
    }
    std::vector<Cluster> clusters{Cluster{std::move(members), whole}};
    for (const Range& sample : samples) {
        clusters = narrowByRange(clusters, sample, false, comparison);
    }
    compareClusters(std::move(clusters), comparison);
}

// --- Candidates ---

struct Listed {
    std::size_t index;
    std::u16string_view path;
};

enum class Inspected : unsigned char { Candidate, LeftOut, Failed };

// What a listed path names now: a candidate member, nothing to compare (no regular file), or a
// failure.
Inspected inspect(const Listed& listed, std::uint64_t size, const platform::HeldFolder* scope,
                  uid_t user, Member& member, FileFailure& failure) {
    std::string native;
    struct stat st {};
    if (const int error = statOf(scope, listed.path, native, st); error != 0) {
        failure = {listed.index, FailureKind::Open, error};
        return Inspected::Failed;
    }
    if (!S_ISREG(st.st_mode)) {
        return Inspected::LeftOut;
    }
    if (static_cast<std::uint64_t>(st.st_size) != size) {
        failure = {listed.index, FailureKind::Changed, 0};
        return Inspected::Failed;
    }
    member.index = listed.index;
    member.native = std::move(native);
    member.rootFd = scope != nullptr ? scope->fd() : -1;
    member.identity = identityOf(st);
    member.mayKeepAccessTime = user == 0 || st.st_uid == user;
    member.links = static_cast<std::uint64_t>(st.st_nlink);
    return Inspected::Candidate;
}

// One member per file, the first the caller listed, ordered by inode (for fewer seeks); the
// file's other listed names go with it.
Members distinctFiles(std::vector<Member>& members) {
    Members all;
    for (Member& member : members) {
        all.push_back(&member);
    }
    std::sort(all.begin(), all.end(), byInode);
    Members distinct;
    for (Member* member : all) {
        if (!distinct.empty() && sameInode(distinct.back(), member)) {
            distinct.back()->otherNames.push_back(member->index);
        } else {
            distinct.push_back(member);
        }
    }
    return distinct;
}

// The threads, the caller's included, that may work on a group of this many files at once: as
// many as the process's helper limit allows, when the caller allows several.
unsigned threadsFor(std::size_t files, const GroupingOptions& options) {
    return options.parallel && files >= kParallelFrom ? 1 + ParallelWork::helperLimit() : 1U;
}

void groupListed(std::span<const Listed> listed, std::uint64_t size,
                 const platform::HeldFolder* scope, const GroupingOptions& options,
                 ContentGroups& result) {
    if (listed.size() < 2) {
        return;
    }
    const unsigned threads = threadsFor(listed.size(), options);
    std::vector<Member> members(listed.size());
    std::vector<Inspected> inspected(listed.size());
    std::vector<std::vector<FileFailure>> failures(threads); // each thread's own
    const uid_t user = geteuid();                            // asked once, not for every file
    ParallelWork::forEachItem(listed.size(), threads, [&](std::size_t i, unsigned worker) {
        throwIfStopped(options.stop);
        FileFailure failure{};
        inspected[i] = inspect(listed[i], size, scope, user, members[i], failure);
        if (inspected[i] == Inspected::Failed) {
            failures[worker].push_back(failure);
        }
    });
    for (const std::vector<FileFailure>& found : failures) {
        result.failures.insert(result.failures.end(), found.begin(), found.end());
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        if (inspected[i] == Inspected::Candidate) {
            if (kept != i) {
                members[kept] = std::move(members[i]);
            }
            ++kept;
        }
    }
    members.resize(kept);
    Members distinct = distinctFiles(members);
    const std::size_t budget =
        options.memory == 0 ? kDefaultBudget : std::max(options.memory, kSmallestBudget);
    Comparison comparison(result, size, budget, threadsFor(distinct.size(), options),
                          options.allFingerprintsCollide, options.stop);
    groupCandidates(std::move(distinct), comparison);
    result.bytesRead += comparison.bytesRead.load();
}

// What a call that stopped reports: nothing found, only that it stopped.
ContentGroups stoppedResult(std::uint64_t bytesRead) {
    ContentGroups result;
    result.bytesRead = bytesRead;
    result.stopped = true;
    return result;
}

ContentGroups inCallersOrder(ContentGroups result) {
    std::sort(result.groups.begin(), result.groups.end(),
              [](const auto& a, const auto& b) { return a.front().index < b.front().index; });
    std::sort(result.failures.begin(), result.failures.end(),
              [](const FileFailure& a, const FileFailure& b) { return a.index < b.index; });
    return result;
}

// A file that could not be opened or read is in no group: neither it nor any copy of it is
// deleted, and the run that passes over it must say so. The process's read-failure report is
// told of each (a file that changed meanwhile is no read failure). pathOf gives the path of a
// caller's index.
template <typename PathOf>
void reportUnreadable(const std::vector<FileFailure>& failures, const PathOf& pathOf) {
    for (const FileFailure& failure : failures) {
        if (failure.kind != FailureKind::Changed) {
            platform::reportReadFailure(pathOf(failure.index), failure.error);
        }
    }
}

} // namespace

bool isSameFile(std::u16string_view path, const FileIdentity& identity,
                const platform::HeldFolder* scope) {
    std::string native;
    struct stat st {};
    if (const int error = statOf(scope, path, native, st); error != 0) {
        platform::reportReadFailure(path, error);
        return false;
    }
    return describes(st, identity);
}

bool describes(const platform::EntryInfo& entry, const FileIdentity& identity) {
    return !entry.isFolder && !entry.isLink && S_ISREG(entry.mode) &&
           FileIdentity{entry.device, entry.inode, entry.size, entry.lastWrite} == identity;
}

ContentGroups groupEqualSizedFiles(std::span<const std::u16string> paths, std::uint64_t size,
                                   const platform::HeldFolder* scope,
                                   const GroupingOptions& options) {
    std::vector<Listed> listed;
    listed.reserve(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        listed.push_back({i, paths[i]});
    }
    const auto pathOf = [&](std::size_t index) { return std::u16string_view(paths[index]); };
    ContentGroups result;
    try {
        groupListed(listed, size, scope, options, result);
    } catch (const Stopped&) {
        reportUnreadable(result.failures, pathOf);
        return stoppedResult(result.bytesRead);
    }
    result = inCallersOrder(std::move(result));
    reportUnreadable(result.failures, pathOf);
    return result;
}

} // namespace commands
