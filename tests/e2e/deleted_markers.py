#!/usr/bin/env python3
"""Files whose contents and names each carry a marker of their own, written
to be deleted before a wipe, and the count of those markers in a raw image
after it.

  deleted_markers.py small FOLDER COUNT
                              writes COUNT files of 300 to 650 bytes in FOLDER
                              (made where missing), NMNAMEnnnnMARK.txt, each
                              its content marker NMBODYnnnnMARK repeated
  deleted_markers.py blocks FOLDER
                              makes FOLDER with 100 files of 8 KiB, each its
                              content marker NMBLOCKnnnnMARK repeated
  deleted_markers.py contents IMAGE TAG
                              prints how many of the content markers
                              TAGnnnnMARK are anywhere in IMAGE
  deleted_markers.py names IMAGE
                              prints how many of the name markers are anywhere
                              in IMAGE, in UTF-16 as NTFS keeps names

The sizes of the small files come from a fixed seed, so that every run writes
the same ones.
"""
import mmap
import os
import random
import re
import sys

SMALL_SEED = 20
SMALL_BYTES = (300, 650)
BLOCK_FILES = 100
BLOCK_BYTES = 8192


def repeated(body, size):
    return (body * (size // len(body) + 1))[:size]


def write_small(folder, count):
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(SMALL_SEED)
    for i in range(count):
        size = rng.randint(*SMALL_BYTES)
        with open(os.path.join(folder, "NMNAME%04dMARK.txt" % i), "wb") as f:
            f.write(repeated(b"NMBODY%04dMARK" % i, size))


def write_blocks(folder):
    os.makedirs(folder)
    for i in range(BLOCK_FILES):
        with open(os.path.join(folder, "b%03d" % i), "wb") as f:
            f.write(repeated(b"NMBLOCK%04dMARK" % i, BLOCK_BYTES))


def count_in_image(image, pattern):
    with open(image, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as d:
        return len(set(re.findall(pattern, d)))


def main(argv):
    command = argv[1] if len(argv) > 1 else ""
    if command == "small" and len(argv) == 4:
        write_small(argv[2], int(argv[3]))
    elif command == "blocks" and len(argv) == 3:
        write_blocks(argv[2])
    elif command == "contents" and len(argv) == 4:
        print(count_in_image(argv[2], re.escape(argv[3].encode()) + rb"([0-9]{4})MARK"))
    elif command == "names" and len(argv) == 3:
        digit = b"[0-9]\x00"
        name = re.escape("NMNAME".encode("utf-16-le")) + b"(" + digit * 4 + b")" + re.escape("MARK".encode("utf-16-le"))
        print(count_in_image(argv[2], name))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
