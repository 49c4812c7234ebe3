#!/usr/bin/env python3
"""Folders deeper than a path may name at once (PATH_MAX, 4,096 bytes), made
and entered one level at a time, as no shell's cd takes such a path.

  deep_folder.py path         prints the relative path of 24 folders of 199
                              bytes each (4,799 bytes)
  deep_folder.py make BELOW   makes the folders of the relative path BELOW in
                              the current folder
  deep_folder.py run BELOW PROGRAM
                              runs PROGRAM on "." in the folder BELOW
"""
import os
import sys

LEVELS = 24
NAME_BYTES = 199


def main(argv):
    if argv[1:2] == ["path"] and len(argv) == 2:
        print("/".join("d%02d" % i + "x" * (NAME_BYTES - 3) for i in range(LEVELS)))
    elif argv[1:2] == ["make"] and len(argv) == 3:
        for part in argv[2].split("/"):
            os.mkdir(part)
            os.chdir(part)
    elif argv[1:2] == ["run"] and len(argv) == 4:
        for part in argv[2].split("/"):
            os.chdir(part)
        os.execv(argv[3], [argv[3], "."])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
