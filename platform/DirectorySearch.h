// Enumerates the entries of one folder that match a name pattern, the way the Windows file
// search does: "." and ".." come first when they match, then the folder's entries in the file
// system's order. Links are reported as entries of their own and never followed.
#pragma once

#include "platform/FileSystem.h"

#include <string>
#include <string_view>

struct __dirstream;

namespace platform {

class DirectorySearch {
public:
    // withDosFlags reads user.DOSATTRIB of every entry (one system call each); callers that do
    // not filter by the system or DOS hidden flag leave it off.
    explicit DirectorySearch(bool withDosFlags = true) : withDosFlags_(withDosFlags) {}
    ~DirectorySearch() { close(); }
    DirectorySearch(const DirectorySearch&) = delete;
    DirectorySearch& operator=(const DirectorySearch&) = delete;

    // Starts a search of pattern: a folder path, a separator and a name pattern (see
    // Wildcard.h). False when it cannot start: the folder is missing or unreadable, the pattern
    // is longer than a path buffer or unencodable, or no entry matches. Otherwise entry() is
    // the first match.
    bool start(std::u16string_view pattern);
    // Moves to the next match; false at the end of the folder.
    bool next();
    const EntryInfo& entry() const { return entry_; }
    void close();

private:
    bool readNextCandidate(std::string& nativeName);
    bool describe(const std::string& nativeName);

    bool withDosFlags_;
    __dirstream* directory_ = nullptr;
    int dotsReturned_ = 0; // how many of "." and ".." have been offered
    std::string nativeFolder_;
    std::u16string namePattern_;
    bool matchEverything_ = false;
    EntryInfo entry_;
};

} // namespace platform
