// SPDX-License-Identifier: GPL-3.0-or-later
// Seccomp filters that make a child process behave as on another system: a file system without
// nameless files, a kernel without the newer system calls, or a disk on which one chosen folder
// or file fails. Only for a child process: a filter stays until the process ends.
#pragma once

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <initializer_list>
#include <iterator>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef __NR_openat2
#define __NR_openat2 437
#endif

namespace testing_support {

inline bool installFilter(sock_filter* program, unsigned short length) {
    const sock_fprog filter{length, program};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// Makes open(O_TMPFILE) fail with EOPNOTSUPP, the way it fails on a file system without
// nameless files, so that saves and moves stage under a name.
inline bool refuseAnonymousFiles() {
    constexpr unsigned kTmpfileBits = O_TMPFILE & ~O_DIRECTORY;
    // The low half of the third argument of openat, the flags.
    constexpr unsigned kFlagsOffset = offsetof(seccomp_data, args) + 2 * sizeof(__u64) +
                                      (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 0 : 4);
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kFlagsOffset),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kTmpfileBits, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    return installFilter(program, static_cast<unsigned short>(std::size(program)));
}

// Makes the system calls of newer kernels (openat2, and the *xattrat calls of Linux 6.13) fail
// with ENOSYS, as an older kernel would.
inline bool actLikeAnOlderKernel() {
    constexpr unsigned kNewerCalls[] = {437 /* openat2 */, 463, 464, 466 /* *xattrat */};
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kNewerCalls[0], 4, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kNewerCalls[1], 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kNewerCalls[2], 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kNewerCalls[3], 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
    };
    return installFilter(program, static_cast<unsigned short>(std::size(program)));
}

// Decides one system call the referee below was handed: 0 lets it run as asked, an errno fails
// it with that errno without running it. It may act first (remove the folder about to be
// opened, say), which is then what the call meets.
using SystemCallDecision = std::function<int(const seccomp_data& call)>;

// Hands every call of the numbers given, made by the calling thread or a thread it starts later,
// to a thread of its own that asks decide about each, so that a test can make one folder fail
// to open or read, or one file fail to read, which permissions cannot do for root. The calling
// thread must be the process's only one (as in a child just forked); the filter and the thread
// stay until the process ends.
inline bool refereeSystemCalls(std::initializer_list<unsigned> calls, SystemCallDecision decide) {
    std::vector<sock_filter> program{
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
    auto left = static_cast<unsigned char>(calls.size());
    for (const unsigned call : calls) {
        // Past the other comparisons and the ALLOW, onto USER_NOTIF.
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call, left--, 0));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF));
    // The referee is started before the filter is installed, so that its own calls are not
    // filtered; it learns the listener once there is one.
    std::promise<int> listener;
    std::thread([decide = std::move(decide), found = listener.get_future()]() mutable {
        const int fd = found.get();
        if (fd < 0) {
            return;
        }
        // Without its referee every refereed call would wait for ever: the process ends instead.
        const auto giveUp = [] { ::_exit(4); };
        seccomp_notif_sizes sizes{};
        if (::syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0) {
            giveUp();
        }
        // Words, so that no padding stays unzeroed: the kernel wants a request of zeros.
        const auto words = [](std::size_t bytes) { return bytes / sizeof(std::uint64_t) + 1; };
        std::vector<std::uint64_t> request(
            words(std::max<std::size_t>(sizes.seccomp_notif, sizeof(seccomp_notif))));
        std::vector<std::uint64_t> response(
            words(std::max<std::size_t>(sizes.seccomp_notif_resp, sizeof(seccomp_notif_resp))));
        auto* call = reinterpret_cast<seccomp_notif*>(request.data());
        auto* answer = reinterpret_cast<seccomp_notif_resp*>(response.data());
        for (;;) {
            std::fill(request.begin(), request.end(), 0);
            if (::ioctl(fd, SECCOMP_IOCTL_NOTIF_RECV, call) != 0) {
                if (errno == EINTR || errno == ENOENT) {
                    continue;
                }
                giveUp();
            }
            std::fill(response.begin(), response.end(), 0);
            answer->id = call->id;
            const int error = decide(call->data);
            if (error == 0) {
                answer->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
            } else {
                answer->error = -error;
            }
            ::ioctl(fd, SECCOMP_IOCTL_NOTIF_SEND, answer); // ENOENT: the caller was interrupted
        }
    }).detach();
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    const int fd = ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
                       ? static_cast<int>(::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
                                                    SECCOMP_FILTER_FLAG_NEW_LISTENER, &filter))
                       : -1;
    listener.set_value(fd);
    return fd >= 0;
}

