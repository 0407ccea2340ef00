#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks dustra-cli's dry run of SW against jdupes's groups of byte-identical files.

  compare_duplicates.py OURS JDUPES [--expected GROUPS] [--inodes INODES] [--fdupes OUT]
                        [--rmlint JSON] [--rdfind RESULTS]

OURS is the standard output of `dustra-cli run SW --dry-run`: a `delete PATH` line for each file
it would delete, each followed by `  same as KEPT`, then the result row. JDUPES is the standard
output of `jdupes -r TREE`: groups of paths separated by blank lines. The survivor of a group
may differ between the tools, so the check compares groups, not lists:
  (a) every file we delete lies in a jdupes group with at least one file we do not delete;
  (b) of every jdupes group we delete all files but exactly one;
  (c) every deleted file names as the file it equals a file of its group that we keep.
Together they say that we delete exactly jdupes's redundant copies, one survivor per group.
GROUPS (written by make_duplicates.py or make_shapes.py) is the tree's own list of groups;
jdupes is checked against it. The other peers' outputs, when given, are only counted.

With --inodes (make_shapes.py's GROUPS.inodes, for a tree with hard links) JDUPES is the output
of `jdupes -rH TREE`, whose groups hold every name of each file, and (a) and (b) give way to
the rule for hard links: the names of one file (inode) are not each other's duplicates; in a
group of several inodes one inode survives with all its names and every other inode goes with
all its names, except an inode that also has a name outside the tree, which stays whole. When
such an inode survives, every inode without an outside name may go. The links are checked
against the tree on disk as well (st_ino, st_nlink).

Prints the counts and "check: PASS" or "check: FAIL"; exits 1 on a failure.
"""

import argparse
import json
import os
import sys

EXAMPLES = 5


def read_lines(path):
    with open(path, "rb") as stream:
        for raw in stream:
            yield os.fsdecode(raw.rstrip(b"\n"))


def read_groups(path):
    """Blank-line separated groups; paths normalised."""
    groups, current = [], []
    for line in read_lines(path):
        if line:
            current.append(os.path.normpath(line))
        elif current:
            groups.append(current)
            current = []
    if current:
        groups.append(current)
    return groups


def read_ours(path):
    """The deleted paths in order, the file each one is said to equal (None when no `same as`
    line follows), and the other lines."""
    deleted, same_as, other = [], {}, []
    for line in read_lines(path):
        if line.startswith("delete "):
            deleted.append(os.path.normpath(line[len("delete "):]))
        elif line.startswith("  same as ") and deleted:
            same_as[deleted[-1]] = os.path.normpath(line[len("  same as "):])
        elif line:
            other.append(line)
    return deleted, same_as, other


def show(title, items):
    if items:
        print("  %s (%d), for example:" % (title, len(items)))
        for item in items[:EXAMPLES]:
            print("    %s" % item)


def check_plain(groups, group_of, deleted_set):
    """(a) and (b) for a tree without hard links."""
    not_in_group, nothing_kept = [], []
    for path in sorted(deleted_set):
        number = group_of.get(path)
        if number is None:
            not_in_group.append(path)
        elif all(member in deleted_set for member in groups[number]):
            nothing_kept.append(path)
    passed_a = len(deleted_set) - len(not_in_group) - len(nothing_kept)
    verdict_a = not not_in_group and not nothing_kept
    print("(a) deleted files with a kept equal file in their jdupes group: %d of %d: %s" % (
        passed_a, len(deleted_set), "pass" if verdict_a else "FAIL"))
    show("deleted but in no jdupes group", not_in_group)
    show("deleted with every file of its group", nothing_kept)

    wrong = []
    for group in groups:
        kept = [path for path in group if path not in deleted_set]
        if len(kept) != 1:
            wrong.append("%d of %d kept: %s" % (len(kept), len(group), " | ".join(group[:4])))
    verdict_b = not wrong
    print("(b) jdupes groups of which all but one file is deleted: %d of %d: %s" % (
        len(groups) - len(wrong), len(groups), "pass" if verdict_b else "FAIL"))
    show("groups with another number of survivors", wrong)
    return verdict_a and verdict_b


def check_links(entries):
    """The tree on disk holds the links INODES describes."""
    wrong = []
    for entry in entries:
        for inode in entry["inodes"]:
            try:
                stats = [os.stat(name) for name in inode["names"]]
            except OSError as error:
                wrong.append(str(error))
                continue
            identities = {(s.st_dev, s.st_ino) for s in stats}
            links = len(inode["names"]) + inode["outside"]
            if len(identities) != 1 or stats[0].st_nlink != links:
                wrong.append("%s: %d inodes, %d links (planned 1 inode, %d links)" % (
                    inode["names"][0], len(identities), stats[0].st_nlink, links))
    print("tree's hard links as planned: %s" % ("yes" if not wrong else "NO"))
    show("names whose links differ", wrong)
    return not wrong


def check_hardlinks(entries, groups, deleted_set):
    """The rule for hard links, group by group of INODES."""
    name_group = {}
    for number, entry in enumerate(entries):
        for inode in entry["inodes"]:
            for name in inode["names"]:
                name_group[name] = number
    stray = sorted(p for p in deleted_set if p not in name_group)
    partly, outside_lost, one_inode_lost, wrong_survivors, could_free = [], [], [], [], []
    inodes_gone = names_gone = least = most = 0
    for entry in entries:
        inodes = entry["inodes"]
        gone = []
        for inode in inodes:
            names = inode["names"]
            count = sum(1 for n in names if n in deleted_set)
            if 0 < count < len(names):
                partly.append("%d of %d names: %s" % (count, len(names), " | ".join(names[:3])))
            if count and inode["outside"]:
                outside_lost.append("%s (%d names outside)" % (names[0], inode["outside"]))
            gone.append(count == len(names))
            if count == len(names):
                inodes_gone += 1
                names_gone += count
        if len(inodes) == 1:
            if any(gone):
                one_inode_lost.append(" | ".join(inodes[0]["names"][:3]))
            continue
        inside_only = [i for i, inode in enumerate(inodes) if not inode["outside"]]
        has_outside = len(inside_only) < len(inodes)
        least += max(0, len(inside_only) - 1)
        most += len(inside_only) if has_outside else len(inside_only) - 1
        surviving = [i for i in inside_only if not gone[i]]
        if len(surviving) > 1 or (not surviving and not has_outside):
            wrong_survivors.append("%d of %d inodes without outside names kept: %s" % (
                len(surviving), len(inside_only), " | ".join(inodes[0]["names"][:2])))
        elif surviving and has_outside:
            could_free.append(inodes[surviving[0]]["names"][0])
    several = sum(1 for e in entries if len(e["inodes"]) > 1)
    print("expected: of %d groups of several inodes, %d to %d inodes go with all their names "
          "(the fewer when each group's survivor has no outside name)" % (several, least, most))
    print("dustra-cli: %d inodes deleted with %d names" % (inodes_gone, names_gone))
    checks = [
        ("(h1) deleted names in a jdupes -H group", stray, "deleted but in no group"),
        ("(h2) inodes deleted with all their names or none", partly, "inodes deleted in part"),
        ("(h3) inodes with a name outside the tree left whole", outside_lost,
         "inodes with an outside name deleted"),
        ("(h4) files whose only equals are their own names left whole", one_inode_lost,
         "hard-linked files deleted"),
        ("(h5) groups with one survivor among the inodes without outside names (none when an "
         "inode with an outside name keeps the content)", wrong_survivors,
         "groups with another number of survivors"),
    ]
    ok = True
    for title, faults, what in checks:
        print("%s: %s" % (title, "pass" if not faults else "FAIL (%d)" % len(faults)))
        show(what, faults)
        ok = ok and not faults
    if could_free:
        print("  note: %d groups keep an inode without outside names next to one with an outside"
              " name (deleting it would free space), e.g. %s" % (len(could_free), could_free[0]))
    jdupes_same = {frozenset(g) for g in groups} == {
        frozenset(n for inode in e["inodes"] for n in inode["names"]) for e in entries}
    print("jdupes -rH against the tree's inodes: %s" % ("same" if jdupes_same else "DIFFERENT"))
    return ok and jdupes_same


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("ours")
    parser.add_argument("jdupes")
    parser.add_argument("--expected")
    parser.add_argument("--inodes")
    parser.add_argument("--fdupes")
    parser.add_argument("--rmlint")
    parser.add_argument("--rdfind")
    args = parser.parse_args(argv[1:])

    deleted, same_as, other_lines = read_ours(args.ours)
    groups = read_groups(args.jdupes)
    redundant = sum(len(g) - 1 for g in groups)
    group_of = {}
    for number, group in enumerate(groups):
        for path in group:
            group_of[path] = number
    deleted_set = set(deleted)
    print("dustra-cli: %d files to delete (%d distinct)%s" % (
        len(deleted), len(deleted_set),
        "; result row: %s" % other_lines[-1] if other_lines else "; no result row"))
    if args.inodes:
        print("jdupes -rH: %d groups, %d names (the names of one file count one each)" % (
            len(groups), sum(len(g) for g in groups)))
    else:
        print("jdupes:     %d groups, %d files, %d redundant copies" % (
            len(groups), sum(len(g) for g in groups), redundant))

    ok = True
    repeated = len(deleted) - len(deleted_set)
    if repeated:
        ok = False
        print("  %d paths are listed for deletion more than once" % repeated)

    if args.inodes:
        with open(args.inodes, encoding="utf-8") as stream:
            entries = json.load(stream)
        for entry in entries:
            for inode in entry["inodes"]:
                inode["names"] = [os.path.normpath(n) for n in inode["names"]]
        ok = check_links(entries) and ok
        ok = check_hardlinks(entries, groups, deleted_set) and ok
    else:
        ok = check_plain(groups, group_of, deleted_set) and ok

    # (c) the file named as the one a deleted file equals is kept and in the same group.
    no_line, not_kept, other_group = [], [], []
    for path in deleted:
        kept = same_as.get(path)
        if kept is None:
            no_line.append(path)
        elif kept in deleted_set:
            not_kept.append("%s same as %s" % (path, kept))
        elif group_of.get(kept) is None or group_of.get(kept) != group_of.get(path):
            other_group.append("%s same as %s" % (path, kept))
    verdict_c = not no_line and not not_kept and not other_group
    print("(c) deleted files whose `same as` file is kept and in their group: %d of %d: %s" % (
        len(deleted) - len(no_line) - len(not_kept) - len(other_group), len(deleted),
        "pass" if verdict_c else "FAIL"))
    show("without a `same as` line", no_line)
    show("`same as` a file that is deleted too", not_kept)
    show("`same as` a file of another group or none", other_group)
    ok = ok and verdict_c

    if args.expected:
        expected = read_groups(args.expected)
        same = {frozenset(g) for g in expected} == {frozenset(g) for g in groups}
        print("jdupes against the tree's own groups (%d groups, %d %s): %s" % (
            len(expected), sum(len(g) - (0 if args.inodes else 1) for g in expected),
            "names" if args.inodes else "redundant", "same" if same else "DIFFERENT"))
        ok = ok and same

    peers = []
    if args.fdupes:
        fdupes = [g for g in read_groups(args.fdupes)]
        peers.append("fdupes %d groups/%d redundant (it also groups empty files)" % (
            len(fdupes), sum(len(g) - 1 for g in fdupes)))
    if args.rmlint:
        with open(args.rmlint, "rb") as stream:
            entries = json.load(stream)
        files = [e for e in entries if isinstance(e, dict) and e.get("type") == "duplicate_file"]
        originals = sum(1 for e in files if e.get("is_original"))
        peers.append("rmlint %d groups/%d redundant" % (originals, len(files) - originals))
    if args.rdfind:
        first = within = 0
        for line in read_lines(args.rdfind):
            if line.startswith("DUPTYPE_FIRST_OCCURRENCE"):
                first += 1
            elif line.startswith("DUPTYPE_WITHIN_SAME_TREE"):
                within += 1
        peers.append("rdfind %d groups/%d redundant" % (first, within))
    if peers:
        print("peers found: " + "; ".join(peers))

    print("check: %s" % ("PASS" if ok else "FAIL"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
