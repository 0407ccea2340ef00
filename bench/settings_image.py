#!/usr/bin/env python3
"""Writes a data folder for dustra-cli: a settings image with one execution folder.

  settings_image.py DATA_DIR FOLDER [CODE ...]

Writes "Dustra_INF V2.dat" into DATA_DIR (made when missing) with entryCount 1 and entry 0 for
FOLDER (made absolute, with a trailing "/"), every command given by its code switched on (SW
when none is given) for all subfolder levels, deleting permanently. Every other byte is zero.
Prints the path of the file written.

The layout (little-endian throughout): the image is 2,630,068 bytes; bytes 0-3 hold the entry
count (uint32); entry N starts at 6,148 + N * 10,092; an entry opens with the execution path,
UTF-16LE with a zero unit in a field of 261 units (522 bytes). Each command has a block at a
fixed offset in the entry: execute (uint32) at +0, subfolderDepth (uint8, 0 = all levels) at
+16 and useRecycleBin (uint32) at +20 in the plain blocks; SZ keeps the same three fields at the
same places; TR has only its 12-byte head.
"""

import os
import struct
import sys

IMAGE_SIZE = 2_630_068
ENTRY_COUNT_OFFSET = 0
FIRST_ENTRY = 6_148
ENTRY_SIZE = 10_092
MAX_ENTRIES = 260
PATH_FIELD_BYTES = 522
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
SUBFOLDER_DEPTH = 16
USE_RECYCLE_BIN = 20

assert FIRST_ENTRY + MAX_ENTRIES * ENTRY_SIZE == IMAGE_SIZE


def build_image(folder, codes):
    path = os.path.abspath(folder)
    if not path.endswith("/"):
        path += "/"
    text = path.encode("utf-16-le") + b"\0\0"
    if len(text) > PATH_FIELD_BYTES:
        raise ValueError("folder path longer than 260 characters: %s" % path)
    image = bytearray(IMAGE_SIZE)
    struct.pack_into("<I", image, ENTRY_COUNT_OFFSET, 1)
    entry = FIRST_ENTRY
    image[entry : entry + len(text)] = text
    for code in codes:
        block = entry + BLOCKS[code]
        struct.pack_into("<I", image, block + EXECUTE, 1)
        if code != "TR":
            struct.pack_into("<B", image, block + SUBFOLDER_DEPTH, 0)
            struct.pack_into("<I", image, block + USE_RECYCLE_BIN, 0)
    return bytes(image)


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    data_dir, folder = argv[1], argv[2]
    codes = [c.upper() for c in argv[3:]] or ["SW"]
    unknown = [c for c in codes if c not in BLOCKS]
    if unknown:
        sys.stderr.write("settings_image.py: unknown command code %s\n" % ", ".join(unknown))
        return 2
    image = build_image(folder, codes)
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
