// SPDX-License-Identifier: GPL-3.0-or-later
// An LD_PRELOAD shim that makes one chosen file system call fail, so that a test can see what a
// program does when the disk refuses it at exactly that point. Controlled by the environment:
//
//   DUSTRA_FAULT_CALL   the call: write, fsync, fdatasync, openat, openat2, renameat2, renameat,
//                       unlinkat, linkat or mkdirat. Each stands for its system call, whichever
//                       libc function makes it: openat also counts open, open64 and openat64;
//                       renameat counts rename; unlinkat unlink and rmdir; mkdirat mkdir;
//                       openat2 is only reached through syscall(SYS_openat2, ...).
//   DUSTRA_FAULT_NTH    the matching call to fail, from 1; 0 or unset fails none (only counts)
//   DUSTRA_FAULT_ERRNO  the errno it fails with: ENOSPC, EIO, EACCES, EROFS, EPERM, EDQUOT,
//                       ENOMEM, EEXIST, ENOENT or a number (default EIO)
//   DUSTRA_FAULT_MATCH  only calls whose path holds this substring count. An fd is matched by
//                       its /proc/self/fd link's target, a name inside a folder fd by the
//                       folder's target joined with the name; a call with two names (renames,
//                       links) matches when either does.
//   DUSTRA_FAULT_PERSIST  when 1, every matching call from the n-th on fails (a disk that
//                       stays full), not only the n-th
//   DUSTRA_FAULT_COUNT  a file that gets, at exit, the number of matching calls seen on its
//                       first line and, when a call was failed, "injected PATH" on the second
//
// Only C library functions are used inside the wrappers, none of them wrapped, so a wrapper
// never re-enters itself; the next definition of each function comes from dlsym(RTLD_NEXT),
// which under AddressSanitizer is its interceptor.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#define SHIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

enum class Call {
    None,
    Write,
    Fsync,
    Fdatasync,
    Openat,
    Openat2,
    Renameat2,
    Renameat,
    Unlinkat,
    Linkat,
    Mkdirat
};

struct NamedCall {
    const char* name;
    Call call;
};

constexpr NamedCall kCalls[] = {
    {"write", Call::Write},       {"fsync", Call::Fsync},       {"fdatasync", Call::Fdatasync},
    {"openat", Call::Openat},     {"openat2", Call::Openat2},   {"renameat2", Call::Renameat2},
    {"renameat", Call::Renameat}, {"unlinkat", Call::Unlinkat}, {"linkat", Call::Linkat},
    {"mkdirat", Call::Mkdirat},
};

struct NamedErrno {
    const char* name;
    int value;
};

constexpr NamedErrno kErrnos[] = {
    {"ENOSPC", ENOSPC}, {"EIO", EIO},       {"EACCES", EACCES},
    {"EROFS", EROFS},   {"EPERM", EPERM},   {"EDQUOT", EDQUOT},
    {"ENOMEM", ENOMEM}, {"EEXIST", EEXIST}, {"ENOENT", ENOENT},
};

// Room for a folder's path joined with a name, and for two of them in a report.
constexpr std::size_t kPathRoom = PATH_MAX + NAME_MAX + 2;
constexpr std::size_t kReportRoom = 2 * kPathRoom + 8;

struct Config {
    Call call = Call::None;
    unsigned long nth = 0;
    int error = EIO;
    bool persist = false;
    const char* match = nullptr; // null: every call counts
    const char* countFile = nullptr;
};

Config config;
pthread_once_t configOnce = PTHREAD_ONCE_INIT;
std::atomic<unsigned long> seen{0};
std::atomic<bool> injected{false};
std::atomic<bool> exiting{false};
char injectedPath[kReportRoom];

Call callNamed(const char* name) {
    for (const NamedCall& entry : kCalls) {
        if (std::strcmp(entry.name, name) == 0) {
            return entry.call;
        }
    }
    return Call::None;
}

