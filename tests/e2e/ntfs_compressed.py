#!/usr/bin/env python3
"""Marks a folder on an ntfs-3g volume compressed.

  ntfs_compressed.py FOLDER

ntfs-3g shows a file's NTFS attributes as the extended attribute
system.ntfs_attrib, a little-endian 32-bit word; set to directory (0x10) and
compressed (0x800), the folder has ntfs-3g compress every file made in it.
"""
import os
import struct
import sys

DIRECTORY = 0x10
COMPRESSED = 0x800

if len(sys.argv) != 2:
    sys.exit(__doc__)
os.setxattr(sys.argv[1], "system.ntfs_attrib", struct.pack("<I", DIRECTORY | COMPRESSED))
