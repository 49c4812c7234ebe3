#!/usr/bin/env python3
"""Real files for the recovery tests, and the judge of what a tool got back.

  recfiles.py make DIR MANIFEST [SEED]
      writes a folder of JPEG, PNG, PDF, ZIP and text files of 300 bytes to
      5 MiB into DIR, and one line per file to MANIFEST: marker, size, the
      marker's offset in the file, sha256, name. Every file carries its
      marker (NMREC- and 12 hex digits) in its name and, uncompressed, near
      its start (a text line, a PNG tEXt chunk, a JPEG comment, a PDF
      comment, a ZIP member's name), so that a file a tool brings back can
      be told apart from the others and judged whole by its checksum.
  recfiles.py judge MANIFEST DIR...
      reads every file below the DIRs (what photorec or icat wrote) and
      prints the markers of the files recovered whole: every byte of the
      original, in order, somewhere in one recovered file (a carver may run
      a file on into the ones that follow it on the disk, or start it early).
  recfiles.py names MANIFEST FILE
      prints the markers of the files whose names appear in FILE (a listing
      of fls).
  recfiles.py places MANIFEST IMAGE
      prints "OFFSET MARKER KIND" for every copy of a marker in the raw
      image: KIND "content" for the marker itself, "name" for a file's name
      (in ASCII or UTF-16).
  recfiles.py unreached IMAGE BLOCK FREE PLACES
      of the free blocks in FREE ("first count" a line, in blocks of BLOCK
      bytes), prints "nonzero N", the number that are not all zeros, and
      "outside OFFSET MARKER" for every content place of PLACES in none.
  recfiles.py outside RANGES PLACES KIND
      prints the places of KIND in PLACES that lie in none of RANGES
      ("first length" a line, in bytes).

JPEG needs Pillow (Debian's python3-pil); everything else is the standard
library.
"""
import bisect
import hashlib
import io
import mmap
import os
import random
import re
import struct
import sys
import zipfile
import zlib

MIN_SIZE = 300
MAX_SIZE = 5 * 1024 * 1024
MARKER = re.compile(rb"NMREC-[0-9a-f]{12}")
KINDS = ("txt", "png", "jpg", "pdf", "zip")
# Sizes spread evenly on a log scale, so small files (the ones metadata may
# keep inline) are as many as large ones. The number of each kind.
PER_KIND = 40
ZIP_TIME = (2024, 5, 1, 12, 0, 0)

WORDS = (b"alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo "
         b"lima mike november oscar papa quebec romeo sierra tango uniform "
         b"victor whiskey xray yankee zulu").split()


def text_bytes(rng, size, marker):
    out = bytearray(b"%s\n" % marker)
    while len(out) < size:
        line = b" ".join(rng.choice(WORDS) for _ in range(rng.randint(4, 12)))
        out += line + b" %d\n" % rng.getrandbits(32)
    out = out[:size - 1] + b"\n"
    return bytes(out)


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def png_bytes(rng, size, marker):
    # Random pixels do not compress, so the file is about as large as its
    # pixels: a square of RGB about SIZE bytes.
    side = max(1, int(((size - 120) / 3) ** 0.5))
    raw = bytearray()
    for _ in range(side):
        raw += b"\0" + rng.randbytes(side * 3)
    return (b"\x89PNG\r\n\x1a\n"
            + png_chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0))
            + png_chunk(b"tEXt", b"Comment\0" + marker)
            + png_chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + png_chunk(b"IEND", b""))


def jpeg_bytes(rng, size, marker):
    from PIL import Image
    # Noise at quality 90 takes about 1.5 bytes a pixel.
    side = max(8, int((max(size - 700, 64) / 1.5) ** 0.5))
    img = Image.frombytes("RGB", (side, side), rng.randbytes(side * side * 3))
    buf = io.BytesIO()
    img.save(buf, "JPEG", quality=90)
    data = buf.getvalue()
    # A comment segment right after the start of image.
    com = b"\xff\xfe" + struct.pack(">H", len(marker) + 2) + marker
    return data[:2] + com + data[2:]


def pdf_bytes(rng, size, marker):
    # A one-page PDF written by hand: its text shows the marker, and a
    # stream of comment lines in the page's content brings it to SIZE.
    filler = bytearray()
    want = max(0, size - 700)
    while len(filler) < want:
        filler += b"%% %s\n" % rng.randbytes(30).hex().encode()
    content = b"BT /F1 12 Tf 72 720 Td (%s) Tj ET\n" % marker + bytes(filler[:want])
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
        b"/Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
        b"<< /Length %d >>\nstream\n%sendstream" % (len(content), content),
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    out = bytearray(b"%%PDF-1.4\n%% %s\n" % marker)
    offsets = []
    for n, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (n, body)
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(out)


def zip_bytes(rng, size, marker):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        # A fixed time, so that the same seed makes the same archive.
        z.writestr(zipfile.ZipInfo(marker.decode() + ".txt", ZIP_TIME), b"%s\n" % marker)
        # Random bytes do not deflate: the archive is about SIZE bytes.
        z.writestr(zipfile.ZipInfo("data.bin", ZIP_TIME), rng.randbytes(max(0, size - 400)),
                   zipfile.ZIP_DEFLATED)
        z.comment = marker
    return buf.getvalue()


MAKERS = {"txt": text_bytes, "png": png_bytes, "jpg": jpeg_bytes, "pdf": pdf_bytes, "zip": zip_bytes}


