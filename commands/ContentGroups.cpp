#include "commands/ContentGroups.h"

#include "platform/FileDescriptor.h"
#include "platform/HeldFolder.h"
#include "platform/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <span>
#include <sys/stat.h>
#include <unistd.h>

namespace commands {
namespace {

using platform::FileDescriptor;

// Files up to one block are read in a single call; larger ones in blocks that double in size.
constexpr std::size_t kFirstBlock = 64 * 1024;
constexpr std::size_t kLargestBlock = 4 * 1024 * 1024;
// How much file content one comparison may hold in memory.
constexpr std::size_t kContentBudget = 32 * 1024 * 1024;
// Files held open at once. Larger groups are first split by fingerprints, one file at a time.
constexpr std::size_t kMaxOpenFiles = 64;
// Up to this many blocks are compared with each other directly; more are sorted by fingerprint
// first, so that many different blocks do not cost a comparison of each with each.
constexpr std::size_t kDirectComparisonLimit = 8;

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

class Collector {
public:
    explicit Collector(ContentGroups& result) : result_(result) {}

    void fail(Member& member, FailureKind kind, int error) {
        if (member.failed) {
            return;
        }
        member.failed = true;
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
        result_.groups.push_back(std::move(group));
    }

    void keepAll(const Classes& classes) {
        for (const Members& members : classes) {
            keep(members);
        }
    }

private:
    ContentGroups& result_;
};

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

template <typename Item, typename BytesOf>
std::vector<std::vector<Item>> splitByBytes(const std::vector<Item>& items, BytesOf bytesOf,
                                            std::size_t length) {
    if (items.size() <= kDirectComparisonLimit) {
        return splitByDirectComparison(items, bytesOf, length);
    }
    std::vector<std::pair<std::uint64_t, std::size_t>> keyed; // fingerprint, position
    keyed.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        keyed.emplace_back(fingerprint(bytesOf(items[i]), length), i);
    }
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::vector<Item>> classes;
    for (std::size_t first = 0; first < keyed.size();) {
        std::size_t end = first + 1;
        while (end < keyed.size() && keyed[end].first == keyed[first].first) {
            ++end;
        }
        std::vector<Item> sameFingerprint;
        for (std::size_t i = first; i < end; ++i) {
            sameFingerprint.push_back(items[keyed[i].second]);
        }
        for (auto& members : splitByDirectComparison(sameFingerprint, bytesOf, length)) {
            classes.push_back(std::move(members));
        }
        first = end;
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
bool isUnchanged(int fd, Member& member, Collector& collector, FailureKind statFailure) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        collector.fail(member, statFailure, errno);
        return false;
    }
    if (!describes(st, member.identity)) {
        collector.fail(member, FailureKind::Changed, 0);
        return false;
    }
    return true;
}

std::unique_ptr<FileDescriptor> openMember(Member& member, Collector& collector) {
    const int fd = openForReading(member);
    if (fd < 0) {
        collector.fail(member, FailureKind::Open, errno);
        return nullptr;
    }
    auto file = std::make_unique<FileDescriptor>(fd);
    if (!isUnchanged(fd, member, collector, FailureKind::Open)) {
        return nullptr;
    }
    return file;
}

// Reads length bytes at offset; a file that ends early has shrunk since it was inspected.
bool readAt(int fd, Member& member, unsigned char* buffer, std::size_t length, std::uint64_t offset,
            Collector& collector) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t got =
            pread(fd, buffer + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            collector.fail(member, FailureKind::Read, errno);
            return false;
        }
        if (got == 0) {
            collector.fail(member, FailureKind::Changed, 0);
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

void adviseSequential(int fd, std::uint64_t offset, std::uint64_t length) {
    posix_fadvise(fd, static_cast<off_t>(offset), static_cast<off_t>(length),
                  POSIX_FADV_SEQUENTIAL);
}

// Reads a small file whole into buffer, one file open at a time.
bool readWhole(Member& member, unsigned char* buffer, std::size_t size, Collector& collector) {
    const auto file = openMember(member, collector);
    return file && readAt(file->get(), member, buffer, size, 0, collector) &&
           isUnchanged(file->get(), member, collector, FailureKind::Read);
}

// --- Lockstep comparison of a few files ---

struct Track {
    Member* member;
    std::unique_ptr<FileDescriptor> file;
    unsigned char* block = nullptr;
};
using Tracks = std::vector<Track*>;

// Blocks grow up to what the content budget allows for this many files.
std::size_t largestBlockFor(std::size_t files, std::uint64_t size) {
    const std::size_t byBudget = std::clamp(kContentBudget / files, kFirstBlock, kLargestBlock);
    return static_cast<std::size_t>(std::min<std::uint64_t>(byBudget, size));
}

std::vector<Track> openTracks(const Members& members, std::uint64_t size, Collector& collector) {
    std::vector<Track> tracks;
    tracks.reserve(members.size());
    for (Member* member : members) {
        auto file = openMember(*member, collector);
        if (!file) {
            continue;
        }
        if (size > kFirstBlock) {
            adviseSequential(file->get(), 0, size);
        }
        tracks.push_back({member, std::move(file)});
    }
    return tracks;
}

// Reads the next block of every file of a group; files that fail leave the group.
Tracks readNextBlocks(const Tracks& group, std::size_t length, std::uint64_t offset,
                      Collector& collector) {
    Tracks read;
    for (Track* track : group) {
        if (readAt(track->file->get(), *track->member, track->block, length, offset, collector)) {
            read.push_back(track);
        } else {
            track->file.reset();
        }
    }
    return read;
}

Members membersOf(const Tracks& tracks) {
    Members members;
    for (const Track* track : tracks) {
        members.push_back(track->member);
    }
    return members;
}

// The files of a group that are still as inspected now that all of their bytes were read.
Members confirmedUnchanged(const Tracks& group, Collector& collector) {
    Members members;
    for (Track* track : group) {
        if (isUnchanged(track->file->get(), *track->member, collector, FailureKind::Read)) {
            members.push_back(track->member);
        }
        track->file.reset();
    }
    return members;
}

// Reads all members block by block at once and splits them wherever their bytes differ. A file
// whose bytes match no other's is closed as soon as that shows. Returns the classes of equal
// files, single files included; failed files are in none.
Classes compareInLockstep(const Members& members, std::uint64_t size, Collector& collector) {
    std::vector<Track> tracks = openTracks(members, size, collector);
    const std::size_t largestBlock = largestBlockFor(std::max<std::size_t>(tracks.size(), 1), size);
    std::vector<unsigned char> blocks(tracks.size() * largestBlock);
    Tracks all;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        tracks[i].block = blocks.data() + i * largestBlock;
        all.push_back(&tracks[i]);
    }
    Classes classes;
    std::vector<Tracks> active;
    if (!all.empty()) {
        active.push_back(std::move(all));
    }
    std::uint64_t offset = 0;
    std::size_t block = std::min(kFirstBlock, largestBlock);
    while (!active.empty() && offset < size) {
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(block, size - offset));
        std::vector<Tracks> still;
        for (const Tracks& group : active) {
            const Tracks read = readNextBlocks(group, length, offset, collector);
            const auto blockOf = [](const Track* track) { return track->block; };
            for (Tracks& part : splitByBytes(read, blockOf, length)) {
                if (part.size() > 1) {
                    still.push_back(std::move(part));
                    continue;
                }
                part.front()->file.reset();
                classes.push_back(membersOf(part));
            }
        }
        active = std::move(still);
        offset += length;
        block = std::min(block * 2, largestBlock);
    }
    for (const Tracks& group : active) {
        classes.push_back(confirmedUnchanged(group, collector));
    }
    return classes;
}