int errnoNamed(const char* text) {
    for (const NamedErrno& entry : kErrnos) {
        if (std::strcmp(entry.name, text) == 0) {
            return entry.value;
        }
    }
    const int number = std::atoi(text);
    return number > 0 ? number : EIO;
}

void readConfig() {
    if (const char* call = std::getenv("DUSTRA_FAULT_CALL")) {
        config.call = callNamed(call);
    }
    if (const char* nth = std::getenv("DUSTRA_FAULT_NTH")) {
        config.nth = std::strtoul(nth, nullptr, 10);
    }
    if (const char* error = std::getenv("DUSTRA_FAULT_ERRNO")) {
        config.error = errnoNamed(error);
    }
    if (const char* persist = std::getenv("DUSTRA_FAULT_PERSIST")) {
        config.persist = std::strcmp(persist, "1") == 0;
    }
    const char* match = std::getenv("DUSTRA_FAULT_MATCH");
    config.match = match != nullptr && match[0] != '\0' ? match : nullptr;
    config.countFile = std::getenv("DUSTRA_FAULT_COUNT");
}

const Config& settings() {
    pthread_once(&configOnce, readConfig);
    return config;
}

// The next definition of a function: libc's, or a sanitizer's interceptor of it.
template <typename Function> Function next(std::atomic<void*>& cache, const char* name) {
    void* found = cache.load(std::memory_order_acquire);
    if (found == nullptr) {
        found = dlsym(RTLD_NEXT, name);
        cache.store(found, std::memory_order_release);
    }
    return reinterpret_cast<Function>(found);
}

// What an fd stands for: its /proc link's target, or the working folder for AT_FDCWD.
bool targetOf(int fd, char* out, std::size_t room) {
    if (fd == AT_FDCWD) {
        return getcwd(out, room) != nullptr;
    }
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, out, room - 1);
    if (length < 0) {
        return false;
    }
    out[length] = '\0';
    return true;
}

// The path of name inside the folder fd (name itself when absolute).
void pathAt(int fd, const char* name, char* out, std::size_t room) {
    if (name != nullptr && name[0] == '/') {
        std::snprintf(out, room, "%s", name);
        return;
    }
    char folder[PATH_MAX];
    if (!targetOf(fd, folder, sizeof folder)) {
        std::snprintf(folder, sizeof folder, "(fd %d)", fd);
    }
    if (name == nullptr || name[0] == '\0') {
        std::snprintf(out, room, "%s", folder);
        return;
    }
    std::snprintf(out, room, "%s/%s", folder, name);
}

bool matches(const char* path) {
    const char* match = settings().match;
    return match == nullptr || (path != nullptr && std::strstr(path, match) != nullptr);
}

// The paths a call names: one, or two for a rename or a link.
struct Paths {
    char first[kPathRoom];
    char second[kPathRoom];
};

// Whether the call is the one to count. Only then are its paths computed, so that every other
// call passes at the price of one comparison.
bool chosen(Call call) {
    return !exiting.load(std::memory_order_relaxed) && settings().call == call;
}

// Counts the chosen call when its paths match; true when it is to fail.
bool countAndDecide(const Paths& paths, bool hasSecond) {
    if (!matches(paths.first) && !(hasSecond && matches(paths.second))) {
        return false;
    }
    const unsigned long number = seen.fetch_add(1) + 1;
    const Config& c = settings();
    if (c.nth == 0 || number < c.nth || (number > c.nth && !c.persist)) {
        return false;
    }
    bool expected = false;
    if (injected.compare_exchange_strong(expected, true)) {
        if (hasSecond) {
            std::snprintf(injectedPath, sizeof injectedPath, "%s -> %s", paths.first, paths.second);
        } else {
            std::snprintf(injectedPath, sizeof injectedPath, "%s", paths.first);
        }
    }
    return true;
}

