#!/usr/bin/env bash
# The Win32 calls of the Windows build, in order, with its output bytes,
# titles and exit codes, in a few runs under Wine: the proof that a change
# inside the program leaves what the Windows build does as it was.
#
#   scripts/win32-calls.sh --record DIR [EXE]   writes the baselines to DIR
#   scripts/win32-calls.sh --check DIR [EXE]    runs again and compares; prints
#                                               a unified diff, exit 1, on any
#                                               difference
#
# EXE is build-win/nullmark.exe unless given; nothing is built here. Needs
# root (it mounts two tmpfs), wine and python3. The runs:
#   help      nullmark.exe /?
#   notfound  nullmark.exe Q, a letter that is no drive
#   leftover  nullmark.exe N, with a 00000001.NM! already on N:
#   wipe      nullmark.exe N, a whole wipe of N:, an empty 16 MiB tmpfs
# Each writes NAME.calls (scripts/win32-calls.py says what is kept),
# NAME.titles, NAME.stdout (the bytes, CR LF kept) and NAME.exit.
#
# Wine runs in a prefix of its own on a tmpfs, without its z: link, so that
# no drive reaches this machine's disk; WIN32_CALLS_PREFIX may name a made
# prefix to copy instead of making one (that takes about 15 s).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)

usage() {
  echo "usage: scripts/win32-calls.sh --record DIR [EXE] | --check DIR [EXE]" >&2
  exit 2
}
if [ $# -lt 2 ] || [ $# -gt 3 ]; then usage; fi
mode=$1 dir=$2 exe=${3:-$repo/build-win/nullmark.exe}
case $mode in --record | --check) ;; *) usage ;; esac
[ -f "$exe" ] || { echo "win32-calls: no $exe (build it first)" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "win32-calls: needs root, to mount its scratch tmpfs" >&2; exit 2; }
exe=$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")

# The size of the scratch drive N: of the wipe.
DRIVE_SIZE=16M
# What Wine shows of each run: the calls through its relay, and nothing else.
RELAY=-all,+pid,+relay
# The relay leaves out a few calls unless told otherwise (Wine's default
# RelayExclude); SetLastError is one the program makes in every guarded call,
# so it is shown here.
RELAY_EXCLUDE='ntdll.RtlEnterCriticalSection;ntdll.RtlTryEnterCriticalSection;ntdll.RtlLeaveCriticalSection;kernel32.48;kernel32.49;kernel32.94;kernel32.95;kernel32.96;kernel32.97;kernel32.98;kernel32.TlsGetValue;kernel32.TlsSetValue;kernel32.FlsGetValue;kernel32.FlsSetValue'

work=$(mktemp -d "${TMPDIR:-/tmp}/win32-calls.XXXXXX")
wine_mnt=$work/wine
drive=$work/drive
export WINEPREFIX=$wine_mnt/prefix WINEDEBUG=-all LC_ALL=C.UTF-8
finish() {
  local code=$?
  [ -d "$WINEPREFIX" ] && wineserver -k 2>/dev/null
  for mnt in "$drive" "$wine_mnt"; do
    if mountpoint -q "$mnt"; then
      umount "$mnt" || umount -l "$mnt" || code=1
    fi
  done
  rm -rf "$work"
  exit "$code"
}
trap finish EXIT
trap 'exit 130' INT TERM HUP

scratch_tmpfs() {
  mkdir -p "$1"
  mountpoint -q "$1" && { echo "win32-calls: $1 is already a mount point" >&2; exit 1; }
  mount -t tmpfs -o "size=$2,mode=0755" win32-calls "$1"
  mountpoint -q "$1" || { echo "win32-calls: $1 is not a mount point" >&2; exit 1; }
}

scratch_tmpfs "$wine_mnt" 1G
if [ -n "${WIN32_CALLS_PREFIX:-}" ]; then
  mkdir "$WINEPREFIX"
  cp -a "$WIN32_CALLS_PREFIX/." "$WINEPREFIX/"
else
  wineboot -i >/dev/null 2>&1 </dev/null
fi
wine reg add 'HKCU\Software\Wine\Debug' /v RelayExclude /t REG_SZ /d "$RELAY_EXCLUDE" /f >/dev/null 2>&1 </dev/null
wineserver -w
rm -f "$WINEPREFIX/dosdevices/z:" "$WINEPREFIX/dosdevices/n:" "$WINEPREFIX/dosdevices/q:"
[ -d "$WINEPREFIX/dosdevices" ] || { echo "win32-calls: Wine made no prefix" >&2; exit 1; }
scratch_tmpfs "$drive" "$DRIVE_SIZE"
ln -s "$drive" "$WINEPREFIX/dosdevices/n:"
# A server that stays, started by a first run: Wine's own processes start
# then, and the traced runs show only the program's process.
wineserver -p
(cd "$work" && wine "$exe" '/?') >/dev/null 2>&1 </dev/null

out=$work/out
mkdir "$out"

# run NAME ARGS... : one traced run, from a folder that is no drive.
run() {
  local name=$1 rc=0
  shift
  mountpoint -q "$drive" || { echo "win32-calls: $drive is not a mount point" >&2; exit 1; }
  (cd "$work" && WINEDEBUG=$RELAY exec wine "$exe" "$@") </dev/null >"$out/$name.stdout" 2>"$work/$name.relay" || rc=$?
  echo "$rc" >"$out/$name.exit"
  python3 "$here/win32-calls.py" "$exe" "$work/$name.relay" "$out/$name.calls" "$out/$name.titles"
  rm -f "$work/$name.relay"
}

run help '/?'
run notfound Q
run wipe N
if [ -n "$(ls -A "$drive")" ]; then
  echo "win32-calls: the wipe left on N:: $(ls -A "$drive")" >&2
  exit 1
fi
: >"$drive/00000001.NM!"
run leftover N
rm -f "$drive/00000001.NM!"

if [ "$mode" = --record ]; then
  mkdir -p "$dir"
  cp "$out"/* "$dir"/
  echo "win32-calls: recorded $(find "$out" -type f | wc -l) files in $dir"
  exit 0
fi

# The stdout files are compared as `sed -n l` shows them, so that a CR or
# a byte that is not printable shows in the diff.
differ=0
for name in $( (ls "$out"; ls "$dir") | sort -u); do
  if [ ! -f "$dir/$name" ]; then
    echo "win32-calls: $name is new (no baseline)"
    differ=1
  elif [ ! -f "$out/$name" ]; then
    echo "win32-calls: $name is in the baselines but was not made"
    differ=1
  elif [ "${name%.stdout}" != "$name" ]; then
    diff -u --label "$dir/$name" --label "now/$name" <(sed -n l "$dir/$name") <(sed -n l "$out/$name") || differ=1
  else
    diff -u --label "$dir/$name" --label "now/$name" "$dir/$name" "$out/$name" || differ=1
  fi
done
if [ "$differ" = 0 ]; then
  echo "win32-calls: the calls, output, titles and exit codes agree with $dir"
else
  echo "win32-calls: the Windows build's calls differ from $dir"
fi
exit "$differ"
