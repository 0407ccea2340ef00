#!/usr/bin/env python3
"""Checks dustra-cli's dry run of SW against jdupes's groups of byte-identical files.

  compare_duplicates.py OURS JDUPES [--expected GROUPS] [--fdupes OUT] [--rmlint JSON]
                        [--rdfind RESULTS]

OURS is the standard output of `dustra-cli run SW --dry-run`: a `delete PATH` line for each file
it would delete, then the result row. JDUPES is the standard output of `jdupes -r TREE`: groups
of paths separated by blank lines. The survivor of a group may differ between the tools, so the
check compares groups, not lists:
  (a) every file we delete lies in a jdupes group with at least one file we do not delete;
  (b) of every jdupes group we delete all files but exactly one.
Together they say that we delete exactly jdupes's redundant copies, one survivor per group.
GROUPS (written by make_duplicates.py) is the tree's own list of groups; jdupes is checked
against it. The other peers' outputs, when given, are only counted.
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
    deleted, other = [], []
    for line in read_lines(path):
        if line.startswith("delete "):
            deleted.append(os.path.normpath(line[len("delete "):]))
        elif line:
            other.append(line)
    return deleted, other


def show(title, items):
    if items:
        print("  %s (%d), for example:" % (title, len(items)))
        for item in items[:EXAMPLES]:
            print("    %s" % item)


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("ours")
    parser.add_argument("jdupes")
    parser.add_argument("--expected")
    parser.add_argument("--fdupes")
    parser.add_argument("--rmlint")
    parser.add_argument("--rdfind")
    args = parser.parse_args(argv[1:])

    deleted, other_lines = read_ours(args.ours)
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
    print("jdupes:     %d groups, %d files, %d redundant copies" % (
        len(groups), sum(len(g) for g in groups), redundant))

    ok = True
    repeated = len(deleted) - len(deleted_set)
    if repeated:
        ok = False
        print("  %d paths are listed for deletion more than once" % repeated)

    # (a) every file we delete is in a jdupes group with a file we keep.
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

    # (b) of every jdupes group all but exactly one file is deleted.
    wrong = []
    for group in groups:
        kept = [path for path in group if path not in deleted_set]
        if len(kept) != 1:
            wrong.append("%d of %d kept: %s" % (len(kept), len(group), " | ".join(group[:4])))
    verdict_b = not wrong
    print("(b) jdupes groups of which all but one file is deleted: %d of %d: %s" % (
        len(groups) - len(wrong), len(groups), "pass" if verdict_b else "FAIL"))
    show("groups with another number of survivors", wrong)
    ok = ok and verdict_a and verdict_b

    if args.expected:
        expected = read_groups(args.expected)
        same = {frozenset(g) for g in expected} == {frozenset(g) for g in groups}
        print("jdupes against the tree's own groups (%d groups, %d redundant): %s" % (
            len(expected), sum(len(g) - 1 for g in expected), "same" if same else "DIFFERENT"))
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