// What descriptor fd of the referee's process names (its link in /proc); empty when not open.
inline std::string descriptorPath(long long fd) {
    char target[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

// The descriptor argument of a call such as getdents64 or pread64, as the path it names.
inline std::string descriptorPath(const seccomp_data& call) {
    return descriptorPath(static_cast<long long>(call.args[0]));
}

// The path an open, openat or openat2 call names, joined to the folder it is relative to (the
// working folder for a relative open); "." stands for that folder itself. The calling thread
// is of this process and waits in the call, so its argument is read in place.
inline std::string openedPath(const seccomp_data& call) {
#ifdef __NR_open
    const bool plainOpen = call.nr == __NR_open;
#else
    const bool plainOpen = false;
#endif
    const char* named = reinterpret_cast<const char*>(call.args[plainOpen ? 0 : 1]);
    const std::string path = named != nullptr ? named : "";
    if (path.starts_with('/')) {
        return path;
    }
    const auto relativeTo = static_cast<int>(call.args[0]);
    std::string folder;
    if (plainOpen || relativeTo == AT_FDCWD) {
        char working[PATH_MAX];
        folder = ::getcwd(working, sizeof working) != nullptr ? working : "";
    } else {
        folder = descriptorPath(relativeTo);
    }
    return path == "." ? folder : folder + "/" + path;
}

// One fault for the referee: the nth call (1 for the first, 0 for every one) of number call on
// path fails with error; with error 0 it runs, after before was done (say, removing path). path
// is canonical: the item an open names, or the item a descriptor argument names.
struct SystemCallFault {
    unsigned call;
    std::string path;
    int nth = 0;
    int error = 0;
    std::function<void()> before = {};
};

// A decision that applies faults, each counting only its own calls; every other call runs.
inline SystemCallDecision applying(std::vector<SystemCallFault> faults) {
    std::vector<int> seen(faults.size(), 0);
    return [faults = std::move(faults), seen](const seccomp_data& call) mutable {
        const bool opens = call.nr == __NR_openat || call.nr == __NR_openat2
#ifdef __NR_open
                           || call.nr == __NR_open
#endif
            ;
        const std::string path = opens ? openedPath(call) : descriptorPath(call);
        for (std::size_t i = 0; i < faults.size(); ++i) {
            SystemCallFault& fault = faults[i];
            if (static_cast<unsigned>(call.nr) != fault.call || path != fault.path) {
                continue;
            }
            if (++seen[i] != fault.nth && fault.nth != 0) {
                continue;
            }
            if (fault.before) {
                fault.before();
            }
            return fault.error;
        }
        return 0;
    };
}

// Runs body in a child process whose calls of the numbers given are refereed by decide, and
// returns the text body returns there; when the referee cannot be installed or the child does
// not end normally, a text that says so instead.
inline std::string runRefereed(std::initializer_list<unsigned> calls, SystemCallDecision decide,
                               const std::function<std::string()>& body) {
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) {
        return "no pipe";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        const std::string seen = refereeSystemCalls(calls, std::move(decide))
                                     ? body()
                                     : "no referee: " + std::string(std::strerror(errno));
        for (std::size_t done = 0; done < seen.size();) {
            const ssize_t wrote = ::write(channel[1], seen.data() + done, seen.size() - done);
            if (wrote <= 0) {
                ::_exit(2);
            }
            done += static_cast<std::size_t>(wrote);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string seen;
    char buffer[4096];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno != EINTR) {
            break;
        }
        seen.append(buffer, static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    }
    ::close(channel[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        seen += " [the child did not end normally]";
    }
    return seen;
}

} // namespace testing_support
