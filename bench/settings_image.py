#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes a data folder for dustra-cli: a settings image with one or more execution folders.

  settings_image.py DATA_DIR FOLDER [CODE ...]
  settings_image.py DATA_DIR [--codes CODE[,CODE...]] [--subfolders] [--depth N] [--trash]
                    [--folders-from FILE] [FOLDER ...]

Writes "Dustra_INF V2.dat" into DATA_DIR (made when missing) and prints the path of the file
written. Each FOLDER (made absolute, with a trailing "/") gets an entry, in the order given,
and entryCount is their number, at most 260. In every entry the commands given by their codes
are switched on (SW when none is given), deleting permanently. Every other byte is zero.

The first form, without options, writes one entry with include-subfolders off and
subfolderDepth 0 (SW descends every level).

The second form takes any number of folders up to 260, on the command line and, with
--folders-from, one per line from FILE ("-" for standard input).
  --codes CODES        the commands to switch on for every folder, comma-separated or the
                       option repeated (default SW)
  --subfolders         switch on include-subfolders for those commands: queueing one of them
                       for a folder also queues each of its subfolders as a task of its own,
                       deepest first. SW (which descends itself) and TR (which has no such
                       switch) cannot take it.
  --trash              those commands delete into the trash (useRecycleBin) instead of for good
  --depth N            subfolderDepth of those commands, 0 (every level, the default) to 128:
                       the levels of subfolders queued, or for SW the levels it descends.
  --tr-music DEST:KEYWORD:EXT
                       TR's music category on, moving the files whose names hold KEYWORD and
                       end in EXT (without its dot) into the folder DEST: the keyword goes into
                       slot 1, the extension into slot 0, as the keyword editor stores them

  settings_image.py DATA --codes EM --subfolders /srv/tree
  settings_image.py DATA --codes WF,EM /srv/a /srv/b
  settings_image.py DATA --codes WF --subfolders --folders-from folders.txt
  settings_image.py DATA --codes TR --tr-music /srv/music:live:mp3 /srv/tree