bool failsFd(Call call, int fd) {
    if (!chosen(call)) {
        return false;
    }
    Paths paths{};
    if (!targetOf(fd, paths.first, sizeof paths.first)) {
        std::snprintf(paths.first, sizeof paths.first, "(fd %d)", fd);
    }
    return countAndDecide(paths, false);
}

bool failsAt(Call call, int fd, const char* name) {
    if (!chosen(call)) {
        return false;
    }
    Paths paths{};
    pathAt(fd, name, paths.first, sizeof paths.first);
    return countAndDecide(paths, false);
}

bool failsAtTwo(Call call, int fromFd, const char* from, int toFd, const char* to) {
    if (!chosen(call)) {
        return false;
    }
    Paths paths{};
    pathAt(fromFd, from, paths.first, sizeof paths.first);
    pathAt(toFd, to, paths.second, sizeof paths.second);
    return countAndDecide(paths, true);
}

int failed() {
    errno = settings().error;
    return -1;
}

// The mode argument of an open that creates (O_CREAT or O_TMPFILE).
bool takesMode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

std::atomic<void*> realWrite, realFsync, realFdatasync, realOpen, realOpen64, realOpenat,
    realOpenat64, realSyscall, realRenameat2, realRenameat, realRename, realUnlinkat, realUnlink,
    realRmdir, realLinkat, realMkdirat, realMkdir;

// Writes the count (and what was failed) to DUSTRA_FAULT_COUNT when the program ends.
__attribute__((destructor)) void writeCount() {
    exiting.store(true);
    const Config& c = settings();
    if (c.countFile == nullptr || c.countFile[0] == '\0') {
        return;
    }
    using OpenFn = int (*)(const char*, int, ...);
    using WriteFn = ssize_t (*)(int, const void*, size_t);
    const int fd =
        next<OpenFn>(realOpen, "open")(c.countFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    char text[kReportRoom + 64];
    const int length = injected.load() ? std::snprintf(text, sizeof text, "%lu\ninjected %s\n",
                                                       seen.load(), injectedPath)
                                       : std::snprintf(text, sizeof text, "%lu\n", seen.load());
    if (length > 0) {
        [[maybe_unused]] const ssize_t put = next<WriteFn>(realWrite, "write")(
            fd, text, std::min(static_cast<std::size_t>(length), sizeof text - 1));
    }
    close(fd);
}

} // namespace

SHIM_EXPORT ssize_t write(int fd, const void* buffer, size_t count) {
    if (failsFd(Call::Write, fd)) {
        return failed();
    }
    return next<ssize_t (*)(int, const void*, size_t)>(realWrite, "write")(fd, buffer, count);
}

SHIM_EXPORT int fsync(int fd) {
    if (failsFd(Call::Fsync, fd)) {
        return failed();
    }
    return next<int (*)(int)>(realFsync, "fsync")(fd);
}

SHIM_EXPORT int fdatasync(int fd) {
    if (failsFd(Call::Fdatasync, fd)) {
        return failed();
    }
    return next<int (*)(int)>(realFdatasync, "fdatasync")(fd);
}

namespace {

using OpenFn = int (*)(const char*, int, ...);
using OpenatFn = int (*)(int, const char*, int, ...);

int openThrough(std::atomic<void*>& cache, const char* name, const char* path, int flags,
                mode_t mode) {
    if (failsAt(Call::Openat, AT_FDCWD, path)) {
        return failed();
    }
    return next<OpenFn>(cache, name)(path, flags, mode);
}

int openatThrough(std::atomic<void*>& cache, const char* name, int dirfd, const char* path,
                  int flags, mode_t mode) {
    if (failsAt(Call::Openat, dirfd, path)) {
        return failed();
    }
    return next<OpenatFn>(cache, name)(dirfd, path, flags, mode);
}

mode_t modeOf(int flags, va_list arguments) {
    return takesMode(flags) ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

} // namespace

SHIM_EXPORT int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openThrough(realOpen, "open", path, flags, mode);
}

