#!/usr/bin/env python3
"""The Win32 calls a run of nullmark.exe made, from Wine's relay trace.

  win32-calls.py EXE RELAY CALLS TITLES

writes to CALLS the calls, one a line, and to TITLES the console titles the
program set, one a line, in their order.

Kept: the "Call KERNEL32.|USER32.|OLE32." lines of the program's process (the
first process of the trace: the one wine started) whose return address lies
inside EXE's image, that is the calls made by the program and the runtime
linked into it, not those Wine's own DLLs make for it. What varies from run
to run becomes a placeholder: a pointer is "ptr" (NULL stays 00000000), a
string argument is its text alone, a handle is "h1", "h2"... in the order
it first appears (pseudo handles and INVALID_HANDLE_VALUE stay). Values
(flags, sizes, codes) stay as they are. A block of up to eight lines that
repeats back to back is written once after a "repeat N:" line, its lines
indented, so that a fill of many writes stays short while a changed order,
count or argument still shows.
"""
import re
import struct
import sys

# Each argument of the functions the program calls: h a handle, p a pointer,
# v a value. A function not listed keeps its values as Wine shows them, and
# is named on standard error: list it, or its pointers make every run differ.
ARGS = {
    "CharUpperBuffW": "pv",
    "CloseHandle": "h",
    "CoInitialize": "p",
    "CoUninitialize": "",
    "CreateEventA": "pvvp",
    "CreateFileW": "pvvpvvh",
    "DeviceIoControl": "hvpvpvpp",
    "DuplicateHandle": "hhhpvvv",
    "ExitProcess": "v",
    "FindClose": "h",
    "FindFirstFileW": "pp",
    "FindNextFileW": "hp",
    "FlushFileBuffers": "h",
    "GetACP": "",
    "GetCommandLineW": "",
    "GetConsoleCursorInfo": "hp",
    "GetConsoleMode": "hp",
    "GetConsoleOutputCP": "",
    "GetCurrentDirectoryW": "vp",
    "GetCurrentProcess": "",
    "GetDiskFreeSpaceExW": "pppp",
    "GetFileAttributesW": "p",
    "GetFileInformationByHandle": "hp",
    "GetFileType": "h",
    "GetLastError": "",
    "GetModuleHandleA": "p",
    "GetModuleHandleW": "p",
    "GetProcAddress": "hp",
    "GetStartupInfoA": "p",
    "GetStdHandle": "v",
    "GetThreadPriority": "h",
    "GetVersionExA": "p",
    "GetVolumeInformationW": "ppvppppv",
    "GetVolumeNameForVolumeMountPointW": "ppv",
    "GetVolumePathNameW": "ppv",
    "MessageBoxA": "hppv",
    "MultiByteToWideChar": "vvpvpv",
    "PeekConsoleInputW": "hpvp",
    "ReadConsoleInputW": "hpvp",
    "SetConsoleCtrlHandler": "pv",
    "SetConsoleCursorInfo": "hp",
    "SetConsoleMode": "hv",
    "SetConsoleOutputCP": "v",
    "SetConsoleTitleW": "p",
    "SetEndOfFile": "h",
    "SetErrorMode": "v",
    "SetFileInformationByHandle": "hvpv",
    "SetFilePointer": "hvpv",
    "SetLastError": "v",
    "SetUnhandledExceptionFilter": "p",
    "Sleep": "v",
    "TlsAlloc": "",
    "VirtualAlloc": "pvvv",
    "VirtualFree": "pvv",
    "WideCharToMultiByte": "vvpvpvpp",
    "WriteFile": "hpvpp",
    "lstrcmpiW": "pp",
}

# Handle values that name no object of the run: NULL, the pseudo handles of
# the current process and thread (INVALID_HANDLE_VALUE is the first of them),
# and the standard-device numbers.
FIXED_HANDLES = {"00000000", "ffffffff", "fffffffe", "fffffff4", "fffffff5", "fffffff6"}

