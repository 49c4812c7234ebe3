#!/usr/bin/env bash
# How a run ends when it is asked to stop or cannot finish: SIGTERM and
# SIGHUP stop the fill and restore the free space, then end the process by
# that signal; a SIGHUP the parent ignores (nohup) stays ignored; a work file
# the restore cannot delete is named and makes the exit code 4.
#
# The runs are stopped (SIGSTOP) in their fill before the signal is sent:
# that holds the fill open on a small scratch volume as a slow disk would,
# and nothing depends on how fast this machine writes.
set -uo pipefail
source "$(dirname "$0")/lib.sh"

# endings_check_restored OUT MOUNTPOINT : the run stopped on request and gave
# the free space back: the stop line, every work file deleted, the final
# figure the first one, the other files as they were.
endings_check_restored() {
  local out=$1 mnt=$2
  cat "$out"
  e2e_check_run "$out" "$mnt/"
  [ "$(e2e_run_field stopped)" = 1 ] || e2e_fail "no stop-request line after the cut-short progress line"
  e2e_no_work_files "$mnt"
  e2e_snapshot "$mnt" | diff "$T/before" - >&2 || e2e_fail "files on the volume changed during the run"
  local initial final
  initial=$(e2e_run_field initial)
  final=$(e2e_run_field final)
  [ "$initial" = "$final" ] || e2e_fail "free space $initial before the run, $final after it"
  [ ! -s "$T/out.err" ] || e2e_fail "it wrote to standard error: $(head -c 200 "$T/out.err")"
}

# endings_resume CODE WHAT MOUNTPOINT : lets the run stopped in its fill go
# on, shows its output once it ended, and fails, naming WHAT, unless it ended
# with CODE and its output reads as a whole run in MOUNTPOINT.
endings_resume() {
  kill -CONT "$PID"
  wait "$JOB"
  RC=$?
  cat "$T/out" "$T/out.err"
  [ "$RC" -eq "$1" ] || e2e_fail "$2: exit code $RC, not $1"
  e2e_check_run "$T/out" "$3/"
}

endings_volume() {
  e2e_need_fs tmpfs
  e2e_need_linux_build
  MNT=$T/mnt
  e2e_tmpfs "$MNT" 1G
  e2e_seed_files "$MNT"
  e2e_snapshot "$MNT" >"$T/before"
}

# A stop request in the fill, and a second one during the restore: both are
# sent while the process is stopped, so the second is pending when it goes on.
endings_signal() {
  local sig=$1 number=$2
  endings_volume
  e2e_start_fill "$MNT" "$MNT"
  kill "-$sig" "$PID"
  kill "-$sig" "$PID"
  kill -CONT "$PID"
  wait "$JOB"
  RC=$?
  endings_check_restored "$T/out" "$MNT"
  [ "$RC" -eq $((128 + number)) ] || e2e_fail "the exit status is $RC, not $((128 + number)) (ended by SIG$sig)"
  e2e_note "SIG$sig twice in the fill: restored, then ended by SIG$sig"
}

# nohup sets SIGHUP to be ignored; the run must not take it back.
endings_nohup() {
  e2e_need_tool nohup
  endings_volume
  e2e_start_fill "$MNT" "$MNT" nohup
  kill -HUP "$PID"
  endings_resume "$EXIT_DONE" 'the run under nohup, after SIGHUP' "$MNT"
  [ "$(e2e_run_field aborted)" = 0 ] || e2e_fail "the fill did not run to its end: $(cat "$T/summary")"
  e2e_no_work_files "$MNT"
}

# timeout sends SIGTERM, and SIGCONT after it, when its time is up.
endings_timeout() {
  endings_volume
  local start=$SECONDS
  e2e_start_fill "$MNT" "$MNT" timeout -k 30 3
  wait "$JOB"
  RC=$?
  e2e_info "timeout ended after $((SECONDS - start))s with $RC"
  [ "$RC" -eq 124 ] || e2e_fail "timeout ended with $RC, not 124 (its time up, the program ended by SIGTERM)"
  endings_check_restored "$T/out" "$MNT"
  e2e_note "timeout 3 nullmark: nothing left behind"
}

