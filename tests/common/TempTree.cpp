// SPDX-License-Identifier: GPL-3.0-or-later
#include "TempTree.h"

#include "platform/Text.h"

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace testing_support {
namespace {

// Every set-up step that fails ends the test by exception, so no test goes on with a tree that
// lacks something it asked for.
void check(bool ok, const std::string& what) {
    if (!ok) {
        throw std::runtime_error("test tree: " + what);
    }
}

// Creates each folder that a "/" follows; the part behind the last "/" is left to the caller. For
// "/tmp/t/a/b.txt" that is /tmp, /tmp/t and /tmp/t/a. Results are ignored, since mkdir also fails
// for folders that already exist.
void makeParents(const std::string& path) {
    for (std::size_t cut = path.find('/', 1); cut != std::string::npos;
         cut = path.find('/', cut + 1)) {
        mkdir(path.substr(0, cut).c_str(), 0755);
    }
}

// Sets one of the two times. UTIME_OMIT in the other entry leaves that time as it is and makes its
// tv_sec irrelevant. A link gets the time itself, not its target.
void setTimes(const std::string& path, std::time_t seconds, bool access) {
    struct timespec times[2];
    times[0].tv_nsec = access ? 0 : UTIME_OMIT;
    times[0].tv_sec = seconds;
    times[1].tv_nsec = access ? UTIME_OMIT : 0;
    times[1].tv_sec = seconds;
    check(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0, "times of " + path);
}

// Makes every folder below path searchable and writable again, so it can be removed.
void unlock(const std::string& path) {
    // The chmod comes first because a user other than root cannot empty a folder whose write or
    // search bit a test has cleared.
    const std::string command = "chmod -R u+rwx '" + path + "' 2>/dev/null; rm -rf '" + path + "'";
    [[maybe_unused]] const int ignored = std::system(command.c_str());
}

} // namespace

TempTree::TempTree() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/dustra-test-XXXXXX";
    check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    // mkdtemp has replaced the X's in pattern by now, so this is the name actually created.
    root_ = pattern;
    // Readable by everyone, so that a test may drop its privileges and still reach it.
    chmod(root_.c_str(), 0755);
}

TempTree::~TempTree() { unlock(root_); }

std::string TempTree::native(std::string_view relative) const {
    return relative.empty() ? root_ : root_ + "/" + std::string(relative);
}

std::u16string TempTree::path(std::string_view relative) const {
    return platform::fromNativeName(native(relative));
}

void TempTree::file(std::string_view relative, std::string_view content) {
    const std::string target = native(relative);
    makeParents(target);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    check(out.good(), "write " + target);
}

void TempTree::sizedFile(std::string_view relative, std::uint64_t size) {
    file(relative);
    // file() has just created it empty, as truncate needs an existing file.
    check(truncate(native(relative).c_str(), static_cast<off_t>(size)) == 0, "truncate");
}

void TempTree::folder(std::string_view relative) {
    // The added "/" makes makeParents create the last part too: "a/b/" gives a and a/b.
    const std::string target = native(relative) + "/";
    makeParents(target);
}

void TempTree::link(std::string_view relative, std::string_view target) {
    const std::string at = native(relative);
    makeParents(at);
    check(symlink(std::string(target).c_str(), at.c_str()) == 0, "symlink " + at);
}

void TempTree::setModified(std::string_view relative, std::time_t seconds) {
    setTimes(native(relative), seconds, false);
}

void TempTree::setAccessed(std::string_view relative, std::time_t seconds) {
    setTimes(native(relative), seconds, true);
}

void TempTree::setMode(std::string_view relative, unsigned mode) {
    check(chmod(native(relative).c_str(), mode) == 0, "chmod");
}

void TempTree::setDosFlags(std::string_view relative, std::uint32_t flags) {
    char value[16];
    const int length = std::snprintf(value, sizeof value, "0x%x", flags);
    // Stores the text without its terminating NUL: flags 1 become the three bytes "0x1".
    check(lsetxattr(native(relative).c_str(), "user.DOSATTRIB", value,
                    static_cast<std::size_t>(length), 0) == 0,
          "setxattr");
}

std::string TempTree::read(std::string_view relative) const {
    std::ifstream in(native(relative), std::ios::binary);
    std::ostringstream content;
    // A file that cannot be opened reads as empty text, so a test that must tell the two apart
    // also asks exists().
    content << in.rdbuf();
    return content.str();
}

bool TempTree::exists(std::string_view relative) const {
    struct stat st {};
    // lstat counts a link whose target is missing as existing.
    return lstat(native(relative).c_str(), &st) == 0;
}

bool runWithoutPrivileges(const std::function<bool()>& check) {
    if (geteuid() != 0) {
        return check();
    }
    const pid_t child = fork();
    if (child == 0) {
        const uid_t nobody = 65534;
        // The groups and the group id go first: once the user id is given up, the process may no
        // longer change them.
        if (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0 ||
            setresuid(nobody, nobody, nobody) != 0) {
            _exit(3);
        }
        // Leaves without running destructors, which would remove the parent's tree. Only this exit
        // code gets back; changes check made in memory stay in the child.
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    DIR* dir = opendir(folder.c_str());
    while (dir != nullptr) {
        const dirent* entry = readdir(dir);
        if (entry == nullptr) {
            closedir(dir);
            break;
        }
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.insert(name);
        }
    }
    return names;
}

} // namespace testing_support