CALL = re.compile(r'^([0-9a-f]{4}):[0-9a-f]{4}:Call (KERNEL32|USER32|OLE32)\.(\w+)\((.*)\) ret=([0-9a-f]{8})$')
ARG = re.compile(r'([0-9a-f]{8})( L?"(?:[^"\\]|\\.)*")?(?:,|$)')
LONGEST_BLOCK = 8


def image_range(exe):
    """The addresses of EXE's image: [ImageBase, ImageBase + SizeOfImage)."""
    with open(exe, "rb") as f:
        head = f.read(4096)
    pe = struct.unpack_from("<I", head, 0x3C)[0]
    if head[pe:pe + 4] != b"PE\0\0":
        sys.exit(f"win32-calls: {exe} is no PE image")
    optional = pe + 24
    if struct.unpack_from("<H", head, optional)[0] != 0x10B:
        sys.exit(f"win32-calls: {exe} is no 32-bit image")
    base = struct.unpack_from("<I", head, optional + 28)[0]
    size = struct.unpack_from("<I", head, optional + 56)[0]
    return base, base + size


def arguments(text):
    found = []
    at = 0
    while at < len(text):
        m = ARG.match(text, at)
        if not m:
            sys.exit(f"win32-calls: cannot read the arguments {text!r}")
        found.append((m.group(1), (m.group(2) or "").strip()))
        at = m.end()
    return found


def calls(exe, relay):
    low, high = image_range(exe)
    handles = {}
    unlisted = set()
    process = None
    out = []
    with open(relay, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if process is None and re.match(r"^[0-9a-f]{4}:", line):
                process = line[:4]
            m = CALL.match(line)
            if not m or m.group(1) != process or not low <= int(m.group(5), 16) < high:
                continue
            dll, name, args = m.group(2), m.group(3), arguments(m.group(4))
            kinds = ARGS.get(name)
            if kinds is None or len(kinds) != len(args):
                unlisted.add(name)
                kinds = "v" * len(args)
            shown = []
            for kind, (value, string) in zip(kinds, args):
                if string:
                    shown.append(string)
                elif kind == "p":
                    shown.append(value if value == "00000000" else "ptr")
                elif kind == "h" and value not in FIXED_HANDLES:
                    shown.append(handles.setdefault(value, f"h{len(handles) + 1}"))
                else:
                    shown.append(value)
            out.append(f"{dll}.{name}({','.join(shown)})")
    for name in sorted(unlisted):
        print(f"win32-calls: no argument list for {name}: its values are kept as they are", file=sys.stderr)
    return out


def collapse(lines):
    """Blocks that repeat back to back, written once with their count."""
    out = []
    i = 0
    while i < len(lines):
        best_size, best_count = 1, 1
        for size in range(1, LONGEST_BLOCK + 1):
            block = lines[i:i + size]
            if len(block) < size:
                break
            count = 1
            while lines[i + count * size:i + (count + 1) * size] == block:
                count += 1
            if count > 1 and count * size > best_count * best_size:
                best_size, best_count = size, count
        if best_count > 1:
            out.append(f"repeat {best_count}:")
            out.extend("  " + line for line in lines[i:i + best_size])
        else:
            out.append(lines[i])
        i += best_size * best_count
    return out


def title_texts(lines):
    for line in lines:
        m = re.fullmatch(r'USER32\.SetConsoleTitleW\(L"((?:[^"\\]|\\.)*)"\)|KERNEL32\.SetConsoleTitleW\(L"((?:[^"\\]|\\.)*)"\)', line)
        if m:
            yield m.group(1) if m.group(1) is not None else m.group(2)


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    exe, relay, calls_file, titles_file = sys.argv[1:]
    lines = calls(exe, relay)
    with open(calls_file, "w", encoding="utf-8") as f:
        f.writelines(line + "\n" for line in collapse(lines))
    with open(titles_file, "w", encoding="utf-8") as f:
        f.writelines(title + "\n" for title in title_texts(lines))


main()