// --- Many files ---

void groupCandidates(Members members, std::uint64_t size, Collector& collector);

bool fitsInMemory(std::size_t files, std::uint64_t size) {
    return size <= kFirstBlock && files * size <= kContentBudget;
}

// Small files, all held in memory at once: each is opened and read once.
void groupInMemory(const Members& members, std::uint64_t size, Collector& collector) {
    const auto length = static_cast<std::size_t>(size);
    std::vector<unsigned char> contents(members.size() * length);
    std::vector<std::pair<Member*, const unsigned char*>> read;
    for (std::size_t i = 0; i < members.size(); ++i) {
        unsigned char* bytes = contents.data() + i * length;
        if (readWhole(*members[i], bytes, length, collector)) {
            read.emplace_back(members[i], bytes);
        }
    }
    const auto bytesOf = [](const std::pair<Member*, const unsigned char*>& item) {
        return item.second;
    };
    for (const auto& equal : splitByBytes(read, bytesOf, length)) {
        Members group;
        for (const auto& item : equal) {
            group.push_back(item.first);
        }
        collector.keep(group);
    }
}

std::optional<std::uint64_t> fingerprintOfRange(Member& member, std::uint64_t offset,
                                                std::uint64_t length,
                                                std::vector<unsigned char>& buffer,
                                                Collector& collector) {
    const auto file = openMember(member, collector);
    if (!file) {
        return std::nullopt;
    }
    adviseSequential(file->get(), offset, length);
    std::uint64_t digest = length;
    for (std::uint64_t done = 0; done < length;) {
        const auto piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - done));
        if (!readAt(file->get(), member, buffer.data(), piece, offset + done, collector)) {
            return std::nullopt;
        }
        digest = mix(digest, fingerprint(buffer.data(), piece));
        done += piece;
    }
    if (!isUnchanged(file->get(), member, collector, FailureKind::Read)) {
        return std::nullopt;
    }
    return digest;
}

