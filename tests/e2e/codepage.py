#!/usr/bin/env python3
"""A name as the bytes of the Windows code page 1252, the one the Windows build
without its UTF-8 manifest gets its arguments and folders in under Wine.

  codepage.py NAME

Writes NAME's bytes in that code page to standard output, a '?' for each
character the code page lacks, with no line end.
"""
import sys

if len(sys.argv) != 2:
    sys.exit(__doc__)
sys.stdout.buffer.write(sys.argv[1].encode("cp1252", "replace"))
