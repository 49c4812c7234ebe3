#!/usr/bin/env python3
"""The size of the file system that holds a folder, as the program prints it.

  volume_size.py FOLDER

Prints the file system's size in bytes (its blocks times its fragment size,
as statvfs gives them) with a comma between each group of three digits.
"""
import os
import sys

if len(sys.argv) != 2:
    sys.exit(__doc__)
v = os.statvfs(sys.argv[1])
print(f"{v.f_blocks * v.f_frsize:,}")
