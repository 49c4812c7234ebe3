#!/usr/bin/env python3
"""The lines of a program's output, each with its line end checked.

  lines.py crlf FILE    every line must end in CR LF (the Windows build)
  lines.py lf FILE      every line must end in LF alone (the Linux build)

No line may hold another CR or LF. Prints the lines with LF alone; where a
line end is wrong, says so on standard error and ends with exit code 1.
"""
import sys

ENDS = {"crlf": (b"\r\n", "CR LF"), "lf": (b"\n", "LF")}

if len(sys.argv) != 3 or sys.argv[1] not in ENDS:
    sys.exit(__doc__)
end, name = ENDS[sys.argv[1]]
data = open(sys.argv[2], "rb").read()
if data and not data.endswith(end):
    sys.exit("output does not end with %s: %r" % (name, data[-40:]))
lines = data.split(end)[:-1] if data else []
for line in lines:
    if b"\n" in line or b"\r" in line:
        sys.exit("a line end other than %s in %r" % (name, line))
    sys.stdout.buffer.write(line + b"\n")