SHIM_EXPORT int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openThrough(realOpen64, "open64", path, flags, mode);
}

SHIM_EXPORT int openat(int dirfd, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openatThrough(realOpenat, "openat", dirfd, path, flags, mode);
}

SHIM_EXPORT int openat64(int dirfd, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openatThrough(realOpenat64, "openat64", dirfd, path, flags, mode);
}

// syscall is wrapped only for openat2, which glibc offers no function for; every other number
// passes straight on with its six argument registers.
SHIM_EXPORT long syscall(long number, ...) {
    va_list arguments;
    va_start(arguments, number);
    long a[6];
    for (long& argument : a) {
        argument = va_arg(arguments, long);
    }
    va_end(arguments);
    if (number == SYS_openat2 &&
        failsAt(Call::Openat2, static_cast<int>(a[0]), reinterpret_cast<const char*>(a[1]))) {
        return failed();
    }
    return next<long (*)(long, ...)>(realSyscall, "syscall")(number, a[0], a[1], a[2], a[3], a[4],
                                                             a[5]);
}

SHIM_EXPORT int renameat2(int fromFd, const char* from, int toFd, const char* to,
                          unsigned int flags) {
    if (failsAtTwo(Call::Renameat2, fromFd, from, toFd, to)) {
        return failed();
    }
    return next<int (*)(int, const char*, int, const char*, unsigned int)>(
        realRenameat2, "renameat2")(fromFd, from, toFd, to, flags);
}

SHIM_EXPORT int renameat(int fromFd, const char* from, int toFd, const char* to) {
    if (failsAtTwo(Call::Renameat, fromFd, from, toFd, to)) {
        return failed();
    }
    return next<int (*)(int, const char*, int, const char*)>(realRenameat, "renameat")(fromFd, from,
                                                                                       toFd, to);
}

SHIM_EXPORT int rename(const char* from, const char* to) {
    if (failsAtTwo(Call::Renameat, AT_FDCWD, from, AT_FDCWD, to)) {
        return failed();
    }
    return next<int (*)(const char*, const char*)>(realRename, "rename")(from, to);
}

SHIM_EXPORT int unlinkat(int dirfd, const char* path, int flags) {
    if (failsAt(Call::Unlinkat, dirfd, path)) {
        return failed();
    }
    return next<int (*)(int, const char*, int)>(realUnlinkat, "unlinkat")(dirfd, path, flags);
}

SHIM_EXPORT int unlink(const char* path) {
    if (failsAt(Call::Unlinkat, AT_FDCWD, path)) {
        return failed();
    }
    return next<int (*)(const char*)>(realUnlink, "unlink")(path);
}

SHIM_EXPORT int rmdir(const char* path) {
    if (failsAt(Call::Unlinkat, AT_FDCWD, path)) {
        return failed();
    }
    return next<int (*)(const char*)>(realRmdir, "rmdir")(path);
}

SHIM_EXPORT int linkat(int fromFd, const char* from, int toFd, const char* to, int flags) {
    if (failsAtTwo(Call::Linkat, fromFd, from, toFd, to)) {
        return failed();
    }
    return next<int (*)(int, const char*, int, const char*, int)>(realLinkat, "linkat")(
        fromFd, from, toFd, to, flags);
}

SHIM_EXPORT int mkdirat(int dirfd, const char* path, mode_t mode) {
    if (failsAt(Call::Mkdirat, dirfd, path)) {
        return failed();
    }
    return next<int (*)(int, const char*, mode_t)>(realMkdirat, "mkdirat")(dirfd, path, mode);
}

SHIM_EXPORT int mkdir(const char* path, mode_t mode) {
    if (failsAt(Call::Mkdirat, AT_FDCWD, path)) {
        return failed();
    }
    return next<int (*)(const char*, mode_t)>(realMkdir, "mkdir")(path, mode);
}
