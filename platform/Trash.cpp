// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Trash.h"

#include "platform/FileDescriptor.h"
#include "platform/FileSystem.h"
#include "platform/TestPoint.h"
#include "platform/Text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// Every trash folder is opened this way: a link in its place is refused, never followed.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// A trash folder named by a path, opened to act on the items it holds.
constexpr int kHeldFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kStepFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
constexpr std::string_view kInfoSuffix = ".trashinfo";
// A record is three short lines; anything larger is no record of ours.
constexpr std::size_t kMaxRecordBytes = 64 * 1024;
// So many taken names mean something else is wrong with the trash; give up rather than spin.
constexpr unsigned kMaxNameAttempts = 1000000;
// Deeper than any real tree: a file system whose ".." keeps leading somewhere new is not
// walked forever.
constexpr int kMaxLevels = 4096;

// A trash folder opened for one move.
struct TrashFolder {
    FileDescriptor files;
    FileDescriptor info;
    std::string path; // absolute native path, without a trailing "/"
};

// Where the item's folder lies on its file system.
struct PlaceBelowTop {
    std::string topPath;            // the top folder's native path
    std::vector<std::string> below; // the folders from the top down to the item's folder
};

// The top of a folder's file system, held open, and the way from it down to the folder.
struct TopOfFileSystem {
    FileDescriptor fd;
    PlaceBelowTop place;
};

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// The folder an absolute path (without trailing "/") lies in; "/" for "/" itself.
std::string parentPathOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string joined(const std::string& folder, std::string_view name) {
    return (folder == "/" ? folder : folder + "/") + std::string(name);
}

// The plain names of a path's steps, empty and "." steps dropped.
std::vector<std::string> stepsOf(std::string_view path) {
    std::vector<std::string> steps;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view step = path.substr(0, slash);
        if (!step.empty() && step != ".") {
            steps.emplace_back(step);
        }
        path = slash == path.npos ? std::string_view() : path.substr(slash + 1);
    }
    return steps;
}

std::string ownUid() { return std::to_string(::geteuid()); }

// $topdir/.Trash/$uid, the user's folder in a trash an administrator provided for everyone.
std::string sharedTopTrashPath(const std::string& topPath) {
    return joined(joined(topPath, ".Trash"), ownUid());
}

// $topdir/.Trash-$uid, the user's own trash at a file system's top.
std::string ownTopTrashPath(const std::string& topPath) {
    return joined(topPath, ".Trash-" + ownUid());
}

std::string deletionDate() {
    const std::time_t now = std::time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return std::string(text, length);
}

std::string infoRecord(const std::string& encodedPath) {
    return "[Trash Info]\nPath=" + encodedPath + "\nDeletionDate=" + deletionDate() + "\n";
}

// Opens a folder never through a link at its last step. The kernel reports a link there as "not
// a folder"; it is told apart as ELOOP, the error that says a link was refused.
int openFolderAt(int parentFd, const char* name, int flags = kFolderFlags) {
    const int fd = ::openat(parentFd, name, flags);
    struct stat status {};
    if (fd < 0 && errno == ENOTDIR &&
        ::fstatat(parentFd, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode)) {
        errno = ELOOP;
    }
    return fd;
}

// Opens the folder name inside parentFd, creating it with mode 0700 when missing. A link in its
// place is refused (ELOOP). The descriptor, or -1 with errno set.
int openOrCreateFolderAt(int parentFd, const char* name) {
    const int fd = openFolderAt(parentFd, name);
    if (fd >= 0 || errno != ENOENT) {
        return fd;
    }
    if (::mkdirat(parentFd, name, 0700) != 0 && errno != EEXIST) {
        return -1;
    }
    return openFolderAt(parentFd, name);
}

// Opens the folder at an absolute path, creating the missing folders on the way (0700). What
// exists is opened as spelled, links included: a home reached through a link is still the home.
// What this creates is opened without following a link.
int openOrCreateFolder(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT || path == "/") {
        return fd;
    }
    const std::size_t slash = path.rfind('/');
    const std::string parent = withoutTrailingSlashes(path.substr(0, slash + 1));
    const FileDescriptor parentFd(openOrCreateFolder(parent));
    if (!parentFd.isOpen()) {
        return -1;
    }
    return openOrCreateFolderAt(parentFd.get(), path.substr(slash + 1).c_str());
}

