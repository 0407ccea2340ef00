#include "platform/Trash.h"

#include "platform/FileDescriptor.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// Every trash folder is opened this way: a link in its place is refused, never followed.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kStepFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
constexpr std::string_view kInfoSuffix = ".trashinfo";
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

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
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

// Opens a folder never through a link. The kernel reports a link there as "not a folder"; it is
// told apart as ELOOP, the error that says a link was refused.
int openFolderAt(int parentFd, const char* name) {
    const int fd = ::openat(parentFd, name, kFolderFlags);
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
    const std::string uid = std::to_string(::geteuid());
    if (openSharedTopTrash(topFd, uid, folder) == 0) {
        folder.path = joined(joined(topPath, ".Trash"), uid);
        return 0;
    }
    folder.files.reset();
    folder.info.reset();
    const std::string own = ".Trash-" + uid;
    folder.path = joined(topPath, own);
    return openTrashFolderAt(topFd, own.c_str(), true, folder);
}

// Opens the trash at the top of the item's own file system; recordedPath gets the item's path
// relative to that top.
int openTrashOnItsFileSystem(int parentFd, const struct stat& parent, const std::string& name,
                             const std::string& absolutePath, TrashFolder& folder,
                             std::string& recordedPath) {
    FileDescriptor top;
    int levels = 0;
    if (const int error = findTop(parentFd, parent, top, levels)) {
        return error;
    }
    const std::string parentPath = absolutePath.substr(0, absolutePath.size() - name.size());
    const std::optional<PlaceBelowTop> place =
        placeBelowTop(top.get(), levels, parentFd, parent, parentPath);
    if (!place) {
        // No path names the folder below its top, so no record could say where it was.
        return ENOENT;
    }
    std::string relative;
    for (const std::string& step : place->below) {
        relative += step + "/";
    }
    recordedPath = platform::percentEncoded(relative + name);
    return openTopTrash(top.get(), place->topPath, folder);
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

bool isTaken(int folderFd, const std::string& name) {
    struct stat status {};
    return ::fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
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

// Writes the record under a free name, then moves the item to that name in files/; a record
// whose item could not follow is removed.
int moveIntoTrash(const TrashFolder& folder, int parentFd, const std::string& name,
                  const std::string& record, std::string& entryName) {
    for (unsigned number = 1; number <= kMaxNameAttempts; ++number) {
        const std::string candidate = entryNameFor(name, number);
        if (isTaken(folder.files.get(), candidate)) {
            continue;
        }
        const std::string infoName = candidate + std::string(kInfoSuffix);
        const int written = writeInfoFile(folder.info.get(), infoName, record);
        if (written == EEXIST) {
            continue;
        }
        if (written != 0) {
            return written;
        }
        const int moved = renameWithoutReplacing(parentFd, name, folder.files.get(), candidate);
        if (moved == 0) {
            entryName = candidate;
            return 0;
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

} // namespace

int moveToTrash(int parentFd, const std::string& name, const std::string& absolutePath,
                TrashEntry* entry) {
    if (!isPlainName(name) || !isPathOf(absolutePath, name)) {
        return EINVAL;
    }
    struct stat item {};
    struct stat parent {};
    if (::fstatat(parentFd, name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0 ||
        ::fstat(parentFd, &parent) != 0) {
        return errno;
    }
    TrashFolder folder;
    std::string recordedPath;
    if (const int error =
            openTrashFor(parentFd, parent, item, name, absolutePath, folder, recordedPath)) {
        return error;
    }
    std::string entryName;
    if (const int error =
            moveIntoTrash(folder, parentFd, name, infoRecord(recordedPath), entryName)) {
        return error;
    }
    if (entry != nullptr) {
        *entry = TrashEntry{folder.path, entryName};
    }
    return 0;
}

} // namespace platform

namespace platform {

int restoreFromTrash(const TrashEntry& entry, int parentFd, const std::string& name) {
    if (!isPlainName(entry.name) || !isPlainName(name)) {
        return EINVAL;
    }
    const FileDescriptor folder(
        ::open(entry.folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.isOpen()) {
        return errno;
    }
    const FileDescriptor files(
        ::openat(folder.get(), "files", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const FileDescriptor info(
        ::openat(folder.get(), "info", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!files.isOpen() || !info.isOpen()) {
        return errno;
    }
    if (const int error = renameWithoutReplacing(files.get(), entry.name, parentFd, name)) {
        return error;
    }
    ::unlinkat(info.get(), (entry.name + std::string(kInfoSuffix)).c_str(), 0);
    return 0;
}

namespace {

// The Path= and DeletionDate= values of a record; empty when missing.
std::pair<std::string, std::string> recordValues(const std::string& record) {
    std::string path;
    std::string date;
    std::size_t start = 0;
    while (start < record.size()) {
        std::size_t end = record.find('\n', start);
        if (end == std::string::npos) {
            end = record.size();
        }
        const std::string_view line(record.data() + start, end - start);
        if (line.starts_with("Path=")) {
            path = line.substr(5);
        } else if (line.starts_with("DeletionDate=")) {
            date = line.substr(13);
        }
        start = end + 1;
    }
    return {path, date};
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

} // namespace

std::optional<std::string> homeTrashFolder() {
    const auto dataPath = dataHomePath();
    return dataPath ? std::optional<std::string>(joined(*dataPath, "Trash")) : std::nullopt;
}

std::vector<TrashEntry> trashEntriesFrom(const std::string& trashFolder,
                                         const std::string& originalPath) {
    std::vector<std::pair<std::string, TrashEntry>> found;
    const std::string infoPath = trashFolder + "/info";
    std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(infoPath.c_str()), ::closedir);
    if (!folder) {
        return {};
    }
    const std::string top = topOfTrash(trashFolder);
    while (const dirent* record = ::readdir(folder.get())) {
        const std::string file = record->d_name;
        if (file.size() <= kInfoSuffix.size() || !file.ends_with(kInfoSuffix)) {
            continue;
        }
        constexpr std::size_t kMaxRecordBytes = 64 * 1024; // a record is three short lines
        std::string text;
        if (readRegularFile(infoPath + "/" + file, text, kMaxRecordBytes) != 0) {
            continue;
        }
        const auto [encoded, date] = recordValues(text);
        const auto decoded = percentDecoded(encoded);
        if (!decoded) {
            continue;
        }
        const std::string original =
            decoded->starts_with('/') ? *decoded : (top == "/" ? "" : top) + "/" + *decoded;
        if (original == originalPath) {
            found.push_back(
                {date, {trashFolder, file.substr(0, file.size() - kInfoSuffix.size())}});
        }
    }
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<TrashEntry> entries;
    for (auto& [date, entry] : found) {
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace platform