# A work file made immutable in the middle of the fill: the restore cannot
# delete it, says so, and it is the only thing the run leaves.
endings_immutable() {
  e2e_need_fs ext4
  e2e_need_linux_build
  e2e_need_tool chattr lsattr
  local mnt=$T/mnt
  e2e_image ext4 "$T/ext4.img" 512
  e2e_mount ext4 "$T/ext4.img" "$mnt"
  e2e_seed_files "$mnt"
  e2e_snapshot "$mnt" >"$T/before"
  e2e_start_fill "$mnt" "$mnt"
  e2e_on_exit "chattr -i '$mnt/00000001.NM!'"
  chattr +i "$mnt/00000001.NM!" || e2e_fail "chattr +i failed"
  endings_resume "$EXIT_DELETE_FAILED" 'the run with an immutable work file' "$mnt"
  [ "$(e2e_run_field undeleted)" = 1 ] || e2e_fail "work file 1 is not named as left"
  [ "$(tail -n 1 "$T/out.err")" = "Error: Could not delete \"$mnt/00000001.NM!\"." ] ||
    e2e_fail "the last error line reads: $(tail -n 1 "$T/out.err" | od -c | head -n 3)"
  e2e_expect_eq "$(e2e_work_files "$mnt")" "$mnt/00000001.NM!" "the work files left"
  e2e_snapshot "$mnt" | diff "$T/before" - >&2 || e2e_fail "files on the volume changed during the run"
  e2e_note "an immutable work file: named, exit 4, $(stat -c %s "$mnt/00000001.NM!") bytes of it left"
  chattr -i "$mnt/00000001.NM!"
}

# "." in a folder that holds another file system: the size and the free space
# are that one's, with both builds. The Windows build sees the outer volume
# as drive N: and the inner one as the folder N:\inner; a query of the
# drive's root would give the outer figures.
endings_folder_volume() {
  e2e_need_fs ext4
  e2e_need_linux_build
  e2e_need_windows_build
  local mnt=$T/mnt inner
  e2e_image ext4 "$T/ext4.img" 256
  e2e_mount ext4 "$T/ext4.img" "$mnt"
  inner=$mnt/inner
  e2e_tmpfs "$inner" 32M
  local size
  size=$(python3 "$E2E_HERE/volume_size.py" "$inner")

  e2e_run_linux "$T/linux" "$inner" "$inner" .
  cat "$T/linux"
  [ "$RC" -eq "$EXIT_DONE" ] || e2e_fail "the Linux build ended with $RC"
  grep -qxF "Size of $inner/ $size bytes" "$T/linux" || e2e_fail "the Linux build's size line is not the inner volume's $size bytes"

  e2e_wine_drive N "$mnt"
  e2e_guard "$inner" "$inner"
  (cd "$inner" && exec setsid timeout -k 5 120 wine "$NULLMARK_EXE" .) </dev/null >"$T/windows" 2>"$T/windows.err" &
  e2e_wait_run $!
  WINEPREFIX=$WINEPREFIX wineserver -w
  e2e_wine_undrive N
  cat "$T/windows"
  [ "$RC" -eq "$EXIT_DONE" ] || e2e_fail "the Windows build ended with $RC"
  grep -qF 'Size of N:\inner\ ' "$T/windows" || e2e_fail "the Windows build did not run in N:\\inner: $(grep '^Size' "$T/windows")"
  grep -qxF "Size of N:\\inner\\ $size bytes"$'\r' "$T/windows" || e2e_fail "the Windows build's size line is not the inner volume's $size bytes"
  e2e_no_work_files "$inner"
  e2e_note "a tmpfs on a folder of ext4: both builds measure the tmpfs ($size bytes)"
}

e2e_init
e2e_test endings/sigterm endings_signal TERM 15
e2e_test endings/sighup endings_signal HUP 1
e2e_test endings/nohup-sighup endings_nohup
e2e_test endings/timeout endings_timeout
e2e_test endings/immutable-work-file endings_immutable
e2e_test endings/folder-on-another-volume endings_folder_volume
