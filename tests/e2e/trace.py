#!/usr/bin/env python3
"""Checks the writes of a run against the program's output rules.

  trace.py TRACE OUT TARGET

TRACE is `strace -f -qq -y -xx -s 4096 -e trace=openat,write,writev,pwrite64,...`
of one full run whose standard output went to the file OUT, in the target
folder TARGET as the program prints it ('/mnt/x/' on Linux, 'N:\\' on
Windows). The checks:

- nothing is written to standard error, and nothing to any file other than
  standard output, the work files and the terminal (titles);
- standard output gets one write per text and one more for each line end,
  which is the build's alone (LF on Linux, CR LF on Windows): the writes are exactly the texts of the output's lines
  as the program builds them, in order, and together they are the file OUT;
- each work file gets the blocks its size rule gives (40 blocks of
  chunkLimit \\ 40 bytes, or one block of chunkLimit bytes below 4096), and a
  large file's ten dots each come before its four blocks;
- a block is written in writes of at most one piece (1 MiB), each of the
  whole rest of the block or one piece, whichever is less, so a piece the
  volume takes in part is completed by the next write; a write the volume
  refuses ends its block, which is not tried again.
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import output  # noqa: E402

CALL = re.compile(r'^(?:\[pid +)?(\d+)\]? *(write|pwrite64|writev|pwritev2?)\((\d+)<([^>]*)>, (.*)\) += (-?\d+)(?: .*)?$')
HEX = re.compile(r'\\x([0-9a-f]{2})')
RECORD_FILE_BYTES = 640  # a small work file of the record phase
PIECE_BYTES = 1 << 20  # the most the system layer hands to one write
OPEN = re.compile(r'^(?:\[pid +)?\d+\]? *openat\([^,]*, "((?:\\x[0-9a-f]{2})*)", (O_[A-Z_|]+)[^)]*\) += (-?\d+)')


def unhex(text):
    return bytes(int(h, 16) for h in HEX.findall(text)).decode("utf-8", "replace")


def opened_work_files(path):
    """Numbers of the work files that an open for writing succeeded on."""
    opened = set()
    for line in open(path, encoding="utf-8", errors="replace"):
        m = OPEN.match(line)
        if m and "O_WRONLY" in m.group(2) and int(m.group(3)) >= 0:
            # Relative to the held folder, or a whole path.
            wm = re.search(r'(?:^|/)(\d{8})\.NM!$', unhex(m.group(1)))
            if wm:
                opened.add(int(wm.group(1)))
    return opened


def parse(path):
    """[(pid, fd, file, data or None, asked, result)] for every write."""
    calls = []
    for line in open(path, encoding="utf-8", errors="replace"):
        line = line.rstrip("\n")
        if "(" not in line or "<unfinished" in line or "resumed>" in line:
            if "write" in line and ("<unfinished" in line or "resumed>" in line):
                raise SystemExit("trace.py: a write split by another thread: %s" % line)
            continue
        m = CALL.match(line)
        if not m:
            if re.search(r'\b(write|pwrite64|writev|pwritev2?)\(', line):
                raise SystemExit("trace.py: cannot read the trace line %r" % line[:200])
            continue
        pid, call, fd, name, args, result = m.groups()
        # -xx shows the path in hex too.
        name = unhex(name) if "\\x" in name else name
        if call != "write":
            calls.append((pid, int(fd), name, None, -1, int(result), call))
            continue
        sm = re.match(r'^"((?:\\x[0-9a-f]{2})*)"(\.\.\.)?, (\d+)$', args)
        if not sm:
            raise SystemExit("trace.py: cannot read the write %r" % line[:200])
        data = bytes(int(h, 16) for h in HEX.findall(sm.group(1)))
        asked = int(sm.group(3))
        if sm.group(2) is None and len(data) != asked:
            raise SystemExit("trace.py: a write of %d bytes shows %d" % (asked, len(data)))
        calls.append((pid, int(fd), name, data if sm.group(2) is None else None, asked, int(result), call))
    return calls


def expected_texts(lines, small, end):
    """The texts the program writes for each line of its output, in order.
    A large work file's dots are ten texts, one before each four writes; a
    small file's (numbers in `small`) are one text of ten dots."""
    texts = []
    n = 0
    for line in lines:
        m = re.fullmatch(r'(Writing .*\.NM! )(\.*)( Free space .* bytes)?', line)
        r = re.fullmatch(r'(Restoring free space )(\.*)', line)
        if m:
            n += 1
            texts.append(m.group(1))
            if n in small:
                texts.append(m.group(2))
            else:
                texts.extend("." * len(m.group(2)))
            if m.group(3):
                texts.append(m.group(3))
        elif r:
            texts.append(r.group(1))
            texts.extend("." * len(r.group(2)))
        elif line:
            texts.append(line)
        texts.append(end)
    return [t.encode("latin-1") for t in texts]


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__)
    trace, out_path, target = argv[1:]
    problems = []
    calls = parse(trace)
    run = output.parse_run(out_path, target)
    out_real = os.path.realpath(out_path)
    out_bytes = open(out_path, "rb").read()
    end = "\n" if target.startswith("/") else "\r\n"
    end_bytes = end.encode()

    stdout_writes = []
    events = []  # ("text", bytes) or ("file", n, size)
    files = {}
    results = {}
    refused = 0
    completed = 0
    pieces = 0
    # Each block the program writes, from the rule's size: the work file's
    # position, and how much of the block is still owed to it (0: none open).
    rule_sizes = {n: size for n, size, count in output.expected_writes(run)}
    position = {}
    owed = {}
    for pid, fd, name, data, asked, result, call in calls:
        if call != "write":
            problems.append("a %s call to %s: the program makes plain writes only" % (call, name))
            continue
        wm = re.search(r'/(\d{8})\.NM!$', name)
        if fd == 2:
            problems.append("a write to standard error (%s): %r" % (name, data))
        elif fd == 1 and os.path.realpath(name) == out_real:
            if data is None:
                problems.append("a standard-output write too long to check (%d bytes)" % asked)
                continue
            if result != asked:
                problems.append("standard output took %d of %d bytes" % (result, asked))
            stdout_writes.append(data)
            events.append(("text", data))
        elif wm:
            n = int(wm.group(1))
            at = position.get(n, 0)
            if data is not None and data.strip(b"\0"):
                problems.append("work file %d got bytes other than zeros" % n)
            if owed.get(n, 0) == 0:
                # A new block; the record phase's probe, not in the rule, is
                # one write.
                size = rule_sizes.get(n, asked)
                owed[n] = size
                files.setdefault(n, []).append(size)
                results.setdefault(n, []).append(0)
                events.append(("file", n, size))
            else:
                completed += 1
                size = files[n][-1]
            left = owed[n]
            want = min(left, PIECE_BYTES)
            if asked != want:
                problems.append("work file %d: a write of %d bytes at %d, where the pieces of a block of %d give %d" % (
                    n, asked, at, size, want))
                owed[n] = 0
                continue
            if size > PIECE_BYTES:
                pieces += 1
            if result > 0:
                position[n] = at + result
                results[n][-1] += result
                owed[n] = left - result
            if result != asked:
                refused += 1
            if result <= 0:
                owed[n] = 0  # refused: the block ends here
        elif name.startswith("/dev/tty") or name.startswith("/dev/pts/"):
            pass  # the console title
        else:
            problems.append("a write to %s (fd %d): %r" % (name, fd, (data or b"")[:60]))

    # Standard output: one write per text, the line end alone, nothing else.
    if b"".join(stdout_writes) != out_bytes:
        problems.append("the standard-output writes do not add up to the output")
    for data in stdout_writes:
        if data != end_bytes and (b"\r" in data or b"\n" in data):
            problems.append("a write mixes a line end into a text: %r" % data[:80])
        if not data:
            problems.append("an empty write")
    lines = out_bytes[:-len(end_bytes)].decode("latin-1").split(end)
    sizes = output.expected_writes(run)
    want = expected_texts(lines, {n for n, size, count in sizes if count == 1}, end)
    if stdout_writes != want:
        for i, (got, exp) in enumerate(zip(stdout_writes, want)):
            if got != exp:
                problems.append("standard-output write %d is %r where the rule gives %r" % (i + 1, got[:60], exp[:60]))
                break
        else:
            problems.append("%d standard-output writes, the rule gives %d" % (len(stdout_writes), len(want)))

    # Work files: sizes and counts from the rule.
    rule = {n: (size, count) for n, size, count in sizes}
    small = {n for n, (size, count) in rule.items() if count == 1}
    opened = opened_work_files(trace)
    for n in list(rule):
        if n not in opened:
            # A work file whose open failed gets no writes at all.
            rule[n] = (0, 0)
    for n, (size, count) in rule.items():
        got = files.get(n, [])
        aborted_file = run["aborted"] and n == run["files"]
        if aborted_file:
            ok = 1 <= len(got) <= count and all(s == size for s in got)
        else:
            ok = got == [size] * count
        if not ok:
            shown = got if len(set(got)) > 1 else "%d x %s" % (len(got), got[0] if got else "-")
            problems.append("work file %d: writes %s, the rule gives %d x %d" % (n, shown, count, size))
    for n in files:
        # The record phase's first small file, where the volume keeps no data
        # in its records: the full volume refuses its bytes, and the output
        # does not show it.
        probe = (n == len(rule) + 1 and all(size == RECORD_FILE_BYTES for size in files[n])
                 and all(r < RECORD_FILE_BYTES for r in results[n]))
        if n not in rule and not probe:
            problems.append("writes to work file %d, which the output does not show" % n)

    # Order: the dots of each file come each before its four writes.
    pattern = []
    for n, (size, count) in rule.items():
        dots = [".........."] if n in small else ["."] * 10
        if count == 0:
            pattern.append(dots)
        elif count == 1:
            pattern.append(dots + ["w"])
        else:
            pattern.append(([".", "w", "w", "w", "w"]) * 10)
    seq = []
    current = None
    for ev in events:
        if ev[0] == "text" and ev[1].startswith(b"Writing "):
            current = []
            seq.append(current)
        elif current is not None and ev[0] == "text" and ev[1] in (b".", b".........."):
            current.append(ev[1].decode())
        elif current is not None and ev[0] == "file":
            current.append("w")
        elif ev[0] == "text":
            current = None
    for n, (got, exp) in enumerate(zip(seq, pattern), 1):
        if run["aborted"] and n == run["files"]:
            exp = exp[:len(got)]
        if got != exp:
            problems.append("work file %d: dots and writes come as %s" % (n, " ".join(got)))

    for p in problems[:20]:
        print("trace: " + p)
    if problems:
        sys.exit(1)
    print("trace: %d standard-output writes; %d work files, %d opened, with %s blocks (%d writes refused in whole or part, %d writes after the first of a block, %d pieces of large blocks), all as the rules give" % (
        len(stdout_writes), len(rule), len(opened), "+".join(str(len(v)) for v in files.values()) or "no", refused, completed, pieces))


if __name__ == "__main__":
    main(sys.argv)
