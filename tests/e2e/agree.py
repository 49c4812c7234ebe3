#!/usr/bin/env python3
"""The lines of the Linux build and the Windows build, compared.

  agree.py LINUX_OUT LINUX_TARGET WINDOWS_OUT WINDOWS_TARGET

Each build names its target its own way (the Linux build by its path,
'/mnt/x/', the Windows build by its drive, 'N:\\') and ends its lines its own
way (LF, CR LF); the Linux build's error lines are on its standard error
(LINUX_OUT.err), after its other lines. Both outputs must have the same lines
once each build's target is read as TARGET, with these allowances: the Linux build's trim line after the final
free space (the Windows build under Wine has none); the dots and the count of
the small work files' line; and one build's first work file leaving a rest of
at most one cluster (4,096 bytes for the Windows build, 65,536 for the Linux
build) that it then fills with one more work file, which is said. Every line
that differs is printed; the exit code is 1 where any does.
"""
import os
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


def lines_of(path, end):
    data = open(path, "rb").read()
    return data[:-len(end)].split(end) if data.endswith(end) else data.split(end)


def main(argv):
    if len(argv) != 5:
        sys.exit(__doc__)
    linux_out, linux_target, windows_out, windows_target = argv[1:]
    linux = lines_of(linux_out, b"\n")
    try:
        linux += lines_of(linux_out + ".err", b"\n") if os.path.getsize(linux_out + ".err") else []
    except FileNotFoundError:
        pass
    linux = [line.replace(linux_target.encode(), b"TARGET") for line in linux]
    for i in range(1, len(linux)):
        if linux[i].startswith(b" Trimmed ") and linux[i - 1].startswith(b" Free space "):
            del linux[i]
            break
    windows = [line.replace(windows_target.encode(), b"TARGET") for line in lines_of(windows_out, b"\r\n")]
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