def make(folder, manifest, seed):
    rng = random.Random(seed)
    os.makedirs(folder, exist_ok=True)
    lines = []
    # Written in a shuffled order, as a user's files are: files of one kind
    # side by side on the disk would be carved as one (photorec runs a text
    # file on into the next one).
    order = [(kind, i) for kind in KINDS for i in range(PER_KIND)]
    rng.shuffle(order)
    for kind, i in order:
            # Even steps on a log scale from MIN_SIZE to MAX_SIZE, each kind
            # shifted a little so that no two kinds share sizes.
            frac = (i + KINDS.index(kind) / len(KINDS)) / PER_KIND
            target = int(MIN_SIZE * (MAX_SIZE / MIN_SIZE) ** frac)
            marker = b"NMREC-%012x" % rng.getrandbits(48)
            data = MAKERS[kind](rng, target, marker)
            if not MIN_SIZE <= len(data) <= MAX_SIZE:
                continue  # the smallest archive comes out below the smallest size
            name = "%s-%s.%s" % (kind, marker.decode()[6:], kind)
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
                # One file at a time on the disk, in this order.
                f.flush()
                os.fsync(f.fileno())
            lines.append("%s %d %d %s %s\n" % (marker.decode(), len(data), data.index(marker),
                                               hashlib.sha256(data).hexdigest(), name))
    with open(manifest, "w") as f:
        f.writelines(lines)


def read_manifest(path):
    files = {}
    with open(path) as f:
        for line in f:
            marker, size, at, digest, name = line.split()
            files[marker.encode()] = (int(size), digest, name, int(at))
    return files


def judge(manifest, folders):
    files = read_manifest(manifest)
    whole = set()
    for folder in folders:
        for root, _, names in os.walk(folder):
            for name in names:
                with open(os.path.join(root, name), "rb") as f:
                    data = f.read()
                for match in MARKER.finditer(data):
                    entry = files.get(match.group())
                    if not entry or match.group() in whole:
                        continue
                    size, digest, _, at = entry
                    start = match.start() - at
                    if start >= 0 and hashlib.sha256(data[start:start + size]).hexdigest() == digest:
                        whole.add(match.group())
    for marker in sorted(whole):
        print(marker.decode())


def names(manifest, listing):
    files = read_manifest(manifest)
    with open(listing, "rb") as f:
        text = f.read()
    found = set()
    for marker, (_, _, name, _) in files.items():
        if name.encode() in text:
            found.add(marker)
    for marker in sorted(found):
        print(marker.decode())


NAME = b"(?:" + b"|".join(k.encode() for k in KINDS) + rb")-([0-9a-f]{12})"


def utf16(text):
    return b"".join(re.escape(bytes([c])) + b"\x00" for c in text)


# A name in UTF-16 (NTFS, exFAT), its digits cut at 11: exFAT keeps a name
# in pieces of 15 characters.
NAME16 = (b"(?:" + b"|".join(utf16(k.encode()) for k in KINDS) + b")" + utf16(b"-")
          + b"((?:[0-9a-f]\x00){11})")


def places(manifest, image):
    files = read_manifest(manifest)
    by_prefix = {m[6:17]: m for m in files}
    patterns = [
        (re.compile(rb"NMREC-([0-9a-f]{12})"), "content"),
        (re.compile(NAME), "name"),
        (re.compile(NAME16), "name"),
    ]
    with open(image, "rb") as f:
        if os.fstat(f.fileno()).st_size == 0:
            return
        with mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as m:
            for pattern, kind in patterns:
                for match in pattern.finditer(m):
                    digits = match.group(1).replace(b"\x00", b"")
                    marker = b"NMREC-" + digits if len(digits) == 12 else by_prefix.get(digits)
                    if marker in files:
                        print(match.start(), marker.decode(), kind)


def read_spans(path, unit):
    """The ranges of PATH, "first count" a line in UNITs, as sorted byte
    ranges (start, end)."""
    spans = []
    with open(path) as f:
        for line in f:
            first, count = map(int, line.split())
            spans.append((first * unit, (first + count) * unit))
    spans.sort()
    return spans


def outside(spans, place_file, kind):
    """The places of KIND in PLACE_FILE ("offset marker kind" lines) that lie
    in none of SPANS."""
    starts = [start for start, _ in spans]
    left = []
    with open(place_file) as f:
        for line in f:
            offset, marker, what = line.split()
            if what != kind:
                continue
            i = bisect.bisect_right(starts, int(offset)) - 1
            if i < 0 or int(offset) >= spans[i][1]:
                left.append("%s %s" % (offset, marker))
    return left


def unreached(image, block, ranges, place_file):
    """Of the free blocks listed in RANGES, how many are not all zeros; and
    every content place of PLACE_FILE outside them."""
    spans = read_spans(ranges, block)
    nonzero = 0
    zero = bytes(block)
    with open(image, "rb") as f:
        for start, end in spans:
            f.seek(start)
            for _ in range((end - start) // block):
                if f.read(block) != zero:
                    nonzero += 1
    print("nonzero", nonzero)
    for place in outside(spans, place_file, "content"):
        print("outside", place)


def main(argv):
    if len(argv) in (4, 5) and argv[1] == "make":
        make(argv[2], argv[3], int(argv[4]) if len(argv) == 5 else 1)
    elif len(argv) >= 4 and argv[1] == "judge":
        judge(argv[2], argv[3:])
    elif len(argv) == 4 and argv[1] == "names":
        names(argv[2], argv[3])
    elif len(argv) == 4 and argv[1] == "places":
        places(argv[2], argv[3])
    elif len(argv) == 6 and argv[1] == "unreached":
        unreached(argv[2], int(argv[3]), argv[4], argv[5])
    elif len(argv) == 5 and argv[1] == "outside":
        for place in outside(read_spans(argv[2], 1), argv[3], argv[4]):
            print(place)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