// Splits a group by the fingerprints of one byte range, reading one file at a time. Files in
// different parts certainly differ; files in one part may still differ.
Classes splitByRangeFingerprint(const Members& group, std::uint64_t offset, std::uint64_t length,
                                std::vector<unsigned char>& buffer, Collector& collector) {
    std::vector<std::pair<std::uint64_t, Member*>> keyed;
    for (Member* member : group) {
        if (const auto digest = fingerprintOfRange(*member, offset, length, buffer, collector)) {
            keyed.emplace_back(*digest, member);
        }
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    Classes parts;
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        if (i == 0 || keyed[i].first != keyed[i - 1].first) {
            parts.emplace_back();
        }
        parts.back().push_back(keyed[i].second);
    }
    return parts;
}

// The first file of a group and the next files from position from on, as many as may be open
// together.
Members batchWith(Member* first, const Members& remaining, std::size_t from) {
    const std::size_t count = std::min(kMaxOpenFiles - 1, remaining.size() - from);
    const auto rest = std::span(remaining).subspan(from, count);
    Members batch{first};
    batch.insert(batch.end(), rest.begin(), rest.end());
    return batch;
}

// Compares the first file of remaining with every other, a batch at a time, and keeps the files
// equal to it as a group. Returns the others, ordered by inode.
Members keepThoseEqualToFirst(const Members& remaining, std::uint64_t size, Collector& collector) {
    Member* first = remaining.front();
    Members same{first};
    Members others;
    for (std::size_t from = 1; from < remaining.size(); from += kMaxOpenFiles - 1) {
        const Members batch = batchWith(first, remaining, from);
        if (first->failed) {
            others.insert(others.end(), batch.begin() + 1, batch.end());
            continue;
        }
        for (const Members& members : compareInLockstep(batch, size, collector)) {
            const bool withFirst =
                std::find(members.begin(), members.end(), first) != members.end();
            for (Member* member : members) {
                if (member != first) {
                    (withFirst ? same : others).push_back(member);
                }
            }
        }
    }
    collector.keep(same);
    std::sort(others.begin(), others.end(), byInode);
    return others;
}

// For a group too large to hold open whose files all have one fingerprint: almost always they
// are all equal, which one pass against the first file confirms. Files that turn out different
// are grouped again among themselves.
void groupByComparingWithFirst(Members remaining, std::uint64_t size, Collector& collector) {
    while (remaining.size() > kMaxOpenFiles && !fitsInMemory(remaining.size(), size)) {
        remaining = keepThoseEqualToFirst(remaining, size, collector);
    }
    groupCandidates(std::move(remaining), size, collector);
}

// Too many files to hold open at once: narrows the group by fingerprints of growing byte ranges,
// one file open at a time, until each part is small enough to be compared exactly.
void groupByFingerprints(Members members, std::uint64_t size, Collector& collector) {
    std::vector<unsigned char> buffer(
        static_cast<std::size_t>(std::min<std::uint64_t>(kLargestBlock, size)));
    Classes pending{std::move(members)};
    std::uint64_t offset = 0;
    std::uint64_t length = kFirstBlock;
    while (!pending.empty() && offset < size) {
        const std::uint64_t range = std::min(length, size - offset);
        Classes still;
        for (const Members& group : pending) {
            for (Members& part : splitByRangeFingerprint(group, offset, range, buffer, collector)) {
                if (part.size() < 2) {
                    continue;
                }
                if (part.size() <= kMaxOpenFiles || fitsInMemory(part.size(), size)) {
                    groupCandidates(std::move(part), size, collector);
                } else {
                    still.push_back(std::move(part));
                }
            }
        }
        pending = std::move(still);
        offset += range;
        length *= 2;
    }
    for (Members& group : pending) {
        groupByComparingWithFirst(std::move(group), size, collector);
    }
}

