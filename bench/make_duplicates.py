#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Builds the synthetic tree the duplicate benchmark runs on.

  make_duplicates.py [--files N] [--seed S] [--plan] TREE GROUPS

Writes about N files (default 210,000) into nested folders under TREE and the duplicate groups
the tree holds into GROUPS (outside the tree): one path a line, groups separated by a blank
line, as jdupes prints them. With --plan nothing is written; only the figures are printed.
The last line printed is a summary: files, bytes, groups and redundant copies.

What the tree holds, all from seed S so that the same arguments give the same tree:
  - unique small files, most of them under 48 KB (log-uniform sizes), a few up to 1 MB;
  - exact copies of them in other folders (about a fifth of all files are redundant copies,
    most groups of two, some of many), half of them under the original's name;
  - groups of many files of one size whose contents differ only in their last 1 to 8 bytes,
    some of those tails repeated (so that some of them are duplicates after all);
  - a few large files up to 50 MB: unique ones, groups of equal ones, and one group of equal
    size that differs only at the end;
  - a few hundred empty files (no tool here counts them as duplicates to delete).
No hidden files, no links. Contents are bytes of a seeded pseudo-random pool read at offsets
that depend on the content, each opened by 16 bytes that name the content, so two files are
equal exactly when the plan says so.
"""

import argparse
import math
import multiprocessing
import os
import random
import struct
import sys

KB = 1024
MB = 1024 * KB
POOL_SIZE = 96 * MB
HEADER = 16
MIN_SIZE = 24  # every non-empty file holds its whole header and some pool bytes
EXTENSIONS = [".txt", ".log", ".dat", ".jpg", ".png", ".pdf", ".bak", ".mp3", ""]
TIME_BASE = 1640995200  # 2022-01-01 00:00:00 UTC
TIME_SPAN = 3 * 365 * 24 * 3600

POOL = b""


def copies_of_one(rng):
    """How many redundant copies one original gets: mostly one, sometimes many."""
    roll = rng.random()
    return 1 if roll < 0.75 else 2 if roll < 0.9 else rng.randint(3, 5) if roll < 0.98 \
        else rng.randint(10, 40)


def log_uniform(rng, low, high):
    return int(math.exp(rng.uniform(math.log(low), math.log(high))))


def random_folder(rng, folder_count, avoid=()):
    """A folder index drawn at random, none of avoid."""
    while True:
        folder = rng.randrange(folder_count)
        if folder not in avoid:
            return folder


class Plan:
    def __init__(self, rng, folders):
        self.rng = rng
        self.folders = folders
        self.next_id = 0
        self.files = []  # (folder index, name, content key, mtime)
        self.used = set()  # (folder index, name)

    def new_name(self, extension=None):
        self.next_id += 1
        if extension is None:
            extension = self.rng.choice(EXTENSIONS)
        stem = "f%06d" % self.next_id
        if self.rng.random() < 0.03:
            stem = "report %s (final)" % stem
        return stem + extension

    def add(self, folder, name, key):
        assert (folder, name) not in self.used
        self.used.add((folder, name))
        mtime = TIME_BASE + self.rng.randrange(TIME_SPAN)
        self.files.append((folder, name, key, mtime))

    def random_folder(self, avoid=()):
        return random_folder(self.rng, len(self.folders), avoid)


def nested_folders(rng):
    """Folder paths relative to the tree: three levels of varying width, files at every level,
    and one deep chain."""
    folders = [""]
    for a in range(16):
        top = "d%02d" % a
        folders.append(top)
        for b in range(rng.randint(8, 16)):
            middle = "%s/e%02d" % (top, b)
            folders.append(middle)
            for c in range(rng.randint(6, 14)):
                folders.append("%s/f%02d" % (middle, c))
    chain = "d00/e00/deep"
    for level in range(12):
        folders.append(chain)
        chain += "/level%02d" % level
    return folders


def content_key(base, size, tail=None, tail_length=0):
    """What a file holds: the base content of a size, its last tail_length bytes replaced by
    tail. Equal keys are equal bytes, different keys different bytes."""
    return (base, size, tail, tail_length)


def make_plan(total_files, seed):
    rng = random.Random(seed)
    plan = Plan(rng, nested_folders(rng))
    bases = iter(range(1, 1 << 62))

    def place_group(key, count, keep_names):
        """count files of one content, each in a different folder."""
        taken = set()
        name = plan.new_name()
        for i in range(count):
            folder = plan.random_folder(taken)
            taken.add(folder)
            plan.add(folder, name if (i == 0 or keep_names) else plan.new_name(), key)

    # Large files: unique ones, groups of equal ones, one group that differs only at the end.
    for size_mb in [50, 32, 24, 16, 12, 8, 8, 6, 4, 4, 4, 3, 2, 2, 2, 2, 1.5, 1, 1, 1]:
        size = int(size_mb * MB) - rng.randrange(4096)
        place_group(content_key(next(bases), size), 1, True)
    for size_mb, count in [(50, 2), (20, 3), (8, 2), (3, 4)]:
        size = int(size_mb * MB) - rng.randrange(4096)
        place_group(content_key(next(bases), size), count, rng.random() < 0.5)
    large_tail_base = next(bases)
    large_tail_size = 12 * MB + 7
    for tail in [1, 2, 3, 1, 4, 5]:
        plan.add(plan.random_folder(), plan.new_name(".iso"),
                 content_key(large_tail_base, large_tail_size, tail, 8))

    # Groups of many equal-sized files that differ only in their last few bytes; about a fifth
    # of each group repeats another member's tail. One group of 160 files of 256 KB, more than
    # can be held in memory or open at once, and 30 groups of small files.
    def tail_group(size, count, tail_length):
        base = next(bases)
        limit = 256**tail_length
        tails = rng.sample(range(min(limit, 1 << 40)), min(count, limit))
        while len(tails) < count:
            tails.append(rng.choice(tails))
        for i in range(count):
            if i > 0 and rng.random() < 0.2:
                tails[i] = tails[rng.randrange(i)]
        extension = rng.choice(EXTENSIONS)
        for tail in tails:
            plan.add(plan.random_folder(), plan.new_name(extension),
                     content_key(base, size, tail, tail_length))

    tail_group(256 * KB + 37, 160, 4)
    for _ in range(30):
        tail_group(log_uniform(rng, 512, 64 * KB), rng.randint(50, 500), rng.choice([1, 2, 4, 8]))

    # Empty files.
    for _ in range(300):
        plan.add(plan.random_folder(), plan.new_name(), content_key(0, 0))

    # Unique small files and their copies: a fifth of all files are redundant copies.
    remaining = total_files - len(plan.files)
    copies_wanted = total_files // 5 - redundant_count(plan.files)
    copies_wanted = max(0, min(copies_wanted, remaining // 2))
    originals = []
    for _ in range(remaining - copies_wanted):
        if rng.random() < 0.003:
            size = log_uniform(rng, 64 * KB, MB)
        else:
            size = log_uniform(rng, MIN_SIZE, 48 * KB)
        key = content_key(next(bases), size)
        folder = plan.random_folder()
        name = plan.new_name()
        plan.add(folder, name, key)
        originals.append((folder, name, key))
    while copies_wanted > 0:
        folder, name, key = originals[rng.randrange(len(originals))]
        extra = min(copies_of_one(rng), copies_wanted)
        taken = {folder}
        keep_names = rng.random() < 0.5
        for _ in range(extra):
            target = plan.random_folder(taken)
            taken.add(target)
            copy_name = name if keep_names and (target, name) not in plan.used else plan.new_name()
            plan.add(target, copy_name, key)
        copies_wanted -= extra
    return plan


def redundant_count(files):
    counts = {}
    for _, _, key, _ in files:
        if key[1] > 0:
            counts[key] = counts.get(key, 0) + 1
    return sum(n - 1 for n in counts.values())


def pool_offset(base, size):
    span = POOL_SIZE - size - HEADER
    return HEADER + (base * 0x9E3779B97F4A7C15 >> 11) % span



def write_all(fd, parts, size):
    """Writes the parts (size bytes in all) to fd, finishing a short write piece by piece."""
    done = os.writev(fd, parts)
    if done < size:
        rest = memoryview(b"".join(parts))
        while done < size:
            done += os.write(fd, rest[done:])

def write_folder(job):
    root, folder, entries = job
    path = os.path.join(root, folder) if folder else root
    os.makedirs(path, exist_ok=True)
    dir_fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
    flags = os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_CLOEXEC
    pool = memoryview(POOL)
    written = 0
    try:
        for name, (base, size, tail, tail_length), mtime in entries:
            fd = os.open(name, flags, 0o644, dir_fd=dir_fd)
            try:
                if size:
                    offset = pool_offset(base, size)
                    parts = [struct.pack("<QQ", base, size),
                             pool[offset : offset + size - HEADER - tail_length]]
                    if tail_length:
                        parts.append(tail.to_bytes(tail_length, "little"))
                    write_all(fd, parts, size)
                    written += size
                os.utime(fd, ns=(mtime * 10**9, mtime * 10**9))
            finally:
                os.close(fd)
    finally:
        os.close(dir_fd)
    return len(entries), written


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--files", type=int, default=210_000)
    parser.add_argument("--seed", type=int, default=20240601)
    parser.add_argument("--plan", action="store_true")
    parser.add_argument("tree")
    parser.add_argument("groups")
    args = parser.parse_args(argv[1:])
    plan = make_plan(args.files, args.seed)
    root = os.path.abspath(args.tree)

    by_content = {}
    by_folder = {}
    total_bytes = 0
    for folder, name, key, mtime in plan.files:
        by_folder.setdefault(folder, []).append((name, key, mtime))
        total_bytes += key[1]
        if key[1] > 0:
            by_content.setdefault(key, []).append(os.path.join(root, plan.folders[folder], name))
    groups = sorted(sorted(paths) for paths in by_content.values() if len(paths) > 1)
    redundant = sum(len(g) - 1 for g in groups)
    under_64k = sum(1 for f in plan.files if f[2][1] < 64 * KB)
    largest = max(f[2][1] for f in plan.files)
    sys.stderr.write("plan: %d files in %d folders, %.2f GB, %.1f%% under 64 KB, largest %.1f MB; "
                     "%d duplicate groups, %d redundant copies (%.1f%%)\n"
                     % (len(plan.files), len(by_folder), total_bytes / 1e9,
                        100.0 * under_64k / len(plan.files), largest / MB, len(groups),
                        redundant, 100.0 * redundant / len(plan.files)))
    if not args.plan:
        global POOL
        POOL = random.Random(args.seed).randbytes(POOL_SIZE)
        os.makedirs(root, exist_ok=True)
        # Parents first, so that workers never race to make the same folder.
        for folder in plan.folders:
            os.makedirs(os.path.join(root, folder), exist_ok=True)
        jobs = [(root, plan.folders[f], entries) for f, entries in by_folder.items()]
        jobs.sort(key=lambda job: -sum(e[1][1] for e in job[2]))  # the largest folders first
        files = written = 0
        with multiprocessing.Pool(max(1, min(16, os.cpu_count() or 1))) as pool:
            for count, size in pool.imap_unordered(write_folder, jobs, chunksize=1):
                files += count
                written += size
        assert files == len(plan.files) and written == total_bytes
        with open(args.groups + ".new", "w", encoding="utf-8") as out:
            for group in groups:
                out.write("\n".join(group) + "\n\n")
        os.replace(args.groups + ".new", args.groups)
    print("files %d bytes %d groups %d redundant %d" % (len(plan.files), total_bytes, len(groups),
                                                        redundant))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