// The user's data folder: $XDG_DATA_HOME, else $HOME/.local/share. Only an absolute path counts:
// a relative one would put the trash wherever the program happens to run.
std::optional<std::string> dataHomePath() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') {
        return withoutTrailingSlashes(data);
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return joined(withoutTrailingSlashes(home), ".local/share");
    }
    return std::nullopt;
}

// Opens the trash folder name inside dirFd and its files/ and info/, creating what is missing.
// mustBeOurs refuses (EPERM) a folder another user owns, where other users may create it.
int openTrashFolderAt(int dirFd, const char* name, bool mustBeOurs, TrashFolder& folder) {
    const FileDescriptor trash(openOrCreateFolderAt(dirFd, name));
    struct stat status {};
    if (!trash.isOpen() || ::fstat(trash.get(), &status) != 0) {
        return errno;
    }
    if (mustBeOurs && status.st_uid != ::geteuid()) {
        return EPERM;
    }
    folder.files = FileDescriptor(openOrCreateFolderAt(trash.get(), "files"));
    if (!folder.files.isOpen()) {
        return errno;
    }
    folder.info = FileDescriptor(openOrCreateFolderAt(trash.get(), "info"));
    return folder.info.isOpen() ? 0 : errno;
}

// The file system of the home trash: the trash folder's own once it exists, else its data
// folder's (where it will be created).
int homeTrashDevice(int dataFd, dev_t& device) {
    struct stat status {};
    if (::fstatat(dataFd, "Trash", &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode)) {
        device = status.st_dev;
        return 0;
    }
    if (::fstat(dataFd, &status) != 0) {
        return errno;
    }
    device = status.st_dev;
    return 0;
}

// The same choice without creating the data folder: where it is missing, the nearest folder
// above it that exists is where it would be created, so its file system is the one.
std::optional<dev_t> homeTrashDeviceOf(const std::string& dataPath) {
    struct stat status {};
    if (::lstat(joined(dataPath, "Trash").c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        return status.st_dev;
    }
    for (std::string path = dataPath;; path = parentPathOf(path)) {
        if (::stat(path.c_str(), &status) == 0) {
            return S_ISDIR(status.st_mode) ? std::optional(status.st_dev) : std::nullopt;
        }
        if (errno != ENOENT || path == "/") {
            return std::nullopt;
        }
    }
}

// The top folder of the file system the item's folder lies on (where that file system is
// mounted): up with ".." until the file system changes or the root answers with itself. levels
// tells how many steps up that was.
int findTop(int parentFd, const struct stat& parent, FileDescriptor& top, int& levels) {
    FileDescriptor current(::openat(parentFd, ".", kStepFlags));
    if (!current.isOpen()) {
        return errno;
    }
    struct stat currentStatus = parent;
    for (levels = 0; levels < kMaxLevels; ++levels) {
        FileDescriptor up(::openat(current.get(), "..", kStepFlags));
        struct stat upStatus {};
        if (!up.isOpen() || ::fstat(up.get(), &upStatus) != 0) {
            return errno;
        }
        if (upStatus.st_dev != currentStatus.st_dev || sameFile(upStatus, currentStatus)) {
            top = std::move(current);
            return 0;
        }
        current = std::move(up);
        currentStatus = upStatus;
    }
    return ELOOP;
}

// Splits the path of the item's folder into the top's path and the last `levels` steps below it.
// Nothing when the path has fewer steps or a ".." among them.
std::optional<PlaceBelowTop> splitAtTop(const std::string& folderPath, int levels) {
    const std::vector<std::string> steps = stepsOf(folderPath);
    if (steps.size() < static_cast<std::size_t>(levels)) {
        return std::nullopt;
    }
    const auto firstBelow = steps.end() - levels;
    PlaceBelowTop place{"/", {firstBelow, steps.end()}};
    if (std::find(place.below.begin(), place.below.end(), "..") != place.below.end()) {
        return std::nullopt;
    }
    for (auto step = steps.begin(); step != firstBelow; ++step) {
        place.topPath = joined(place.topPath, *step);
    }
    return place;
}

// Whether the steps lead from the top to the item's folder, with no link on the way.
bool leadsTo(int topFd, const std::vector<std::string>& steps, const struct stat& parent) {
    FileDescriptor current(::openat(topFd, ".", kStepFlags));
    for (const std::string& step : steps) {
        if (!current.isOpen()) {
            return false;
        }
        current = FileDescriptor(::openat(current.get(), step.c_str(), kStepFlags | O_NOFOLLOW));
    }
    struct stat status {};
    return current.isOpen() && ::fstat(current.get(), &status) == 0 && sameFile(status, parent);
}

// The kernel's own path of an open folder; nothing without /proc.
std::optional<std::string> kernelPathOf(int fd) {
    char path[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), path, sizeof path);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path || path[0] != '/') {
        return std::nullopt;
    }
    return std::string(path, static_cast<std::size_t>(length));
}

