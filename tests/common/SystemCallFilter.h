// Seccomp filters that make a child process behave as on another system: a file system without
// nameless files, or a kernel without the newer system calls. Only for a child process: a filter
// stays until the process ends.
#pragma once

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <iterator>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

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

} // namespace testing_support