The layout (little-endian throughout), as settings/SettingsData.h fixes it: the image is
2,630,068 bytes; bytes 0-3 hold the entry count (uint32); entry N starts at 6,148 + N * 10,092;
an entry opens with the execution path, UTF-16LE with a zero unit in a field of 261 units (522
bytes). Each command has a block at a fixed offset in the entry: execute (uint32) at +0,
includeSubfolders (uint32) at +12, subfolderDepth (uint8, 0 = all levels) at +16 and
useRecycleBin (uint32) at +20 in the plain blocks; SZ and PK keep the same four fields at the
same places; TR has only its 12-byte head.
"""

import argparse
import os
import struct
import sys

IMAGE_SIZE = 2_630_068
ENTRY_COUNT_OFFSET = 0
FIRST_ENTRY = 6_148
ENTRY_SIZE = 10_092
MAX_ENTRIES = 260
PATH_FIELD_BYTES = 522
MAX_DEPTH = 128
FILE_NAME = "Dustra_INF V2.dat"

# Offsets of each command's block within an entry.
BLOCKS = {
    "WF": 524,
    "FF": 552,
    "EM": 580,
    "BL": 608,
    "EX": 636,
    "SZ": 664,
    "TR": 700,
    "PK": 10_032,
    "SW": 10_064,
}
EXECUTE = 0
INCLUDE_SUBFOLDERS = 12
SUBFOLDER_DEPTH = 16
USE_RECYCLE_BIN = 20
# TR's music category: its switch, its destination (a path field) and its keyword table, whose
# slots are 256 bytes each: a 64-unit keyword, then a 64-unit extension.
MUSIC_ENABLED = 712
MUSIC_DESTINATION = 720
MUSIC_KEYWORDS = 1_768
KEYWORD_SLOT = 256
KEYWORD_SLOT_EXTENSION = 128  # slot 0's extension
KEYWORD_FIELD_BYTES = 128
# TR is only a head; SW descends by itself and its includeSubfolders stays 0.
WITHOUT_SUBFOLDER_SWITCH = ("TR", "SW")

assert FIRST_ENTRY + MAX_ENTRIES * ENTRY_SIZE == IMAGE_SIZE


def path_field(folder):
    path = os.path.abspath(folder)
    if not path.endswith("/"):
        path += "/"
    text = path.encode("utf-16-le", "surrogatepass") + b"\0\0"
    if len(text) > PATH_FIELD_BYTES:
        raise ValueError("folder path longer than 260 characters: %s" % path)
    return text


def keyword_field(text):
    field = text.encode("utf-16-le", "surrogatepass") + b"\0\0"
    if len(field) > KEYWORD_FIELD_BYTES:
        raise ValueError("keyword or extension longer than 63 characters: %s" % text)
    return field


def set_music_move(image, entry, music):
    destination, keyword, extension = music
    text = path_field(destination)
    struct.pack_into("<I", image, entry + MUSIC_ENABLED, 1)
    image[entry + MUSIC_DESTINATION : entry + MUSIC_DESTINATION + len(text)] = text
    for place, value in ((KEYWORD_SLOT * 1, keyword), (KEYWORD_SLOT_EXTENSION, extension)):
        field = entry + MUSIC_KEYWORDS + place
        text = keyword_field(value)
        image[field : field + len(text)] = text


def build_image(folders, codes, subfolders=False, depth=0, trash=False, music=None):
    if not 1 <= len(folders) <= MAX_ENTRIES:
        raise ValueError("%d folders given; an image holds 1 to %d" % (len(folders), MAX_ENTRIES))
    image = bytearray(IMAGE_SIZE)
    struct.pack_into("<I", image, ENTRY_COUNT_OFFSET, len(folders))
    for index, folder in enumerate(folders):
        entry = FIRST_ENTRY + index * ENTRY_SIZE
        text = path_field(folder)
        image[entry : entry + len(text)] = text
        for code in codes:
            block = entry + BLOCKS[code]
            struct.pack_into("<I", image, block + EXECUTE, 1)
            if code == "TR":
                if music:
                    set_music_move(image, entry, music)
                continue
            struct.pack_into("<I", image, block + INCLUDE_SUBFOLDERS, 1 if subfolders else 0)
            struct.pack_into("<B", image, block + SUBFOLDER_DEPTH, depth)
            struct.pack_into("<I", image, block + USE_RECYCLE_BIN, 1 if trash else 0)
    return bytes(image)


class UsageError(Exception):
    pass


class Parser(argparse.ArgumentParser):
    def error(self, message):
        raise UsageError(message)


def parse_plain(args):
    """The first form: DATA_DIR FOLDER [CODE ...]."""
    if len(args) < 2:
        raise UsageError("a data folder and a folder are needed")
    return args[0], [args[1]], [c.upper() for c in args[2:]], False, 0, False, None


def read_folder_list(name):
    stream = sys.stdin if name == "-" else open(name, encoding="utf-8", errors="surrogateescape")
    with stream:
        return [line.rstrip("\n") for line in stream if line.rstrip("\n")]


def parse_options(args):
    """The second form, with options; folders and options may come in any order."""
    parser = Parser(prog="settings_image.py", add_help=False)
    parser.add_argument("data_dir")
    parser.add_argument("folders", nargs="*")
    parser.add_argument("--codes", action="append", default=[])
    parser.add_argument("--subfolders", action="store_true")
    parser.add_argument("--depth", type=int, default=0)
    parser.add_argument("--folders-from")
    parser.add_argument("--trash", action="store_true")
    parser.add_argument("--tr-music")
    options = parser.parse_intermixed_args(args)
    folders = list(options.folders)
    if options.folders_from:
        folders += read_folder_list(options.folders_from)
    if not folders:
        raise UsageError("no folder given")
    codes = [c.upper() for group in options.codes for c in group.split(",") if c]
    if not 0 <= options.depth <= MAX_DEPTH:
        raise UsageError("--depth takes 0 to %d" % MAX_DEPTH)
    if options.subfolders:
        refused = [c for c in codes if c in WITHOUT_SUBFOLDER_SWITCH]
        if refused:
            raise UsageError("%s cannot include subfolders" % ", ".join(refused))
    music = None
    if options.tr_music:
        parts = options.tr_music.rsplit(":", 2)
        if len(parts) != 3 or not all(parts):
            raise UsageError("--tr-music takes DEST:KEYWORD:EXT")
        music = tuple(parts)
    return (options.data_dir, folders, codes, options.subfolders, options.depth, options.trash,
            music)


def main(argv):
    args = argv[1:]
    if any(a in ("-h", "--help") for a in args):
        sys.stdout.write(__doc__)
        return 0
    try:
        if any(a.startswith("--") for a in args):
            data_dir, folders, codes, subfolders, depth, trash, music = parse_options(args)
        else:
            data_dir, folders, codes, subfolders, depth, trash, music = parse_plain(args)
        codes = codes or ["SW"]
        unknown = [c for c in codes if c not in BLOCKS]
        if unknown:
            raise UsageError("unknown command code %s" % ", ".join(unknown))
        image = build_image(folders, codes, subfolders, depth, trash, music)
    except (UsageError, ValueError, OSError) as error:
        sys.stderr.write("settings_image.py: %s\n\n%s" % (error, __doc__))
        return 2
    os.makedirs(data_dir, exist_ok=True)
    target = os.path.join(data_dir, FILE_NAME)
    temporary = target + ".new"
    with open(temporary, "wb") as out:
        out.write(image)
    os.replace(temporary, target)
    print(target)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
