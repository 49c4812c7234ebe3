#!/usr/bin/env python3
"""The bytes a program sends to a terminal of its own, in a given terminal
environment.

  pty_run.py TERM TMUX PROGRAM ARGUMENT

Runs PROGRAM ARGUMENT on a new pty with TERM set to TERM and TMUX to TMUX
("-" for none), and none of the variables by which a terminal names itself
that the caller has (TMUX, VTE_VERSION, XTERM_VERSION); prints all it read
from the pty until the program ended, as a Python bytes literal in ASCII.
"""
import os
import pty
import sys

TERMINAL_VARIABLES = ("TMUX", "VTE_VERSION", "XTERM_VERSION")


def main(argv):
    if len(argv) != 5:
        sys.exit(__doc__)
    term, tmux, program, argument = argv[1:5]
    env = {k: v for k, v in os.environ.items() if k not in TERMINAL_VARIABLES}
    env["TERM"] = term
    if tmux != "-":
        env["TMUX"] = tmux
    pid, fd = pty.fork()
    if pid == 0:
        os.execve(program, [program, argument], env)
    out = b""
    while True:
        try:
            data = os.read(fd, 65536)
        except OSError:
            break
        if not data:
            break
        out += data
    os.waitpid(pid, 0)
    print(ascii(out))


if __name__ == "__main__":
    main(sys.argv)
