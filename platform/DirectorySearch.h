// SPDX-License-Identifier: GPL-3.0-or-later
// Enumerates the entries of one folder that match a name pattern, the way the Windows file
// search does: "." and ".." come first when they match, then the folder's entries in the file
// system's order. Links are reported as entries of their own and never followed.
//
// A search holds its folder open, and everything it reads (status, DOS flags, a subfolder
// opened to descend) is reached relative to that descriptor. A tree walk that descends with
// openChildFolder() therefore stays inside the tree it started in even when a folder or one of
// its ancestors is swapped for a link meanwhile, the way `find` and `rm -rf` walk.
//
// A folder that exists but cannot be opened or read through (no permission, an I/O error, no
// descriptors left) is told to the process's read-failure report (see ReadFailure.h) by
// whichever step met it: start(), startBeneath(), openChildFolder() or the reading of the
// records. A folder that changed meanwhile (gone, or a link or file in its place) is not.
#pragma once

#include "platform/FileDescriptor.h"
#include "platform/FileSystem.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class DirectorySearch {
public:
    // Whether "." and ".." are offered. Each is described by a status read of its own, which
    // a caller that skips them anyway need not pay for.
    enum class Dots { Offered, Skipped };

    // withDosFlags reads user.DOSATTRIB of every entry (one system call each); callers that do
    // not filter by the system or DOS hidden flag leave it off.
    explicit DirectorySearch(bool withDosFlags = true, Dots dots = Dots::Offered)
        : withDosFlags_(withDosFlags), dots_(dots) {}
    ~DirectorySearch() { close(); }
    DirectorySearch(const DirectorySearch&) = delete;
    DirectorySearch& operator=(const DirectorySearch&) = delete;

    // Starts a search of pattern: a folder path, a separator and a name pattern (see
    // Wildcard.h). The folder's last step is never followed through a link. False when it
    // cannot start: the folder is missing, a link or unreadable, the folder's path is longer than
    // the kernel takes or unencodable, or no entry matches. Otherwise entry() is the first match.
    [[nodiscard]] bool start(std::u16string_view pattern);
    // Starts a search of namePattern in an open folder; the search owns the descriptor from
    // here on. folderPath is the folder's path text (ending with a separator, or empty for the
    // working folder), kept for folderPath() only: nothing is opened by it. False like start(),
    // also when folder is not open or folderPath leaves no room for a name within the kernel's
    // path limit. An entry whose path (folderPath and its name) would exceed that limit is
    // skipped with an event-log entry: no path to it could be used later.
    [[nodiscard]] bool startIn(FileDescriptor folder, std::u16string folderPath,
                               std::u16string_view namePattern);
    // Starts a search of namePattern in folder, opened beneath scope without any link on the
    // way (see openFolderInScope; scopeFd is scope held open, or -1). folder, ending with a
    // separator, is also the search's folderPath(). False like startIn().
    [[nodiscard]] bool startBeneath(std::u16string_view scope, int scopeFd, std::u16string folder,
                                    std::u16string_view namePattern);
    // After a start that returned false: whether the folder was opened and read through, and
    // merely held no match (with Dots::Skipped, an empty folder), rather than not opened. Such
    // a folder stays held until close(), for folderInfo().
    [[nodiscard]] bool matchedNothing() const { return matchedNothing_; }
    // Moves to the next match; false at the end of the folder.
    [[nodiscard]] bool next();
    const EntryInfo& entry() const { return entry_; }
    // The path text of the folder searched, as given to start() or startIn().
    const std::u16string& folderPath() const { return folderPath_; }
    // The status of the folder searched, read from the descriptor held: the very folder whose
    // entries are returned. Nothing when no search is open.
    [[nodiscard]] std::optional<EntryInfo> folderInfo() const;

    // Opens entry, a real subfolder this search returned, relative to the folder searched and
    // never through a link: only when the name still reaches the very folder the entry
    // described (same device and inode). Not open otherwise, with errno ELOOP or ENOTDIR when
    // the name now holds a link or file, ESTALE when it holds another folder, EINVAL for "."
    // and ".." or an entry that is no folder. A subfolder that cannot be opened otherwise is
    // reported as a read failure.
    FileDescriptor openChildFolder(const EntryInfo& entry) const;
    void close();

private:
    // A record of the folder on its way to becoming an entry.
    struct Candidate {
        enum class State { Skipped, TooLong, Described };
        std::string native;
        EntryInfo info;
        State state = State::Skipped;
    };

    [[nodiscard]] bool readBatch();
    void describeCandidate(Candidate& candidate) const;
    [[nodiscard]] bool describe(const std::string& nativeName);
    [[nodiscard]] bool describeInto(EntryInfo& info, const std::string& nativeName) const;

    // The next name of the folder's own records (getdents64); false at the end.
    [[nodiscard]] bool readRecord(std::string& nativeName);

    bool withDosFlags_;
    Dots dots_;
    // The folder searched; its records are read straight into buffer_, without a directory
    // stream (whose set-up costs three more system calls for every folder).
    FileDescriptor folder_;
    std::unique_ptr<char[]> buffer_;
    std::size_t filled_ = 0;
    std::size_t offset_ = 0;
    // Records read ahead and described: batch_[batchNext_] to batch_[batchEnd_ - 1] are still
    // to be handed out.
    std::vector<Candidate> batch_;
    std::size_t batchNext_ = 0;
    std::size_t batchEnd_ = 0;
    bool ended_ = false;
    bool readFailed_ = false;
    int dotsReturned_ = 0; // how many of "." and ".." have been offered
    bool matchedNothing_ = false;
    std::u16string folderPath_;
    std::size_t folderPathBytes_ = 0; // folderPath_'s native length
    std::u16string namePattern_;
    bool matchEverything_ = false;
    EntryInfo entry_;
};

} // namespace platform