// Where the item's folder lies below its file system's top. The caller's path tells first; when
// it leads elsewhere (a link in it below the top), the kernel's path of the folder does. Either
// must lead from the top down to the very folder.
std::optional<PlaceBelowTop> placeBelowTop(int topFd, int levels, int parentFd,
                                           const struct stat& parent,
                                           const std::string& parentPath) {
    for (const std::optional<std::string>& path :
         {std::optional(parentPath), kernelPathOf(parentFd)}) {
        if (!path) {
            continue;
        }
        std::optional<PlaceBelowTop> place = splitAtTop(*path, levels);
        if (place && leadsTo(topFd, place->below, parent)) {
            return place;
        }
    }
    return std::nullopt;
}

// The top of the file system the open folder folderFd (status folder, path folderPath) lies on,
// and the way down from it. 0, or the errno (ENOENT when no path names the folder below its top).
int findTopOf(int folderFd, const struct stat& folder, const std::string& folderPath,
              TopOfFileSystem& top) {
    int levels = 0;
    if (const int error = findTop(folderFd, folder, top.fd, levels)) {
        return error;
    }
    std::optional<PlaceBelowTop> place =
        placeBelowTop(top.fd.get(), levels, folderFd, folder, folderPath);
    if (!place) {
        return ENOENT;
    }
    top.place = std::move(*place);
    return 0;
}

// $topdir/.Trash/$uid, when the administrator provided $topdir/.Trash for everyone: it must be a
// real folder with the sticky bit, so that no user can remove or replace another's folder in it.
int openSharedTopTrash(int topFd, const std::string& uid, TrashFolder& folder) {
    const FileDescriptor shared(openFolderAt(topFd, ".Trash"));
    struct stat status {};
    if (!shared.isOpen() || ::fstat(shared.get(), &status) != 0) {
        return errno;
    }
    if ((status.st_mode & S_ISVTX) == 0) {
        return EPERM;
    }
    return openTrashFolderAt(shared.get(), uid.c_str(), true, folder);
}

int openTopTrash(int topFd, const std::string& topPath, TrashFolder& folder) {
    const std::string uid = ownUid();
    if (openSharedTopTrash(topFd, uid, folder) == 0) {
        folder.path = sharedTopTrashPath(topPath);
        return 0;
    }
    folder.files.reset();
    folder.info.reset();
    folder.path = ownTopTrashPath(topPath);
    return openTrashFolderAt(topFd, (".Trash-" + uid).c_str(), true, folder);
}

// Opens the trash at the top of the item's own file system; recordedPath gets the item's path
// relative to that top.
int openTrashOnItsFileSystem(int parentFd, const struct stat& parent, const std::string& name,
                             const std::string& absolutePath, TrashFolder& folder,
                             std::string& recordedPath) {
    const std::string parentPath = absolutePath.substr(0, absolutePath.size() - name.size());
    TopOfFileSystem top;
    // Without a path below the top no record could say where the item was.
    if (const int error = findTopOf(parentFd, parent, parentPath, top)) {
        return error;
    }
    std::string relative;
    for (const std::string& step : top.place.below) {
        relative += step + "/";
    }
    recordedPath = platform::percentEncoded(relative + name);
    return openTopTrash(top.fd.get(), top.place.topPath, folder);
}

