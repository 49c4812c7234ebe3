#!/usr/bin/env python3
"""The shape of a wipe's standard output, checked line by line.

  output.py run OUT TARGET      check a full run (fill and restore) in TARGET
                                (the target folder as the program prints it,
                                e.g. 'C:\\' or 'N:\\') and print a summary
  output.py writes OUT TARGET   print the work-file writes the program's rules
                                give for that run: one line per work file,
                                "NUMBER SIZE COUNT"

A full run reads: the banner; "Press Escape key to cleanly abort."; "Size of
TARGET N bytes"; " Free space N bytes"; one progress line per work file,
"Writing TARGET00000001.NM! .......... Free space N bytes"; after Escape, the
cut-short progress line of the open file and the abort message (of the
Escape key, or of a stop request) instead of the last complete line, or the
progress line of a work file whose name another program took, with no dot;
after a fill that was not cut short, where the volume keeps small files in its
file records, "Writing small work files ", a dot for the first small work file and
each thousand after it, and " N files" (cut short like a progress line, then
the abort message); "Restoring free space " and a dot per work file of the
fill found and one per thousand small work files; the final " Free space
N bytes"; " Trimmed N bytes" where the system trimmed the free space
afterwards; and then the error lines, in this order: 'Error:
"TARGET00000004.NM!" was created by another program.' for a taken name,
'Error: Could not write work files in "TARGET".' when no work file took a
byte, 'Error: The device did not take the zeros of "TARGET00000001.NM!".' for
a flush or a write the device refused (that file's line may end after
fewer dots), 'Error: Could not read the free space of "TARGET".' (the line of
the file after which it failed ends after its dots), 'Error: Could not commit the deletion of the work
files in "TARGET".', one 'Error: "TARGET00000001.NM!" was replaced by another
program.' per work file whose name held another's entry at the restore, and
one 'Error: Could not delete "TARGET00000001.NM!".' per work file left. Every
line ends in CR LF.

A TARGET that begins with "/" is the Linux build's: its lines end in LF
alone, its error lines are on standard error (read from OUT.err, after the
lines of OUT), and after the final figures a line may say what the file
system keeps back: " Not reached N bytes the file system keeps back; only a
trim reaches them".

The summary is one line of KEY=VALUE words: files (work files opened), taken
(the number of the work file another program took, or 0), aborted
(0 or 1), stopped (1 when a stop request ended the fill), dots (of the
cut-short line), restored (dots of the restore line), size, initial and final
(the byte figures), trimmed (its figure, or - when there is no such line),
frees (the figure of each progress line, comma-separated), kept (the figure
of the line of what the file system keeps back, or -), small (small work
files; -1 when their line was cut short), error (0 or 1), unflushed (the
number of the work file the device did not take, or 0), unread (1 when a
free-space read failed), commit (1 when the
commit failed), replaced and undeleted (the numbers of the work files named
as replaced and as left, comma-separated).
"""
import os
import re
import sys

BANNER = "Nullmark 20160712"
PRESS = "Press Escape key to cleanly abort."
ABORT = "User pressed Escape key! Aborting, please be patient while free space is restored."
STOPPED = "Stop requested! Aborting, please be patient while free space is restored."
NUMBER = r"(0|[1-9][0-9]{0,2}(?:,[0-9]{3})*)"
MAX_WORK_FILE_BYTES = 2147483647
SLICES = 40
SMALL = 4096
SMALL_LINE = "Writing small work files "
PER_DOT = 1000
KEPT = " Not reached " + NUMBER + " bytes the file system keeps back; only a trim reaches them"


def number(text):
    return int(text.replace(",", ""))


def lines_of(path, end):
    data = open(path, "rb").read()
    name = "LF" if end == b"\n" else "CR LF"
    if not data.endswith(end):
        raise ValueError("the output does not end with %s: %r" % (name, data[-60:]))
    lines = data[:-len(end)].split(end)
    for line in lines:
        if b"\r" in line or b"\n" in line:
            raise ValueError("a line end other than %s in %r" % (name, line[:80]))
    return [line.decode("latin-1") for line in lines]


