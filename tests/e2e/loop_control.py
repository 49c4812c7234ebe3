"""Loop devices of our own, made and removed through /dev/loop-control.

  loop_control.py add FIRST   makes a new device numbered FIRST or higher and
                              prints its number
  loop_control.py remove N    removes device N once it is detached (a detach
                              takes a moment to finish)
"""
import errno
import fcntl
import os
import sys
import time

LOOP_CTL_ADD = 0x4C80
LOOP_CTL_REMOVE = 0x4C81
REMOVE_TRIES = 50


def add(first):
    fd = os.open("/dev/loop-control", os.O_RDWR)
    for n in range(first, 1000):
        try:
            return fcntl.ioctl(fd, LOOP_CTL_ADD, n)
        except OSError as e:
            if e.errno != errno.EEXIST:
                sys.exit("LOOP_CTL_ADD: %s" % e)
    sys.exit("LOOP_CTL_ADD: no free number from %d on" % first)


def remove(n):
    fd = os.open("/dev/loop-control", os.O_RDWR)
    for attempt in range(REMOVE_TRIES):
        try:
            fcntl.ioctl(fd, LOOP_CTL_REMOVE, n)
            return
        except OSError as e:
            if e.errno == errno.ENODEV:
                return
            if e.errno != errno.EBUSY or attempt == REMOVE_TRIES - 1:
                sys.exit("LOOP_CTL_REMOVE of loop%d: %s" % (n, e))
            time.sleep(0.1)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "add":
        print(add(int(sys.argv[2])))
    elif len(sys.argv) == 3 and sys.argv[1] == "remove":
        remove(int(sys.argv[2]))
    else:
        sys.exit(__doc__)
