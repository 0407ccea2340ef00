#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs a program and writes what it cost: wall time, CPU time, peak memory and bytes read.

  io_count.py [--drop-caches] -o RESULT -- PROGRAM [ARGUMENT ...]

Runs PROGRAM with this process's standard input, output, error and folder, waits for it and
appends one line to RESULT:

  WALL_S PEAK_KB USER_S SYS_S RCHAR READ_BYTES EXIT

RCHAR and READ_BYTES are the growth of this process's /proc/self/io over the run: the kernel
adds a child's counters (and those of its own reaped children) to its parent's when the parent
reaps it, so the growth is what the program read: RCHAR all bytes returned by read calls, from
the page cache or not, READ_BYTES the bytes the storage layer fetched for it (read-ahead
included). The wall time runs from just before the program is started to just after it is
reaped; Python's own start is not in it.

The peak memory and CPU times come from /usr/bin/time, which runs the program: a child started
straight from this process would count this interpreter's resident memory (some 14 MB) as its
own peak, since the kernel takes the peak of the memory image a process had before exec. The
few kilobytes /usr/bin/time reads itself are in RCHAR. Without /usr/bin/time they come from
wait4, with that floor.

--drop-caches first writes back dirty pages and empties the page cache, dentries and inodes
(sync; echo 3 > /proc/sys/vm/drop_caches), so that the program starts cold; it fails when that
file cannot be written. Exits with the program's exit status (128 + N for a signal N).
"""

import argparse
import os
import sys
import time

DROP_CACHES = "/proc/sys/vm/drop_caches"
TIME = "/usr/bin/time"


def read_io():
    counters = {}
    with open("/proc/self/io", "rb") as stream:
        for line in stream.read().decode().splitlines():
            name, _, value = line.partition(":")
            counters[name.strip()] = int(value)
    return counters


def drop_caches():
    os.sync()
    with open(DROP_CACHES, "w") as stream:
        stream.write("3\n")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--drop-caches", action="store_true")
    parser.add_argument("-o", "--output", required=True)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args(argv[1:])
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no program given")
    if args.drop_caches:
        try:
            drop_caches()
        except OSError as error:
            sys.stderr.write("io_count.py: cannot drop the caches: %s\n" % error)
            return 125
    timed = None
    if os.access(TIME, os.X_OK):
        timed = args.output + ".time"
        command = [TIME, "-q", "-f", "%M %U %S", "-o", timed] + command
    before = read_io()
    start = time.perf_counter()
    try:
        pid = os.posix_spawnp(command[0], command, os.environ)
    except OSError as error:
        sys.stderr.write("io_count.py: cannot run %s: %s\n" % (command[0], error))
        return 127
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    after = read_io()
    code = os.waitstatus_to_exitcode(status)
    code = 128 - code if code < 0 else code
    peak, user, system = usage.ru_maxrss, usage.ru_utime, usage.ru_stime
    if timed:
        try:
            with open(timed) as stream:
                # The last line: a program killed by a signal puts a line before it.
                peak, user, system = stream.read().split("\n")[-2].split()
            os.unlink(timed)
        except (OSError, IndexError, ValueError) as error:
            sys.stderr.write("io_count.py: no figures from %s: %s\n" % (TIME, error))
    with open(args.output, "a") as out:
        out.write("%.3f %d %.3f %.3f %d %d %d\n" % (
            wall, int(peak), float(user), float(system),
            after["rchar"] - before["rchar"], after["read_bytes"] - before["read_bytes"], code))
    return code


if __name__ == "__main__":
    sys.exit(main(sys.argv))