def program_lines(path, target):
    """The lines of a run: the Linux build's standard output and then its
    standard error, the Windows build's standard output."""
    if not target.startswith("/"):
        return lines_of(path, b"\r\n")
    lines = lines_of(path, b"\n")
    try:
        if os.path.getsize(path + ".err"):
            lines += lines_of(path + ".err", b"\n")
    except FileNotFoundError:
        pass
    return lines


def parse_run(path, target):
    lines = program_lines(path, target)
    t = re.escape(target)
    at = 0

    def take(pattern, what):
        nonlocal at
        if at >= len(lines):
            raise ValueError("line %d: expected %s, found the end of the output" % (at + 1, what))
        m = re.fullmatch(pattern, lines[at])
        if not m:
            raise ValueError("line %d: expected %s, found %r" % (at + 1, what, lines[at]))
        at += 1
        return m

    take(re.escape(BANNER), "the banner")
    take(re.escape(PRESS), "the Escape hint")
    size = number(take("Size of " + t + " " + NUMBER + " bytes", "the Size of line").group(1))
    initial = number(take(" Free space " + NUMBER + " bytes", "the first free-space line").group(1))
    frees = []
    taken = 0
    aborted = False
    stopped = False
    dots = 10
    short = 0
    unread_line = 0
    while at < len(lines) and lines[at].startswith("Writing ") and not lines[at].startswith(SMALL_LINE):
        n = len(frees) + 1
        name = re.escape("Writing " + target + "%08d.NM! " % n)
        m = re.fullmatch(name + r"(\.{0,10})(?: Free space " + NUMBER + " bytes)?", lines[at])
        if not m:
            raise ValueError("line %d: expected the progress line of work file %d, found %r" % (at + 1, n, lines[at]))
        at += 1
        if m.group(2) is None and not m.group(1):
            # A name another program took: the fill ended there, before the
            # file's first write, and the file is not the run's.
            taken = n
            break
        if m.group(2) is None and at < len(lines) and lines[at] not in (ABORT, STOPPED):
            # The free space could not be read after the file: its line
            # ends after its dots, the fill there, and a line at the end
            # says so.
            unread_line = n
            frees.append(None)
            break
        if m.group(2) is None:
            aborted = True
            dots = len(m.group(1))
            if dots == 0:
                raise ValueError("the cut-short progress line of work file %d has no dot" % n)
            stopped = take(re.escape(ABORT) + "|" + re.escape(STOPPED), "the abort message").group(0) == STOPPED
            frees.append(None)
            break
        if len(m.group(1)) != 10:
            # A write the device refused ends its file's line after the
            # dots so far; the refused flush's line names that file.
            if short:
                raise ValueError("line %d: a complete progress line with %d dots" % (at, len(m.group(1))))
            short = n
        frees.append(number(m.group(2)))
    small = 0
    if not aborted and at < len(lines) and lines[at].startswith(SMALL_LINE):
        m = re.fullmatch(re.escape(SMALL_LINE) + r"(\.+)(?: " + NUMBER + " files)?", lines[at])
        if not m:
            raise ValueError("line %d: expected the small work files line, found %r" % (at + 1, lines[at]))
        at += 1
        if m.group(2) is None:
            aborted = True
            stopped = take(re.escape(ABORT) + "|" + re.escape(STOPPED), "the abort message").group(0) == STOPPED
            small = -1
        else:
            small = number(m.group(2))
            if small == 0 or len(m.group(1)) != (small + PER_DOT - 1) // PER_DOT:
                raise ValueError("line %d: %d dots for %d small work files" % (at, len(m.group(1)), small))
    restored = len(take(r"Restoring free space (\.*)", "the restore line").group(1))
    final = number(take(" Free space " + NUMBER + " bytes", "the final free-space line").group(1))
    trimmed = "-"
    if at < len(lines) and lines[at].startswith(" Trimmed "):
        trimmed = number(take(" Trimmed " + NUMBER + " bytes", "the trim line").group(1))
    kept = "-"
    if at < len(lines) and lines[at].startswith(" Not reached "):
        kept = number(take(KEPT, "the line of what the file system keeps back").group(1))
    if taken:
        take(re.escape('Error: "' + target + "%08d.NM!" % taken + '" was created by another program.'),
             "the line naming the work file another program took")
    error = 0
    if at < len(lines) and lines[at] == 'Error: Could not write work files in "' + target + '".':
        at += 1
        error = 1
    unflushed = 0
    m = re.fullmatch(re.escape('Error: The device did not take the zeros of "' + target) + r'([0-9]{8})\.NM!"\.',
                     lines[at]) if at < len(lines) else None
    if m:
        at += 1
        unflushed = int(m.group(1))
    unread = 0
    if at < len(lines) and lines[at] == 'Error: Could not read the free space of "' + target + '".':
        at += 1
        unread = 1
    if unread_line and not unread:
        raise ValueError("work file %d's line has no figure, and no line says the free space was unread" % unread_line)
    if short and (short != len(frees) or unflushed != short):
        raise ValueError("work file %d has a short progress line, and the device's refusal names %d" % (short, unflushed))
    commit = 0
    if at < len(lines) and lines[at] == 'Error: Could not commit the deletion of the work files in "' + target + '".':
        at += 1
        commit = 1
    replaced = []
    while at < len(lines):
        m = re.fullmatch(re.escape('Error: "' + target) + r'([0-9]{8})\.NM!" was replaced by another program\.',
                         lines[at])
        if not m:
            break
        at += 1
        replaced.append(int(m.group(1)))
    undeleted = []
    while at < len(lines):
        m = take(re.escape('Error: Could not delete "' + target) + r'([0-9]{8})\.NM!"\.', "the end or an error line")
        undeleted.append(int(m.group(1)))
    if undeleted != sorted(undeleted):
        raise ValueError("the work files left are not named in rising order: %s" % undeleted)
    if at != len(lines):
        raise ValueError("line %d: unexpected %r after the end of the run" % (at + 1, lines[at]))
    small_dots = (small + PER_DOT - 1) // PER_DOT if small > 0 else 0
    if small >= 0 and restored > len(frees) + small_dots:
        raise ValueError("the restore line has %d dots for %d work files" % (restored, len(frees)))
    return dict(files=len(frees), taken=taken, aborted=int(aborted), stopped=int(stopped), dots=dots if aborted else 10,
                restored=restored, size=size, initial=initial, final=final, trimmed=trimmed, kept=kept, frees=frees, small=small,
                error=error, unflushed=unflushed, unread=unread, commit=commit, replaced=replaced, undeleted=undeleted)


def expected_writes(run):
    """(number, size, count) for each work file, from the figures the run printed."""
    free = run["initial"]
    out = []
    for n, after in enumerate(run["frees"], 1):
        limit = min(MAX_WORK_FILE_BYTES, free)
        if limit < SMALL:
            out.append((n, limit, 1))
        else:
            out.append((n, limit // SLICES, SLICES))
        free = after
    return out


def main(argv):
    if len(argv) != 4 or argv[1] not in ("run", "writes"):
        sys.exit(__doc__)
    try:
        run = parse_run(argv[2], argv[3])
    except (ValueError, OSError) as e:
        print("output: %s" % e)
        sys.exit(1)
    if argv[1] == "run":
        words = []
        for key, value in run.items():
            if key in ("frees", "replaced", "undeleted"):
                value = ",".join("-" if v is None else str(v) for v in value)
            words.append("%s=%s" % (key, value))
        print(" ".join(words))
    else:
        for n, size, count in expected_writes(run):
            print(n, size, count)


if __name__ == "__main__":
    main(sys.argv)
