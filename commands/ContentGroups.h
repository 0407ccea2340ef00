// SPDX-License-Identifier: GPL-3.0-or-later
// Groups of files with identical contents, as the duplicate-content commands delete them.
//
// Two files are identical only when all their bytes are equal: contents are read and compared
// whole, block by block, and a fingerprint of some bytes only ever tells files apart, never
// makes them equal. Only regular files take part. Symbolic links, folders, FIFOs and devices
// are left out without being opened, and so is every further path to a file already among the
// candidates (a hard link, a bind mount, a folder reached twice): two names of one file are
// never copies of each other, and deleting one of them would lose the only copy.
//
// Files of size 0 are identical to each other and grouped like any other files; whether empty
// files are deleted is the caller's decision (the duplicate commands never delete them).
//
// What is read: small files whole, once. Of larger ones first a block at the end (and of files
// over a megabyte one in the middle), so that files of one size that differ late are told
// apart for a few kilobytes each; the files still alike are then compared in large sequential
// reads, all open at once where their number allows, so that each byte of them is read once.
// The contents held in memory stay within a fixed budget per call, whatever the file sizes.
#pragma once

#include "platform/FileSystem.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class HeldFolder;
}

namespace commands {

// A file as it was when it was compared.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    platform::FileTime modified;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// True when path names, without following a link, a regular file that still has the identity's
// device, inode, size and modification time. Check it right before deleting a copy, for the
// copy and for the file that stays: a kept file that changed no longer holds the copy's bytes.
// With a scope, path is reached beneath that folder held open without any link on the way.
// A file that cannot be examined for a reason other than a change is reported as a read
// failure (see platform/ReadFailure.h).
[[nodiscard]] bool isSameFile(std::u16string_view path, const FileIdentity& identity,
                              const platform::HeldFolder* scope = nullptr);
// The same check on what entryInfo found at a path.
[[nodiscard]] bool describes(const platform::EntryInfo& entry, const FileIdentity& identity);

enum class FailureKind {
    Open,    // could not be examined or opened (also a path no file name can carry)
    Read,    // reading failed
    Changed, // not the listed size, or changed or replaced while it was being compared
};

struct FileFailure {
    std::size_t index; // in the caller's list
    FailureKind kind;
    int error; // the errno; 0 for Changed
    friend bool operator==(const FileFailure&, const FileFailure&) = default;
};

struct GroupedFile {
    std::size_t index; // in the caller's list
    FileIdentity identity;
    // The file's names on disk (hard links) and, of them, the other ones the caller listed: one
    // file compared once, whatever it is called.
    std::uint64_t links = 1;
    std::vector<std::size_t> otherNames = {};
};

struct ContentGroups {
    // Two or more identical files each, in the caller's order: the first of a group is the one
    // to keep. Groups are ordered by their first file.
    std::vector<std::vector<GroupedFile>> groups;
    // Files that could not be compared, in the caller's order. Such a file is in no group; the
    // other files are grouped as if it had not been listed. Each that failed to open or read
    // for a reason other than a change has also been told to the process's read-failure report
    // (see platform/ReadFailure.h), on the calling thread, also when the call stopped.
    std::vector<FileFailure> failures;
    // Bytes of file contents read to compare them, by all threads together.
    std::uint64_t bytesRead = 0;
    // The caller's stop flag ended the comparison early (see GroupingOptions::stop): groups and
    // failures are then empty, since what was found so far must not be taken for a result.
    bool stopped = false;
};

struct GroupingOptions {
    // Whether the files of a large size group (256 files or more) are also opened and read on
    // the process's helper threads (platform::ParallelWork, as many as its limit allows);
    // otherwise, and for smaller groups always, only on the calling thread. The groups and
    // failures found are the same either way.
    bool parallel = false;
    // Bytes of file contents one call may hold in memory, all of its threads together; 0: the
    // default of 6 MB. Less than 512 KB counts as 512 KB.
    std::size_t memory = 0;
    // For tests: every fingerprint counts as the same, as if all contents collided. The groups
    // found must not change, since only bytes compared equal make files identical; only the
    // work grows.
    bool allFingerprintsCollide = false;
    // Read before every file is examined or opened and before every block is read, on every
    // thread: once it is non-zero the call ends within the block in hand, with stopped set.
    const std::atomic<std::int32_t>* stop = nullptr;
};

// Groups files that the caller listed with one size; a file found with another size fails as
// Changed. A file is opened only when there is another candidate to compare it with.
// With a scope, every file is reached beneath that folder held open, without any link on the
// way; a file outside it fails to open.
[[nodiscard]] ContentGroups groupEqualSizedFiles(std::span<const std::u16string> paths,
                                                 std::uint64_t size,
                                                 const platform::HeldFolder* scope = nullptr,
                                                 const GroupingOptions& options = {});

} // namespace commands
