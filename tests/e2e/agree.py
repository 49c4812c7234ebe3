#!/usr/bin/env python3
"""The lines of the Linux build and the Windows build, compared.

  agree.py LINUX_OUT WINDOWS_OUT

Both outputs must have the same lines once the Windows output's N:\\ is read
as C:\\, with these allowances: the Linux build's trim line after the final
free space (the Windows build under Wine has none); the dots and the count of
the small work files' line; and one build's first work file leaving a rest of
at most one cluster (4,096 bytes for the Windows build, 65,536 for the Linux
build) that it then fills with one more work file, which is said. Every line
that differs is printed; the exit code is 1 where any does.
"""
import re
import sys

SMALL = re.compile(rb"Writing small work files \.+ [0-9,]+ files")
REST = re.compile(rb"(.* Free space )([0-9,]+)( bytes)")
MOST_REST_WINDOWS = 4096
MOST_REST_LINUX = 65536


def one_more_cluster(more, other, build, most):
    for i in range(len(more) - 1):
        m = REST.fullmatch(more[i]) if more[i].startswith(b"Writing ") else None
        if (m and i < len(other) and 0 < int(m.group(2).replace(b",", b"")) <= most
                and other[i] == m.group(1) + b"0" + m.group(3)
                and more[i + 1].startswith(b"Writing ") and more[i + 1].endswith(b" Free space 0 bytes")):
            more[i] = other[i]
            del more[i + 1]
            for j in range(i + 1, len(more)):
                if more[j].startswith(b"Restoring free space ."):
                    more[j] = more[j][:-1]
                    break
            print("the %s build filled %s more bytes after work file %d" % (build, m.group(2).decode(), i - 3))
            return True
    return False


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__)
    linux = open(argv[1], "rb").read().split(b"\r\n")
    for i in range(1, len(linux)):
        if linux[i].startswith(b" Trimmed ") and linux[i - 1].startswith(b" Free space "):
            del linux[i]
            break
    windows = open(argv[2], "rb").read().replace(b"N:\\", b"C:\\").split(b"\r\n")
    linux = [SMALL.sub(b"Writing small work files . N files", line) for line in linux]
    windows = [SMALL.sub(b"Writing small work files . N files", line) for line in windows]
    one_more_cluster(windows, linux, "Windows", MOST_REST_WINDOWS) or one_more_cluster(linux, windows, "Linux", MOST_REST_LINUX)
    bad = 0
    for i in range(max(len(linux), len(windows))):
        a = linux[i] if i < len(linux) else b"<none>"
        b = windows[i] if i < len(windows) else b"<none>"
        if a != b:
            bad += 1
            print("line %d differs:\n  linux:   %r\n  windows: %r" % (i + 1, a, b))
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main(sys.argv)
