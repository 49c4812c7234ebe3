#!/usr/bin/env bash
# Windows and Linux agree: the two builds, run on the same volume, print the
# same lines and end with the same exit codes. What may differ, and why:
# - the drive letter: the Linux build names the volume of its current
#   directory C:, Wine names it by the letter the test maps (N:);
# - byte figures on file systems of blocks under 4 KiB (agree_compare).
set -uo pipefail
source "$(dirname "$0")/lib.sh"

# agree_compare LINUX_OUT WINDOWS_OUT : the same lines, once the Windows
# output's N:\ is read as C:\, and the same byte figures but for one known
# difference: Wine tells a Windows program a volume's size and free space in
# whole 4 KiB allocation units, rounded down, whatever the file system's own
# block size; the Linux build reports the file system's blocks as they are. On
# a file system of 1 KiB blocks (mkfs.ext4 picks them for small volumes) a
# figure of the Windows build may thus be up to 4 KiB below the Linux one, and
# is a multiple of 4096. Every other difference fails.
agree_compare() {
  python3 - "$1" "$2" <<'EOF'
import re, sys
FIGURE = re.compile(rb"(Size of \S+ | Free space )([0-9][0-9,]*)( bytes)")
linux = open(sys.argv[1], "rb").read().split(b"\r\n")
windows = open(sys.argv[2], "rb").read().replace(b"N:\\", b"C:\\").split(b"\r\n")
bad = rounded = 0
for i in range(max(len(linux), len(windows))):
    a = linux[i] if i < len(linux) else b"<none>"
    b = windows[i] if i < len(windows) else b"<none>"
    if a == b:
        continue
    fa, fb = FIGURE.search(a), FIGURE.search(b)
    if fa and fb and FIGURE.sub(b"#", a) == FIGURE.sub(b"#", b):
        la, wb = int(fa.group(2).replace(b",", b"")), int(fb.group(2).replace(b",", b""))
        if wb % 4096 == 0 and abs(la - wb) < 4096:
            rounded += 1
            print("line %d: Linux %d, Windows %d: Wine's whole 4 KiB units" % (i + 1, la, wb))
            continue
    bad += 1
    print("line %d differs:\n  linux:   %r\n  windows: %r" % (i + 1, a, b))
print("figures in 4 KiB units: %d" % rounded)
sys.exit(1 if bad else 0)
EOF
}

# agree_case KIND [FS] : prepares a volume for KIND, runs both builds on it
# with the arguments of KIND, and compares. A tmpfs takes both runs one after
# the other; a file system in an image is copied before the first run and each
# build runs on its own copy, so that both start from the very same volume
# (runs in a row on one volume would not: ext4 and XFS change their metadata
# as a run creates and deletes its files, so the second run would start from
# other figures).
agree_case() {
  local kind=$1 fs=${2:-tmpfs} mnt=$T/mnt
  e2e_need_fs "$fs"
  e2e_need_linux_build
  e2e_need_windows_build
  if [ "$fs" = tmpfs ]; then
    e2e_tmpfs "$mnt" 64M
    e2e_seed_files "$mnt"
  else
    e2e_image "$fs" "$T/linux.img" "$([ "$fs" = xfs ] && echo 512 || echo 256)"
    e2e_mount "$fs" "$T/linux.img" "$mnt"
    e2e_seed_files "$mnt"
    e2e_unmount "$mnt"
    cp --sparse=always "$T/linux.img" "$T/windows.img"
    e2e_mount "$fs" "$T/linux.img" "$mnt"
  fi
  local args_linux=(C) args_windows=(N)
  case $kind in
    help) args_linux=() args_windows=() ;;
    not-found) args_linux=(@) args_windows=(@) ;;
    work-files-present) e2e_random_file "$mnt/00000001.NM!" 10 ;;
    read-only) mount -o remount,ro "$mnt" || e2e_fail "could not remount read-only" ;;
    wipe) ;;
  esac
  e2e_run_linux "$T/linux" "$mnt" "$mnt" "${args_linux[@]}"
  local linux_rc=$RC
  if [ "$fs" != tmpfs ]; then
    e2e_unmount "$mnt"
    e2e_mount "$fs" "$T/windows.img" "$mnt"
  fi
  e2e_wine_drive N "$mnt"
  e2e_run_windows "$T/windows" N "$mnt" "${args_windows[@]}"
  local windows_rc=$RC
  e2e_wine_undrive N
  echo "linux (exit $linux_rc):"; cat "$T/linux"
  echo "windows (exit $windows_rc):"; cat "$T/windows"
  [ "$linux_rc" = "$windows_rc" ] || e2e_fail "exit codes differ: Linux $linux_rc, Windows $windows_rc"
  agree_compare "$T/linux" "$T/windows" >"$T/compared"
  local same=$?
  cat "$T/compared"
  [ "$same" -eq 0 ] || e2e_fail "the outputs differ (above)"
  local rounded note
  rounded=$(sed -n 's/^figures in 4 KiB units: //p' "$T/compared")
  note="$kind${2:+ on $fs}: $(wc -l <"$T/linux") lines alike, exit code $linux_rc on both"
  [ "$rounded" = 0 ] || note="$note; $rounded figure(s) in Wine's 4 KiB units"
  e2e_note "$note"
}

e2e_init
for kind in help not-found work-files-present read-only; do
  e2e_test "agree/$kind" agree_case "$kind"
done
# Not btrfs and XFS: the free space a run reads there right after a work file
# depends on timing rather than on the platform (btrfs counts written data as
# used only once it has gone to the disk; XFS converts delayed allocations
# and trims its speculative preallocations when it gets to them), and with it
# the figures of the progress lines and the number of work files.
for fs in tmpfs ext4 ntfs exfat; do
  e2e_test "agree/wipe/$fs" agree_case wipe "$fs"
done