// Picks and opens the trash for the item: the home trash when the item lies on its file system,
// else the one at the top of the item's own. recordedPath gets the record's encoded Path=.
int openTrashFor(int parentFd, const struct stat& parent, const struct stat& item,
                 const std::string& name, const std::string& absolutePath, TrashFolder& folder,
                 std::string& recordedPath) {
    const std::optional<std::string> dataPath = dataHomePath();
    if (!dataPath) {
        return ENOENT;
    }
    const FileDescriptor data(openOrCreateFolder(*dataPath));
    if (!data.isOpen()) {
        return errno;
    }
    dev_t homeDevice = 0;
    if (const int error = homeTrashDevice(data.get(), homeDevice)) {
        return error;
    }
    // The folder counts too: on an overlay a file may report another device than the folder it
    // is in, while a rename between the two works.
    if (item.st_dev != homeDevice && parent.st_dev != homeDevice) {
        return openTrashOnItsFileSystem(parentFd, parent, name, absolutePath, folder, recordedPath);
    }
    recordedPath = platform::percentEncoded(absolutePath);
    folder.path = joined(*dataPath, "Trash");
    return openTrashFolderAt(data.get(), "Trash", false, folder);
}

bool isContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The name in files/ for the number-th attempt: the item's own name, then name.2, name.3...
// Cut short where name.N.trashinfo would not fit in a folder entry, at the start of a UTF-8
// character so that a readable name stays readable.
std::string entryNameFor(const std::string& name, unsigned number) {
    const std::string suffix = number == 1 ? std::string() : "." + std::to_string(number);
    const std::size_t room = NAME_MAX - kInfoSuffix.size() - suffix.size();
    std::size_t keep = std::min(name.size(), room);
    for (int back = 0; back < 3 && keep < name.size() && isContinuationByte(name[keep]); ++back) {
        --keep;
    }
    return name.substr(0, keep) + suffix;
}

std::string recordNameOf(const std::string& entryName) {
    return entryName + std::string(kInfoSuffix);
}

