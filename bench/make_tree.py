#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Builds the synthetic trees the listing benchmark runs on.

  make_tree.py flat DIR COUNT           COUNT files directly in DIR
  make_tree.py tree DIR FANOUT FILES    FANOUT^3 leaf folders (three levels) of FILES files

Files are sparse: each gets its size with ftruncate and a modification time spread over three
years, so the tree costs inodes but almost no blocks. Names carry a handful of extensions (and
some none) so that the type column varies. Leaf folders are filled by a pool of processes; the
work is one open/ftruncate/futimens/close per file, no process per file.
"""

import multiprocessing
import os
import random
import sys

EXTENSIONS = [".txt", ".log", ".dat", ".jpg", ".tmp", ".bak", ""]
# 2022-01-01 00:00:00 UTC and three years after it.
TIME_BASE = 1640995200
TIME_SPAN = 3 * 365 * 24 * 3600
MAX_SIZE = 64 * 1024


def fill_folder(job):
    folder, count, seed, name_format = job
    rng = random.Random(seed)
    os.makedirs(folder, exist_ok=True)
    dir_fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    flags = os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_CLOEXEC
    try:
        for i in range(count):
            name = name_format % i + EXTENSIONS[rng.randrange(len(EXTENSIONS))]
            # A tenth of the files are empty; the rest spread over 1 byte .. 64 KB.
            size = 0 if rng.random() < 0.1 else rng.randint(1, MAX_SIZE)
            seconds = TIME_BASE + rng.randrange(TIME_SPAN)
            fd = os.open(name, flags, 0o644, dir_fd=dir_fd)
            try:
                if size:
                    os.ftruncate(fd, size)
                os.utime(fd, ns=(seconds * 10**9, seconds * 10**9))
            finally:
                os.close(fd)
    finally:
        os.close(dir_fd)
    return count


def main(argv):
    if len(argv) < 4 or argv[1] not in ("flat", "tree"):
        sys.stderr.write(__doc__)
        return 2
    kind, root = argv[1], argv[2]
    if kind == "flat":
        jobs = [(root, int(argv[3]), 1, "file_%06d")]
    else:
        fanout, files = int(argv[3]), int(argv[4])
        jobs = []
        for a in range(fanout):
            for b in range(fanout):
                for c in range(fanout):
                    folder = os.path.join(root, "a%02d" % a, "b%02d" % b, "c%02d" % c)
                    seed = (a * fanout + b) * fanout + c + 1000
                    jobs.append((folder, files, seed, "f%06d"))
    os.makedirs(root, exist_ok=True)
    workers = max(1, min(len(jobs), os.cpu_count() or 1))
    total = 0
    if workers == 1:
        for job in jobs:
            total += fill_folder(job)
    else:
        with multiprocessing.Pool(workers) as pool:
            for count in pool.imap_unordered(fill_folder, jobs, chunksize=4):
                total += count
    print(total)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
