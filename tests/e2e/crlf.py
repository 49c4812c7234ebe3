#!/usr/bin/env python3
"""The lines of a program's output, each with its line end checked.

  crlf.py FILE

Every line of FILE must end in CR LF, and no line may hold another CR or LF.
Prints the lines with LF alone; where a line end is wrong, says so on
standard error and ends with exit code 1.
"""
import sys

if len(sys.argv) != 2:
    sys.exit(__doc__)
data = open(sys.argv[1], "rb").read()
if data and not data.endswith(b"\r\n"):
    sys.exit("output does not end with CR LF: %r" % data[-40:])
lines = data.split(b"\r\n")[:-1] if data else []
for line in lines:
    if b"\n" in line or b"\r" in line:
        sys.exit("a line end other than CR LF in %r" % line)
    sys.stdout.buffer.write(line + b"\n")