// members: distinct regular files of one size, ordered by inode.
void groupCandidates(Members members, std::uint64_t size, Collector& collector) {
    if (members.size() < 2) {
        return;
    }
    if (fitsInMemory(members.size(), size)) {
        groupInMemory(members, size, collector);
        return;
    }
    if (members.size() <= kMaxOpenFiles) {
        collector.keepAll(compareInLockstep(members, size, collector));
        return;
    }
    groupByFingerprints(std::move(members), size, collector);
}

// --- Candidates ---

struct Listed {
    std::size_t index;
    std::u16string_view path;
};

// The member a listed path names now; nothing when it names no regular file or has failed.
std::optional<Member> inspect(const Listed& listed, std::uint64_t size,
                              const platform::HeldFolder* scope, ContentGroups& result) {
    std::string native;
    struct stat st {};
    if (const int error = statOf(scope, listed.path, native, st); error != 0) {
        result.failures.push_back({listed.index, FailureKind::Open, error});
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    if (static_cast<std::uint64_t>(st.st_size) != size) {
        result.failures.push_back({listed.index, FailureKind::Changed, 0});
        return std::nullopt;
    }
    const bool owned = geteuid() == 0 || st.st_uid == geteuid();
    Member member;
    member.index = listed.index;
    member.native = std::move(native);
    member.rootFd = scope != nullptr ? scope->fd() : -1;
    member.identity = identityOf(st);
    member.mayKeepAccessTime = owned;
    member.links = static_cast<std::uint64_t>(st.st_nlink);
    return member;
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

void groupListed(std::span<const Listed> listed, std::uint64_t size,
                 const platform::HeldFolder* scope, ContentGroups& result) {
    if (listed.size() < 2) {
        return;
    }
    std::vector<Member> members;
    members.reserve(listed.size());
    for (const Listed& entry : listed) {
        if (auto member = inspect(entry, size, scope, result)) {
            members.push_back(std::move(*member));
        }
    }
    Collector collector(result);
    groupCandidates(distinctFiles(members), size, collector);
}

ContentGroups inCallersOrder(ContentGroups result) {
    std::sort(result.groups.begin(), result.groups.end(),
              [](const auto& a, const auto& b) { return a.front().index < b.front().index; });
    std::sort(result.failures.begin(), result.failures.end(),
              [](const FileFailure& a, const FileFailure& b) { return a.index < b.index; });
    return result;
}

} // namespace

bool isSameFile(std::u16string_view path, const FileIdentity& identity,
                const platform::HeldFolder* scope) {
    std::string native;
    struct stat st {};
    return statOf(scope, path, native, st) == 0 && describes(st, identity);
}

bool describes(const platform::EntryInfo& entry, const FileIdentity& identity) {
    return !entry.isFolder && !entry.isLink && S_ISREG(entry.mode) &&
           FileIdentity{entry.device, entry.inode, entry.size, entry.lastWrite} == identity;
}

ContentGroups groupEqualSizedFiles(std::span<const std::u16string> paths, std::uint64_t size,
                                   const platform::HeldFolder* scope) {
    std::vector<Listed> listed;
    listed.reserve(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        listed.push_back({i, paths[i]});
    }
    ContentGroups result;
    groupListed(listed, size, scope, result);
    return inCallersOrder(std::move(result));
}

ContentGroups groupIdenticalFiles(std::span<const SizedFile> files,
                                  const platform::HeldFolder* scope) {
    std::vector<std::size_t> order(files.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return files[a].size < files[b].size; });
    ContentGroups result;
    std::vector<Listed> run;
    for (std::size_t i = 0; i < order.size(); ++i) {
        run.push_back({order[i], files[order[i]].path});
        const bool runEnds =
            i + 1 == order.size() || files[order[i + 1]].size != files[order[i]].size;
        if (runEnds) {
            groupListed(run, files[order[i]].size, scope, result);
            run.clear();
        }
    }
    return inCallersOrder(std::move(result));
}

} // namespace commands
