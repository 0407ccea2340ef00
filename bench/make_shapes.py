#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Builds the duplicate benchmark's trees of other shapes than make_duplicates.py's.

  make_shapes.py SHAPE [--files N] [--size BYTES] [--seed S] [--plan] TREE GROUPS

Writes a tree of the shape SHAPE under TREE and the duplicate groups it holds into GROUPS
(outside the tree): one path a line, groups separated by a blank line, as jdupes prints them.
With --plan nothing is written; only the figures are printed. The last line printed is a
summary of "key value" pairs: files, bytes, groups and redundant copies first.

The shapes, all from seed S so that the same arguments give the same tree:
  deep       N files (default 300,000) of small sizes in folders up to 24 levels deep with
             long Japanese and accented names, some of them in decomposed form (NFD): most
             paths are longer than 261 UTF-16 units, many longer than 1,000 bytes, none as long
             as 4,095 bytes. A fifth are redundant copies, a third of those in the deepest
             folders.
  media      N files (default 700, about 5 GB) of 1 to 20 MB (log-uniform): unique files;
             families of one size whose members differ only in their last 1 to 8 bytes, or
             only in 4 bytes in the middle, some of those repeated (so that a few of them are
             duplicates after all); families of one size that differ from their first bytes;
             and copies of unique files (a tenth of the files; with the repeats in the
             families about a sixth are redundant copies).
  onesize    N files (default 100,000), every one of --size bytes (default 4,096): unique
             files, families that differ only in their last byte (a few repeated), and copies,
             a fifth of all files redundant.
  hardlinks  N names (default 100,000) inside TREE, a few hundred more in TREE.outside (a
             sibling folder, to be removed with the tree): files with one name, files with
             several names (hard links, in one folder or in several), and groups of equal
             files of which some have several names and some a name in TREE.outside.

