#!/usr/bin/env bash
# The system calls of a run: strace -f of whole wipes shows every write the
# program makes (trace.py says what is checked).
set -uo pipefail
source "$(dirname "$0")/lib.sh"

trace_run() {
  local fs=$1 mnt=$T/mnt
  e2e_need_fs "$fs"
  e2e_need_tool strace python3
  e2e_need_linux_build
  case $fs in
    # Blocks of 2.5 MB, which the system layer writes in pieces.
    tmpfs) e2e_tmpfs "$mnt" 96M ;;
    # A small ext4 volume of 1 KiB blocks.
    ext4)
      e2e_image ext4 "$T/ext4.img" 32
      e2e_mount ext4 "$T/ext4.img" "$mnt"
      ;;
    # A nearly full XFS volume: the limit falls from file to file, and the
    # volume refuses the writes of the last one.
    xfs)
      e2e_image xfs "$T/xfs.img" 512
      e2e_mount xfs "$T/xfs.img" "$mnt"
      dd if=/dev/zero of="$mnt/ballast" bs=1M status=none 2>/dev/null
      truncate -s "$(($(stat -c %s "$mnt/ballast") - 3 * 1024 * 1024))" "$mnt/ballast"
      sync
      ;;
  esac
  e2e_guard "$mnt" "$mnt"
  (cd "$mnt" && exec setsid -w timeout -k 5 120 strace -f -qq -y -xx -s 4096 -e signal=none \
    -e trace=openat,write,writev,pwrite64,pwritev,pwritev2 -o "$T/trace" "$NULLMARK" . </dev/null >"$T/out" 2>"$T/err")
  RC=$?
  cat "$T/out"
  [ "$RC" -eq "$EXIT_DONE" ] || e2e_fail "exit code $RC, not $EXIT_DONE"
  [ ! -s "$T/err" ] || e2e_fail "standard error got: $(head -c 200 "$T/err")"
  python3 "$E2E_HERE/trace.py" "$T/trace" "$T/out" "$mnt/" >"$T/checked"
  local ok=$?
  cat "$T/checked"
  [ "$ok" -eq 0 ] || e2e_fail "$(head -n 1 "$T/checked")"
  e2e_no_work_files "$mnt"
  e2e_note "$fs: $(tail -n 1 "$T/checked" | sed 's/^trace: //')"
}

e2e_init
e2e_test trace/tmpfs trace_run tmpfs
e2e_test trace/ext4 trace_run ext4
e2e_test trace/xfs-nearly-full trace_run xfs
