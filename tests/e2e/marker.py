#!/usr/bin/env python3
"""Marker data for the residue tests.

A marker is one block of 4096 random bytes. The marker file is that block
repeated, so every cluster of the file (any cluster size that is a multiple of
512 bytes) holds whole copies of the block's 512-byte sectors at sector-aligned
places on the device, whatever the file system does with the file's layout.

  marker.py block FILE            write a new random 4096-byte block to FILE
  marker.py write BLOCK FILE SIZE write the marker file: BLOCK repeated, SIZE bytes
                                  ("full": until the volume takes no more)
  marker.py count [--places FILE] BLOCK... IMAGE
                                  count what is left of each marker in a raw image;
                                  with --places, also write to FILE the number of
                                  every sector found (of any of the markers), one
                                  a line, in rising order

`count` prints one line per BLOCK, "blocks=N sectors=M": N is the number of whole copies
of the 4096-byte block found anywhere in the image (at any byte offset), M the
number of 512-byte-aligned sectors of the image that equal one of the block's
eight sectors (residue of a partly overwritten cluster counts here too).
"""
import errno
import mmap
import os
import sys

BLOCK = 4096
SECTOR = 512


def make_block(path):
    data = os.urandom(BLOCK)
    # Eight different sectors, none of them all zeros, so a sector match is
    # a match of this marker and nothing else.
    sectors = {data[i:i + SECTOR] for i in range(0, BLOCK, SECTOR)}
    assert len(sectors) == BLOCK // SECTOR
    with open(path, "wb") as f:
        f.write(data)


def read_block(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) != BLOCK:
        sys.exit("marker.py: %s is not a %d-byte block" % (path, BLOCK))
    return data


def write_marker(block_path, path, size):
    block = read_block(block_path)
    chunk = block * 256  # 1 MiB
    full = size == "full"
    left = 1 << 62 if full else int(size)
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    try:
        while left > 0:
            piece = chunk[:left] if left < len(chunk) else chunk
            try:
                done = os.write(fd, piece)
            except OSError as e:
                if not (full and e.errno == errno.ENOSPC):
                    raise
                if len(piece) == BLOCK:
                    break
                chunk = block  # the last bits, a block at a time
                continue
            left -= done
            if done < len(piece):
                if not full:
                    raise OSError(errno.ENOSPC, "short write")
                chunk = block
        os.fsync(fd)
    finally:
        os.close(fd)
    print(os.stat(path).st_size)


def count(block_paths, image, places=None):
    blocks = [read_block(p) for p in block_paths]
    owner = {}  # sector -> index of the marker it belongs to
    for n, block in enumerate(blocks):
        for i in range(0, BLOCK, SECTOR):
            owner[block[i:i + SECTOR]] = n
    first_bytes = {s[:8] for s in owner}
    whole = [0] * len(blocks)
    found = [0] * len(blocks)
    with open(image, "rb") as f:
        size = os.fstat(f.fileno()).st_size
        if size > 0:
            with mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as m:
                for n, block in enumerate(blocks):
                    at = m.find(block)
                    while at >= 0:
                        whole[n] += 1
                        at = m.find(block, at + BLOCK)
                view = memoryview(m)
                for off in range(0, size - SECTOR + 1, SECTOR):
                    if view[off:off + 8].tobytes() in first_bytes:
                        n = owner.get(view[off:off + SECTOR].tobytes())
                        if n is not None:
                            found[n] += 1
                            if places is not None:
                                places.write("%d\n" % (off // SECTOR))
                view.release()
    for n in range(len(blocks)):
        print("blocks=%d sectors=%d" % (whole[n], found[n]))


def main(argv):
    if len(argv) == 3 and argv[1] == "block":
        make_block(argv[2])
    elif len(argv) == 5 and argv[1] == "write":
        write_marker(argv[2], argv[3], argv[4])
    elif len(argv) >= 6 and argv[1:3] == ["count", "--places"]:
        with open(argv[3], "w") as places:
            count(argv[4:-1], argv[-1], places)
    elif len(argv) >= 4 and argv[1] == "count":
        count(argv[2:-1], argv[-1])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
