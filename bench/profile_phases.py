#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Splits a perf profile of dustra-cli's SW run into its phases.

  profile_phases.py PERF_DATA [WALL_SECONDS]

PERF_DATA comes from `perf record -e cpu-clock --call-graph dwarf -- dustra-cli ... run SW`.
Each sample is given to the phase whose function is on its stack, in this order: listing
(GetFileLST), sort (bSortItem, bReMakeLST), printing (standard output under deleteFile, the dry
run's lines, or taskDone, the result row), deletion check (the rest of DeleteTargetFiles),
comparison (FindDuplicateRows), start-up (the dynamic loader) and other.
For each phase it prints CPU seconds, the share of all samples, the share spent in the kernel,
the functions of ours (dustra-cli, libVimoModule.so) that the samples were in, innermost, and
the system calls that took its kernel time.
"""

import collections
import subprocess
import sys

STDIO = ("printLine", "nativeText", "fflush", "vfprintf", "_IO_", "__printf", "new_do_write")


def has(names, *markers):
    return any(marker in name for name in names for marker in markers)


# In the order in which they are tried: the first that matches a sample's stack takes it.
PHASES = [
    ("listing", lambda names: has(names, "GetFileLST")),
    ("sort", lambda names: has(names, "bSortItem", "bReMakeLST")),
    ("printing", lambda names: has(names, "deleteFile", "taskDone") and has(names, *STDIO)),
    ("deletion check", lambda names: has(names, "DeleteTargetFiles")),
    ("comparison", lambda names: has(names, "FindDuplicateRows")),
    ("start-up", lambda names: has(names, "_dl_start", "dl_main", "_dl_init", "dlopen",
                                   "_dl_open", "_dl_catch_error")),
]
REPORT_ORDER = ["start-up", "listing", "sort", "comparison", "deletion check", "printing",
                "other"]
OURS = ("dustra-cli", "libVimoModule.so")
TOP = 4


def samples(data):
    command = ["perf", "script", "-i", data, "-F", "tid,period,ip,sym,dso", "--no-inline"]
    text = subprocess.run(command, check=True, capture_output=True, text=True,
                          errors="replace").stdout
    for block in text.split("\n\n"):
        lines = [line for line in block.split("\n") if line.strip()]
        if not lines:
            continue
        head = lines[0].split()
        try:
            period = int(head[-1])
        except (ValueError, IndexError):
            continue
        frames = []
        for line in lines[1:]:
            parts = line.strip().split(None, 1)
            if len(parts) < 2:
                continue
            ip, rest = parts
            symbol, _, dso = rest.rpartition(" (")
            frames.append((ip, symbol or rest, dso.rstrip(")")))
        yield period, frames


def phase_of(frames):
    names = [symbol for _, symbol, _ in frames]
    for phase, matches in PHASES:
        if matches(names):
            return phase
    return "other"


def short(symbol):
    symbol = symbol.split("+0x")[0].replace("(anonymous namespace)::", "")
    for cut in ("(", "<", "[abi"):
        if cut in symbol:
            symbol = symbol[: symbol.index(cut)]
    return symbol or "?"


def system_call(frames):
    """The kernel's handler of the system call a sample was in, or None outside the kernel."""
    for i, (_, symbol, _) in enumerate(frames):
        if short(symbol) in ("do_syscall_64", "entry_SYSCALL_64_after_hwframe"):
            j = i - 1
            while j > 0 and short(frames[j][1]) in ("x64_sys_call", "?"):
                j -= 1
            name = short(frames[j][1]) if j >= 0 else "?"
            if name == "?":
                name = "(unresolved)"
            for prefix in ("__x64_sys_", "__do_sys_", "__se_sys_"):
                name = name.replace(prefix, "")
            return name
    return None


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    wall = float(argv[2]) if len(argv) > 2 else None
    total = collections.Counter()
    kernel = collections.Counter()
    where = collections.defaultdict(collections.Counter)
    calls = collections.defaultdict(collections.Counter)
    for period, frames in samples(argv[1]):
        if not frames:
            continue
        phase = phase_of(frames)
        total[phase] += period
        if frames[0][0].startswith("ffffffff"):
            kernel[phase] += period
        ours = next((short(s) for _, s, dso in frames if dso.endswith(OURS)), "(outside our code)")
        where[phase][ours] += period
        call = system_call(frames)
        if call:
            calls[phase][call] += period
    all_ns = sum(total.values()) or 1
    print("%-15s %8s %6s %7s  %s" % ("phase", "cpu s", "share", "kernel", "in our functions"))
    for phase in REPORT_ORDER:
        ns = total.get(phase, 0)
        if not ns:
            continue
        parts = ", ".join("%s %.0f%%" % (name, 100.0 * n / ns)
                          for name, n in where[phase].most_common(TOP))
        print("%-15s %8.2f %5.1f%% %6.0f%%  %s" % (phase, ns / 1e9, 100.0 * ns / all_ns,
                                                  100.0 * kernel[phase] / ns, parts))
        if calls[phase]:
            print("%-15s %s" % ("", "system calls: " + ", ".join(
                "%s %.2f s" % (name, n / 1e9) for name, n in calls[phase].most_common(TOP + 1))))
    line = "total cpu %.2f s" % (all_ns / 1e9)
    if wall:
        line += " in %.2f s of wall time" % wall
    print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