For hardlinks GROUPS holds what `jdupes -rH` prints: every name inside TREE of each content
that has two names or more there, the names of one file (inode) among them. GROUPS.inodes is a
JSON list with an entry for each of those groups, in the same order: {"inodes": [{"names":
[...], "outside": K}, ...]}, the names of each inode inside TREE and the number K of its names
in TREE.outside. What a duplicate cleaner should delete there: the names of one inode are not
each other's duplicates, so a group of one inode loses nothing; in a group of several inodes
one inode survives with all its names, and every other inode goes with all its names, except
an inode with a name in TREE.outside, which stays whole (deleting its inside names would free
nothing). When such an inode is the survivor, every inode without an outside name goes. In the
summary "groups" counts the groups of several inodes, "redundant" the inodes that go when the
survivor has no outside name, "files" and "bytes" the names inside TREE and their sizes (one
file's size for each of its names), "inodes" the files, "linked" the names beyond each file's
first inside TREE, "outside" the names in TREE.outside, and "stored" the bytes of the files.

Contents are bytes of a seeded pseudo-random pool read at offsets that depend on the content,
each opened by 16 bytes that name the content, with the bytes a family's members differ in put
over the pool's bytes; two files are equal exactly when the plan says so. No empty files, no
symbolic links.
"""

import argparse
import json
import math
import multiprocessing
import os
import random
import struct
import sys
import unicodedata

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import make_duplicates as md  # noqa: E402  (the pool, the folder layout, log-uniform sizes)

KB = md.KB
MB = md.MB
HEADER = md.HEADER
MIN_SIZE = md.MIN_SIZE
PATH_LIMIT = 4095  # PATH_MAX less its terminating zero
RELATIVE_LIMIT = 3800  # the longest path allowed inside the tree, file name included
NAME_LIMIT = 255  # bytes in one name
MAX_DEPTH = 24

POOL = b""

JAPANESE = [
    "フォルダー名がとても長い階層", "プロジェクト資料_最終版の最終版", "会議議事録と添付ファイル一式",
    "写真アルバム（家族旅行・北海道）", "新しいフォルダー", "バックアップ用の古いデータ置き場",
    "ダウンロードしたファイルの整理前", "デスクトップの一時保存", "作業中_見積書と請求書",
    "音楽ライブラリ・クラシック全集", "経理部　二〇二三年度　決算資料", "ドキュメント",
    "お客様から受領したデータ", "共有フォルダー（編集禁止）",
]
ACCENTED = [
    "Ésquisse_déjà_vu", "Répertoire très long à l'intérieur", "Überarbeitete_Entwürfe_für_Grüße",
    "Año_económico_señales", "Crème brûlée — recettes préférées", "Ångström_målning_öl",
    "Ça_ne_fait_rien_naïve_coöperation", "Zürich_Straße_Größe", "Þórsmörk_ævintýri",
    "Čeština_příliš_žluťoučký_kůň", "Résumé", "Ελληνικά_έγγραφα",
]
FILE_NAMES = [
    ("写真_%06d", ".jpg"), ("Résumé_%06d", ".pdf"), ("議事録（第%06d回）", ".docx"),
    ("Ésquisse_déjà_vu_%06d", ".png"), ("メモ %06d", ".txt"), ("naïve_café_%06d", ".log"),
    ("バックアップ_%06d", ".bak"), ("Größe_%06d", ".dat"), ("見積書_%06d", ".xlsx"), ("%06d", ""),
]
MEDIA_KINDS = [
    ("Videos", [".mp4", ".mkv", ".mov"]), ("Music", [".flac", ".wav", ".mp3"]),
    ("Photos", [".jpg", ".cr2", ".tif"]), ("Backups", [".iso", ".img", ".zip"]),
    ("Downloads", [".zip", ".mp4", ".pdf"]), ("Projects", [".psd", ".blend", ".wav"]),
]


def key(base, size, offset=0, length=0, value=0):
    """What a file holds: the content of base at size, its bytes [offset, offset + length)
    replaced by value (little-endian). Members of one family share base, size, offset and
    length and differ in value; equal keys are equal bytes, different keys different bytes."""
    return (base, size, offset, length, value)


def utf16_units(text):
    return len(text.encode("utf-16-le", "surrogatepass")) // 2


def size_of(name):
    return len(os.fsencode(name))


class Plan:
    """Folders (relative paths, "" for the tree), the files' first names and their contents,
    and for hardlinks the further names of each file."""

    def __init__(self, rng, folders):
        self.rng = rng
        self.folders = folders
        self.inodes = []  # (folder, name, key, mtime): the first name of each file
        self.links = []  # (inode index, outside?, folder, name): further names
        self.used = set()  # (outside?, folder, name)
        self.next_id = 0
        self.bases = iter(range(1, 1 << 62))

    def new_base(self):
        return next(self.bases)

    def serial(self):
        self.next_id += 1
        return self.next_id

    def add(self, folder, name, content):
        assert (False, folder, name) not in self.used
        self.used.add((False, folder, name))
        mtime = md.TIME_BASE + self.rng.randrange(md.TIME_SPAN)
        self.inodes.append((folder, name, content, mtime))
        return len(self.inodes) - 1

    def link(self, inode, folder, name, outside=False):
        assert (outside, folder, name) not in self.used
        self.used.add((outside, folder, name))
        self.links.append((inode, outside, folder, name))

    def free(self, folder, name, outside=False):
        return (outside, folder, name) not in self.used

    def random_folder(self, avoid=()):
        return md.random_folder(self.rng, len(self.folders), avoid)

    def small_size(self):
        if self.rng.random() < 0.003:
            return md.log_uniform(self.rng, 64 * KB, MB)
        return md.log_uniform(self.rng, MIN_SIZE, 48 * KB)

    def copies(self, originals, wanted, place, name_for):
        """wanted redundant copies of the files in originals (folder, name, key), most groups
        of two, some of many; place(taken) picks a folder for a copy."""
        rng = self.rng
        while wanted > 0:
            folder, name, content = originals[rng.randrange(len(originals))]
            extra = min(md.copies_of_one(rng), wanted)
            taken = {folder}
            keep_names = rng.random() < 0.5
            for _ in range(extra):
                target = place(taken)
                taken.add(target)
                copy_name = name if keep_names and self.free(target, name) else name_for()
                self.add(target, copy_name, content)
            wanted -= extra


# --- deep -----------------------------------------------------------------------------------
def long_component(rng, limit, fill=False):
    """A folder name of one to three long pieces, at most limit bytes; with fill, of as many
    pieces as it takes to fill limit."""
    count = 12 if fill else rng.choices([1, 2, 3], [0.5, 0.35, 0.15])[0]
    pieces = [rng.choice(JAPANESE if rng.random() < 0.55 else ACCENTED) for _ in range(count)]
    name = rng.choice(["_", " ", "・", "-"]).join(pieces)
    if rng.random() < 0.1:
        name = unicodedata.normalize("NFD", name)
    while size_of(name) > limit and len(name) > 1:
        name = name[:-1]
    return name


def deep_folders(rng, count):
    """count folders, as many at each depth from 1 to MAX_DEPTH: each new folder goes under a
    folder of a depth drawn at random (the deepest there is when none is that deep yet). Then
    two chains whose paths take all the room there is: one of MAX_DEPTH levels, one of names
    of 240 bytes."""
    folders = [""]
    depth = [0]
    by_depth = [[0]]
    length = [0]  # bytes of the relative path
    siblings = {}
    room = RELATIVE_LIMIT - 1 - NAME_LIMIT  # what a folder's path may take, a file name after it

    def add(parent, limit, fill=False):
        number = siblings.get(parent, 0) + 1
        siblings[parent] = number
        name = "%s_%02d" % (long_component(rng, limit - 3 - len(str(number)), fill), number)
        path = folders[parent] + "/" + name if parent else name
        folders.append(path)
        depth.append(depth[parent] + 1)
        length.append(size_of(path))
        if len(by_depth) <= depth[-1]:
            by_depth.append([])
        by_depth[depth[-1]].append(len(folders) - 1)
        return len(folders) - 1

    while len(folders) < count:
        want = rng.randrange(MAX_DEPTH)
        parent = rng.choice(by_depth[min(want, len(by_depth) - 1)])
        limit = min(200, room - length[parent] - 1)
        if limit >= 24:
            add(parent, limit)
    for per_level in [room // MAX_DEPTH - 1, 240]:
        parent = 0
        while depth[parent] < MAX_DEPTH:
            limit = min(per_level, room - length[parent] - 1)
            if limit < 24:
                break
            parent = add(parent, limit, fill=True)
    return folders, depth


def deep_name(plan, limit=NAME_LIMIT):
    rng = plan.rng
    stem, extension = rng.choice(FILE_NAMES)
    name = stem % plan.serial()
    if rng.random() < 0.05:
        name = unicodedata.normalize("NFD", name)
    if rng.random() < 0.15:  # now and then a long name as well
        name = long_component(rng, 160) + "_" + name
    name += extension
    assert size_of(name) <= limit
    return name


def plan_deep(files, seed):
    rng = random.Random(seed)
    folders, depth = deep_folders(rng, max(50, files // 40))
    plan = Plan(rng, folders)
    deepest = [f for f in range(len(folders)) if depth[f] >= MAX_DEPTH - 4]
    copies_wanted = files // 5
    originals = []
    for _ in range(files - copies_wanted):
        content = key(plan.new_base(), plan.small_size())
        folder = plan.random_folder()
        name = deep_name(plan)
        plan.add(folder, name, content)
        originals.append((folder, name, content))

    def place(taken):
        if deepest and rng.random() < 0.35:
            for _ in range(8):
                folder = rng.choice(deepest)
                if folder not in taken:
                    return folder
        return plan.random_folder(taken)

    plan.copies(originals, copies_wanted, place, lambda: deep_name(plan))
    return plan


# --- media ----------------------------------------------------------------------------------
def media_folders(rng):
    folders = [""]
    for kind, _ in MEDIA_KINDS:
        folders.append(kind)
        for year in range(2016, 2025):
            if rng.random() < 0.7:
                year_folder = "%s/%d" % (kind, year)
                folders.append(year_folder)
                for month in rng.sample(range(1, 13), rng.randint(0, 4)):
                    folders.append("%s/%02d" % (year_folder, month))
    return folders


def plan_media(files, seed):
    rng = random.Random(seed)
    plan = Plan(rng, media_folders(rng))
    kinds = {}
    for index, folder in enumerate(plan.folders):
        kinds[index] = next((e for k, e in MEDIA_KINDS if folder.split("/")[0] == k),
                            [".mp4", ".bin"])

    def media_size():
        return md.log_uniform(rng, MB, 20 * MB)

    def name_in(folder, extension=None):
        return "%s_%05d%s" % (rng.choice(["clip", "track", "IMG", "disk", "take", "scan"]),
                              plan.serial(), extension or rng.choice(kinds[folder]))

    def family(count, size, offset, length):
        """count files of one size that differ only in their bytes [offset, offset + length),
        about a seventh of them repeating another member's bytes."""
        base = plan.new_base()
        values = rng.sample(range(1, min(256**length, 1 << 40)), count)
        for i in range(1, count):
            if rng.random() < 0.15:
                values[i] = values[rng.randrange(i)]
        extension = None
        for value in values:
            folder = plan.random_folder()
            extension = extension or rng.choice(kinds[folder])
            plan.add(folder, name_in(folder, extension), key(base, size, offset, length, value))

    late = files * 30 // 100
    while late > 0:  # differences in the last bytes: whole files must be read
        count = min(late, rng.randint(4, 24))
        length = rng.choice([1, 2, 4, 8])
        size = media_size()
        family(count, size, size - length, length)
        late -= count
    middle = files * 12 // 100
    while middle > 0:
        count = min(middle, rng.randint(3, 12))
        size = media_size()
        family(count, size, size // 2 - 2, 4)
        middle -= count
    same_size = files * 5 // 100
    while same_size > 0:  # one size, different from the first bytes on
        count = min(same_size, rng.randint(3, 8))
        size = media_size()
        for _ in range(count):
            folder = plan.random_folder()
            plan.add(folder, name_in(folder), key(plan.new_base(), size))
        same_size -= count
    remaining = files - len(plan.inodes)
    copies_wanted = max(0, min(files // 10, remaining // 2))
    originals = []
    for _ in range(remaining - copies_wanted):
        folder = plan.random_folder()
        name = name_in(folder)
        content = key(plan.new_base(), media_size())
        plan.add(folder, name, content)
        originals.append((folder, name, content))
    while copies_wanted > 0:
        folder, name, content = originals[rng.randrange(len(originals))]
        extra = min(copies_wanted, 1 if rng.random() < 0.8 else rng.randint(2, 4))
        taken = {folder}
        for _ in range(extra):
            target = plan.random_folder(taken)
            taken.add(target)
            plan.add(target, name if plan.free(target, name) else name_in(target), content)
        copies_wanted -= extra
    return plan


# --- onesize --------------------------------------------------------------------------------
def plan_onesize(files, seed, size):
    if size < MIN_SIZE:
        raise ValueError("--size must be at least %d bytes" % MIN_SIZE)
    rng = random.Random(seed)
    plan = Plan(rng, md.nested_folders(rng))

    def name():
        return "f%07d%s" % (plan.serial(), rng.choice(md.EXTENSIONS))

    tails = files // 10
    while tails > 0:  # differences in the last byte only
        count = min(tails, rng.randint(2, 64))
        base = plan.new_base()
        values = rng.sample(range(256), count)
        for i in range(1, count):
            if rng.random() < 0.1:
                values[i] = values[rng.randrange(i)]
        for value in values:
            plan.add(plan.random_folder(), name(), key(base, size, size - 1, 1, value))
        tails -= count
    remaining = files - len(plan.inodes)
    copies_wanted = files // 5 - redundant_of(plan)
    copies_wanted = max(0, min(copies_wanted, remaining // 2))
    originals = []
    for _ in range(remaining - copies_wanted):
        folder = plan.random_folder()
        file_name = name()
        content = key(plan.new_base(), size)
        plan.add(folder, file_name, content)
        originals.append((folder, file_name, content))
    plan.copies(originals, copies_wanted, plan.random_folder, name)
    return plan


def redundant_of(plan):
    counts = {}
    for _, _, content, _ in plan.inodes:
        counts[content] = counts.get(content, 0) + 1
    return sum(n - 1 for n in counts.values())


# --- hardlinks ------------------------------------------------------------------------------
OUTSIDE_FOLDERS = ["", "keep", "keep/archive", "elsewhere/2023", "elsewhere/2024"]


def plan_hardlinks(files, seed):
    rng = random.Random(seed)
    plan = Plan(rng, md.nested_folders(rng))

    def name():
        return "h%07d%s" % (plan.serial(), rng.choice(md.EXTENSIONS))

    def outside_name(inode):
        folder = rng.randrange(len(OUTSIDE_FOLDERS))
        plan.link(inode, folder, name(), outside=True)

    def inode_with_names(content, inside, folder=None):
        """A file with inside names, in one folder or spread over several; returns its index."""
        folder = plan.random_folder() if folder is None else folder
        inode = plan.add(folder, name(), content)
        one_folder = rng.random() < 0.3
        taken = {folder}
        for _ in range(inside - 1):
            target = folder if one_folder else plan.random_folder(taken)
            taken.add(target)
            plan.link(inode, target, name())
        return inode

    def names_count():
        roll = rng.random()
        return 1 if roll < 0.6 else 2 if roll < 0.85 else rng.randint(3, 4)

    # Groups of equal files, a fifth of all names.
    group_names = files // 5
    while group_names > 0:
        roll = rng.random()
        inodes = 2 if roll < 0.7 else 3 if roll < 0.9 else rng.randint(4, 6)
        content = key(plan.new_base(), plan.small_size())
        counts = [names_count() for _ in range(inodes)]
        made = [inode_with_names(content, count) for count in counts]
        roll = rng.random()
        if roll < 0.02:  # every file has a name outside: nothing can go
            with_outside = made
        elif roll < 0.05:  # all but one
            with_outside = made[1:]
        elif roll < 0.20:  # one of them
            with_outside = [rng.choice(made)]
        else:
            with_outside = []
        for inode in with_outside:
            outside_name(inode)
        group_names -= sum(counts)
    # Files with several names and no equal file: never duplicates of each other.
    for _ in range(files // 50):
        inode_with_names(key(plan.new_base(), plan.small_size()), rng.randint(2, 4))
    # Files with a name outside and no equal file inside.
    for _ in range(files // 200):
        inode = inode_with_names(key(plan.new_base(), plan.small_size()), rng.randint(1, 2))
        outside_name(inode)
    # Files with one name.
    names = count_inside(plan)
    for _ in range(max(0, files - names)):
        plan.add(plan.random_folder(), name(), key(plan.new_base(), plan.small_size()))
    return plan


def count_inside(plan):
    return len(plan.inodes) + sum(1 for link in plan.links if not link[1])


# --- writing --------------------------------------------------------------------------------
def file_parts(pool, content):
    base, size, offset, length, value = content
    start = md.pool_offset(base, size)
    parts = [struct.pack("<QQ", base, size)]
    body = size - HEADER
    if not length:
        parts.append(pool[start : start + body])
    else:
        cut = offset - HEADER
        parts += [pool[start : start + cut], value.to_bytes(length, "little"),
                  pool[start + cut + length : start + body]]
    return parts


def write_folder(job):
    path, entries = job
    os.makedirs(path, exist_ok=True)
    dir_fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
    flags = os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_CLOEXEC
    pool = memoryview(POOL)
    written = 0
    try:
        for name, content, mtime in entries:
            fd = os.open(name, flags, 0o644, dir_fd=dir_fd)
            try:
                size = content[1]
                md.write_all(fd, file_parts(pool, content), size)
                written += size
                os.utime(fd, ns=(mtime * 10**9, mtime * 10**9))
            finally:
                os.close(fd)
    finally:
        os.close(dir_fd)
    return len(entries), written


def link_folder(job):
    path, entries = job
    os.makedirs(path, exist_ok=True)
    dir_fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
    try:
        for name, source in entries:
            os.link(source, name, dst_dir_fd=dir_fd)
    finally:
        os.close(dir_fd)
    return len(entries)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("shape", choices=["deep", "media", "onesize", "hardlinks"])
    parser.add_argument("--files", type=int)
    parser.add_argument("--size", type=int, default=4096, help="file size for onesize")
    parser.add_argument("--seed", type=int, default=20240601)
    parser.add_argument("--plan", action="store_true")
    parser.add_argument("tree")
    parser.add_argument("groups")
    args = parser.parse_args(argv[1:])
    defaults = {"deep": 300_000, "media": 700, "onesize": 100_000, "hardlinks": 100_000}
    files = args.files if args.files is not None else defaults[args.shape]
    if files < 10:
        parser.error("--files takes at least 10")
    root = os.path.abspath(args.tree)
    outside_root = root + ".outside"
    if size_of(root) + 1 + RELATIVE_LIMIT >= PATH_LIMIT:
        parser.error("the tree's path is too long for the deep shape's paths")
    if args.shape == "deep":
        plan = plan_deep(files, args.seed)
    elif args.shape == "media":
        plan = plan_media(files, args.seed)
    elif args.shape == "onesize":
        plan = plan_onesize(files, args.seed, args.size)
    else:
        plan = plan_hardlinks(files, args.seed)

    def inside(folder, name):
        return os.path.join(root, plan.folders[folder], name)

    # Every name of each file, inside the tree and outside.
    names = [[inside(folder, name)] for folder, name, _, _ in plan.inodes]
    outside = [0] * len(plan.inodes)
    for inode, is_outside, folder, name in plan.links:
        if is_outside:
            outside[inode] += 1
        else:
            names[inode].append(inside(folder, name))
    by_content = {}
    for inode, (_, _, content, _) in enumerate(plan.inodes):
        by_content.setdefault(content, []).append(inode)
    groups = []  # (names sorted, inodes)
    for inodes in by_content.values():
        all_names = sorted(n for i in inodes for n in names[i])
        if len(all_names) > 1:
            groups.append((all_names, inodes))
    groups.sort()
    inside_names = sum(len(n) for n in names)
    total_bytes = sum(plan.inodes[i][2][1] * len(n) for i, n in enumerate(names))
    stored_bytes = sum(content[1] for _, _, content, _ in plan.inodes)

    summary = {}
    if args.shape == "hardlinks":
        several = [inodes for _, inodes in groups if len(inodes) > 1]
        going = sum(max(0, sum(1 for i in inodes if not outside[i]) - 1) for inodes in several)
        summary = dict(files=inside_names, bytes=total_bytes, groups=len(several),
                       redundant=going, inodes=len(plan.inodes), outside=sum(outside),
                       linked=inside_names - len(plan.inodes), stored=stored_bytes)
    else:
        summary = dict(files=inside_names, bytes=total_bytes, groups=len(groups),
                       redundant=sum(len(g) - 1 for g, _ in groups))

    paths = [n for group in names for n in group]
    report = "plan: %s: %d files in %d folders, %.2f GB" % (
        args.shape, len(paths), len({os.path.dirname(p) for p in paths}), total_bytes / 1e9)
    if args.shape == "deep":
        long_units = sum(1 for p in paths if utf16_units(p) > 261)
        long_bytes = sum(1 for p in paths if size_of(p) > 1000)
        longest = max(size_of(p) for p in paths)
        assert longest < PATH_LIMIT
        report += ("; %d paths over 261 UTF-16 units, %d over 1,000 bytes, the longest %d bytes, "
                   "%d levels" % (long_units, long_bytes, longest,
                                  max(p.count("/") for p in plan.folders) + 1))
    else:
        sizes = sorted(content[1] for _, _, content, _ in plan.inodes)
        report += "; sizes %s to %s" % (sizes[0], sizes[-1])
    report += "; %d groups, %d redundant" % (summary["groups"], summary["redundant"])
    if args.shape == "hardlinks":
        report += (" inodes; %d files (inodes), %d further names inside, %d names outside"
                   % (summary["inodes"], summary["linked"], summary["outside"]))
    sys.stderr.write(report + "\n")

    if not args.plan:
        global POOL
        POOL = random.Random(args.seed).randbytes(md.POOL_SIZE)
        os.makedirs(root, exist_ok=True)
        # Parents first, so that workers never race to make the same folder.
        for folder in plan.folders:
            os.makedirs(os.path.join(root, folder), exist_ok=True)
        by_folder = {}
        for folder, name, content, mtime in plan.inodes:
            by_folder.setdefault(folder, []).append((name, content, mtime))
        jobs = [(os.path.join(root, plan.folders[f]), entries) for f, entries in by_folder.items()]
        jobs.sort(key=lambda job: -sum(e[1][1] for e in job[1]))  # the largest folders first
        workers = max(1, min(16, os.cpu_count() or 1))
        count = written = 0
        with multiprocessing.Pool(workers) as pool:
            for done, size in pool.imap_unordered(write_folder, jobs, chunksize=1):
                count += done
                written += size
            assert count == len(plan.inodes) and written == stored_bytes
            # Further names once every file is there.
            link_jobs = {}
            for inode, is_outside, folder, name in plan.links:
                where = (os.path.join(outside_root, OUTSIDE_FOLDERS[folder]) if is_outside
                         else os.path.join(root, plan.folders[folder]))
                link_jobs.setdefault(where, []).append((name, names[inode][0]))
            linked = sum(pool.imap_unordered(link_folder, sorted(link_jobs.items()), chunksize=4))
            assert linked == len(plan.links)
        with open(args.groups + ".new", "w", encoding="utf-8", errors="surrogateescape") as out:
            for group, _ in groups:
                out.write("\n".join(group) + "\n\n")
        os.replace(args.groups + ".new", args.groups)
        if args.shape == "hardlinks":
            entries = [{"inodes": [{"names": sorted(names[i]), "outside": outside[i]}
                                   for i in sorted(inodes, key=lambda i: names[i][0])]}
                       for _, inodes in groups]
            with open(args.groups + ".inodes.new", "w", encoding="utf-8") as out:
                json.dump(entries, out, ensure_ascii=False, indent=0)
            os.replace(args.groups + ".inodes.new", args.groups + ".inodes")
    print(" ".join("%s %d" % item for item in summary.items()))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