bool isTaken(int folderFd, const std::string& name) {
    struct stat status {};
    return ::fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

// Whether name inside folderFd is the item given (a link not followed).
bool isItem(int folderFd, const std::string& name, const ItemIdentity& identity) {
    const std::optional<ItemIdentity> found = identityAt(folderFd, name);
    return found && *found == identity;
}

// Creates info/infoName exclusively and writes the record into it completely and durably. A file
// it created but could not fill is removed again. 0 or the errno (EEXIST: the name is taken).
int writeInfoFile(int infoFd, const std::string& infoName, const std::string& record) {
    FileDescriptor fd(::openat(infoFd, infoName.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.isOpen()) {
        return errno;
    }
    int error = writeAll(fd.get(), record);
    if (error == 0 && ::fsync(fd.get()) != 0) {
        error = errno;
    }
    if (!fd.closeChecked() && error == 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlinkat(infoFd, infoName.c_str(), 0);
        return error;
    }
    // The record's name must be durable before the item moves. Some file systems cannot sync a
    // folder; the record is complete then, so that is no failure.
    ::fsync(infoFd);
    return 0;
}

// Renames without ever replacing what is at the destination: 0, EEXIST or another errno.
int renameWithoutReplacing(int fromFd, const std::string& from, int toFd, const std::string& to) {
    if (::renameat2(fromFd, from.c_str(), toFd, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // The file system cannot refuse to replace: the name was free a moment ago (its record is
    // ours), so check once more and rename plainly.
    if (isTaken(toFd, to)) {
        return EEXIST;
    }
    return ::renameat(fromFd, from.c_str(), toFd, to.c_str()) == 0 ? 0 : errno;
}

// The item that arrived at files/entryName must be the one decided. Another one, swapped in at
// the name just before the rename, goes back to its name and its record goes: kErrorSwapped,
// and leftInTrash tells whether it could not go back (its record stays with it then).
int keepOnlyTheDecided(const TrashFolder& folder, const std::string& entryName, int parentFd,
                       const std::string& name, const ItemIdentity& decided, bool& leftInTrash) {
    leftInTrash = true;
    if (isItem(folder.files.get(), entryName, decided)) {
        return 0;
    }
    if (renameWithoutReplacing(folder.files.get(), entryName, parentFd, name) != 0) {
        return kErrorSwapped;
    }
    leftInTrash = false;
    ::unlinkat(folder.info.get(), recordNameOf(entryName).c_str(), 0);
    return kErrorSwapped;
}

// Tells intent, writes the record under a free name, then moves the item to that name in
// files/; a record whose item could not follow is removed. entryName gets the name in files/
// when an item is there (also a swapped one that could not go back).
int moveIntoTrash(const TrashFolder& folder, int parentFd, const std::string& name,
                  const ItemIdentity& decided, const std::string& record, const TrashIntent& intent,
                  std::string& entryName) {
    for (unsigned number = 1; number <= kMaxNameAttempts; ++number) {
        const std::string candidate = entryNameFor(name, number);
        if (isTaken(folder.files.get(), candidate)) {
            continue;
        }
        if (intent) {
            if (const int refused = intent(TrashEntry{folder.path, candidate})) {
                return refused;
            }
        }
        const std::string infoName = recordNameOf(candidate);
        const int written = writeInfoFile(folder.info.get(), infoName, record);
        if (written == EEXIST) {
            continue;
        }
        if (written != 0) {
            return written;
        }
        testPoint("trash:recorded");
        const int moved = renameWithoutReplacing(parentFd, name, folder.files.get(), candidate);
        if (moved == 0) {
            testPoint("trash:renamed");
            bool leftInTrash = true;
            const int kept =
                keepOnlyTheDecided(folder, candidate, parentFd, name, decided, leftInTrash);
            if (leftInTrash) {
                entryName = candidate;
            }
            return kept;
        }
        ::unlinkat(folder.info.get(), infoName.c_str(), 0);
        if (moved != EEXIST) {
            return moved;
        }
    }
    return EEXIST;
}

bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

bool isPathOf(const std::string& absolutePath, const std::string& name) {
    return absolutePath.starts_with('/') && absolutePath.size() > name.size() &&
           absolutePath.ends_with(name) &&
           absolutePath[absolutePath.size() - name.size() - 1] == '/';
}

// Whether a path's last step is named as a trash folder of this user: the home trash's "Trash",
// ".Trash-$uid", or "$uid" inside ".Trash".
bool hasTrashFolderName(const std::string& path) {
    const std::vector<std::string> steps = stepsOf(path);
    if (steps.empty()) {
        return false;
    }
    const std::string& last = steps.back();
    const std::string uid = ownUid();
    return last == "Trash" || last == ".Trash-" + uid ||
           (last == uid && steps.size() >= 2 && steps[steps.size() - 2] == ".Trash");
}

// Opens the trash folder at an absolute path to act on what it holds: its last step, files/ and
// info/ never through a link (ELOOP), and the folder must be this user's (EPERM). 0 or the
// errno.
int openOwnTrashFolder(const std::string& path, TrashFolder& folder) {
    if (!path.starts_with('/')) {
        return EINVAL;
    }
    const FileDescriptor trash(openFolderAt(AT_FDCWD, path.c_str(), kHeldFolderFlags));
    struct stat status {};
    if (!trash.isOpen() || ::fstat(trash.get(), &status) != 0) {
        return errno;
    }
    if (status.st_uid != ::geteuid()) {
        return EPERM;
    }
    folder.files = FileDescriptor(openFolderAt(trash.get(), "files", kHeldFolderFlags));
    if (!folder.files.isOpen()) {
        return errno;
    }
    folder.info = FileDescriptor(openFolderAt(trash.get(), "info", kHeldFolderFlags));
    if (!folder.info.isOpen()) {
        return errno;
    }
    folder.path = withoutTrailingSlashes(path);
    return 0;
}

// Reads the record name inside infoFd whole, never through a link: 0 or the errno (EINVAL for
// what is no regular file, EFBIG for one too large to be a record).
int readRecordAt(int infoFd, const std::string& name, std::string& text) {
    return readRegularFileAt(infoFd, name, text, kMaxRecordBytes, true);
}

// The Path= value of a record (its last one); empty when missing.
std::string recordedPathValue(const std::string& record) {
    std::string path;
    std::size_t start = 0;
    while (start < record.size()) {
        std::size_t end = record.find('\n', start);
        if (end == std::string::npos) {
            end = record.size();
        }
        const std::string_view line(record.data() + start, end - start);
        if (line.starts_with("Path=")) {
            path = line.substr(5);
        }
        start = end + 1;
    }
    return path;
}

// The folder a trash folder's relative Path= values start from: the top of its file system.
std::string topOfTrash(const std::string& trashFolder) {
    const std::size_t slash = trashFolder.rfind('/');
    std::string top = trashFolder.substr(0, slash);
    const std::string last = trashFolder.substr(slash + 1);
    if (!last.starts_with(".Trash-")) { // $topdir/.Trash/$uid
        top = top.substr(0, top.rfind('/'));
    }
    return top.empty() ? "/" : top;
}

// The absolute path a record's Path= value names (relative values start at top); nothing when
// it is not percent-encoded properly.
std::optional<std::string> originalPathOf(const std::string& encodedPath, const std::string& top) {
    const std::optional<std::string> decoded = percentDecoded(encodedPath);
    if (!decoded || decoded->starts_with('/')) {
        return decoded;
    }
    return (top == "/" ? "" : top) + "/" + *decoded;
}

} // namespace

int moveToTrash(int parentFd, const std::string& name, const std::string& absolutePath,
                const ItemIdentity& decided, TrashEntry* entry, const TrashIntent& intent) {
    if (!isPlainName(name) || !isPathOf(absolutePath, name)) {
        return EINVAL;
    }
    struct stat item {};
    struct stat parent {};
    if (::fstatat(parentFd, name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno;
    }
    if (identityOf(item) != decided) {
        return ESTALE;
    }
    if (::fstat(parentFd, &parent) != 0) {
        return errno;
    }
    TrashFolder folder;
    std::string recordedPath;
    if (const int error =
            openTrashFor(parentFd, parent, item, name, absolutePath, folder, recordedPath)) {
        return error;
    }
    std::string entryName;
    const int error =
        moveIntoTrash(folder, parentFd, name, decided, infoRecord(recordedPath), intent, entryName);
    if (entry != nullptr && !entryName.empty()) {
        *entry = TrashEntry{folder.path, entryName};
    }
    return error;
}

std::vector<std::string> trashFoldersFor(int folderFd, const std::string& folderPath) {
    const std::optional<std::string> dataPath = dataHomePath();
    struct stat folder {};
    if (!dataPath || ::fstat(folderFd, &folder) != 0) {
        return {};
    }
    if (homeTrashDeviceOf(*dataPath) == folder.st_dev) {
        return {joined(*dataPath, "Trash")};
    }
    TopOfFileSystem top;
    if (findTopOf(folderFd, folder, folderPath, top) != 0) {
        return {};
    }
    return {sharedTopTrashPath(top.place.topPath), ownTopTrashPath(top.place.topPath)};
}

int restoreFromTrash(const TrashEntry& entry, const ItemIdentity& expected, int parentFd,
                     const std::string& name, int* recordError) {
    if (!isPlainName(entry.name) || !isPlainName(name)) {
        return EINVAL;
    }
    TrashFolder folder;
    if (const int error = openOwnTrashFolder(entry.folder, folder)) {
        return error;
    }
    const std::optional<ItemIdentity> found = identityAt(folder.files.get(), entry.name);
    if (!found) {
        return errno;
    }
    if (*found != expected) {
        return ESTALE;
    }
    if (const int error = renameWithoutReplacing(folder.files.get(), entry.name, parentFd, name)) {
        return error;
    }
    const int removed = ::unlinkat(folder.info.get(), recordNameOf(entry.name).c_str(), 0);
    if (recordError != nullptr) {
        *recordError = removed == 0 || errno == ENOENT ? 0 : errno;
    }
    return 0;
}

int removeOrphanRecord(const TrashEntry& entry, const std::string& originalPath) {
    if (!isPlainName(entry.name)) {
        return EINVAL;
    }
    if (!hasTrashFolderName(entry.folder)) {
        return EPERM;
    }
    TrashFolder folder;
    if (const int error = openOwnTrashFolder(entry.folder, folder)) {
        return error;
    }
    if (isTaken(folder.files.get(), entry.name)) {
        return EEXIST;
    }
    const std::string recordName = recordNameOf(entry.name);
    std::string record;
    if (const int error = readRecordAt(folder.info.get(), recordName, record)) {
        return error;
    }
    const std::optional<std::string> original =
        originalPathOf(recordedPathValue(record), topOfTrash(folder.path));
    if (original != originalPath) {
        return ESTALE;
    }
    return ::unlinkat(folder.info.get(), recordName.c_str(), 0) == 0 ? 0 : errno;
}

std::optional<std::string> homeTrashFolder() {
    const auto dataPath = dataHomePath();
    return dataPath ? std::optional<std::string>(joined(*dataPath, "Trash")) : std::nullopt;
}

} // namespace platform
