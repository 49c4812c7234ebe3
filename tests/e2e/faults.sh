#!/usr/bin/env bash
# Faults, each ending with nothing lost: a volume that refuses data, folders
# the program may not write, standard output that cannot be written, and a
# run killed in the middle of its fill.
set -uo pipefail
source "$(dirname "$0")/lib.sh"

# What makes a refusing volume end a run within seconds is that the fill
# stops at the first work file that takes no byte; the tests count the work
# files rather than time the run, since these machines are shared and noisy.
# Every run still has a timeout, against a fill that never ends.

# faults_check_wipe OUT MOUNTPOINT : a run that filled and restored: exit 0,
# its output in order, nothing left, the files that were there untouched.
faults_check_wipe() {
  local out=$1 mnt=$2
  [ "$RC" -eq "$EXIT_DONE" ] || e2e_fail "the run ended with exit code $RC, not $EXIT_DONE"
  e2e_check_run "$out" "$mnt/"
  e2e_no_work_files "$mnt"
  e2e_snapshot "$mnt" | diff "$T/before" - >&2 || e2e_fail "files on the volume changed during the run"
}

# A nearly full XFS volume: XFS keeps reporting some free space that no new
# file can take (its per-group reservations), so only a fill that stops at the
# first work file that takes no byte ends promptly.
faults_xfs_nearly_full() {
  e2e_need_fs xfs
  e2e_need_linux_build
  local img=$T/xfs.img mnt=$T/mnt
  e2e_image xfs "$img" 512
  e2e_mount xfs "$img" "$mnt"
  e2e_seed_files "$mnt"
  # Fill it, then give back about 3 MiB.
  dd if=/dev/urandom of="$mnt/ballast" bs=1M status=none 2>/dev/null
  sync
  truncate -s "$(($(stat -c %s "$mnt/ballast") - 3 * 1024 * 1024))" "$mnt/ballast"
  sync
  e2e_snapshot "$mnt" >"$T/before"
  df -B1 "$mnt"
  E2E_RUN_TIMEOUT=120 e2e_run_linux "$T/out" "$mnt" "$mnt" .
  cat "$T/out"
  [ "$RC" -ne 124 ] && [ "$RC" -ne 137 ] || e2e_fail "the run did not end within 120 seconds"
  faults_check_wipe "$T/out" "$mnt"
  # The first work file takes most of the 3 MiB, the next finds the rest
  # refused and ends the fill: a fill that goes on makes a file per free
  # cluster reported, or runs to the number limit.
  local files
  files=$(e2e_run_field files)
  [ "$files" -le 3 ] || e2e_fail "$files work files for 3 MiB: the fill went on after the volume refused data"
  e2e_note "XFS with 3 MiB free: $files work files, ${ELAPSED}s"
}

# A write-out the device refuses, reported by the fill's wait for an earlier
# slice (strace makes that wait, the 4th sync_file_range of work file 1,
# fail with EIO) and by nothing else: the kernel reports such an error once,
# so the file's flush must fail for it all the same, and the fill end there.
faults_writeback_eio() {
  e2e_need_fs ext4
  e2e_need_tool strace
  e2e_need_linux_build
  local img=$T/ext4.img mnt=$T/mnt
  e2e_image ext4 "$img" 256
  e2e_mount ext4 "$img" "$mnt"
  E2E_AS="strace -qq -o /dev/null -e trace=sync_file_range -e inject=sync_file_range:error=EIO:when=4" \
    e2e_run_linux "$T/out" "$mnt" "$mnt" .
  cat "$T/out"
  [ "$RC" -eq "$EXIT_NOT_WIPED" ] || e2e_fail "exit code $RC, not $EXIT_NOT_WIPED"
  grep -qxF "Error: The device did not take the zeros of \"$mnt/00000001.NM!\"." "$T/out.err" ||
    e2e_fail "no line says the device did not take the zeros of work file 1"
  [ "$(grep -c '^Writing ' "$T/out")" -eq 1 ] || e2e_fail "the fill went on after the refused write-out"
  e2e_no_work_files "$mnt"
}

# faults_check_refused OUT MOUNTPOINT FOLDER TARGET : exit 3 at the first
# work file (so within seconds), which could not be made and has no progress
# line, the error line, nothing created.
faults_check_refused() {
  local out=$1 mnt=$2 folder=$3
  cat "$out"
  [ "$RC" -eq "$EXIT_NOT_WIPED" ] || e2e_fail "exit code $RC, not $EXIT_NOT_WIPED"
  e2e_check_run "$out" "$4"
  [ "$(e2e_run_field error)" = 1 ] || e2e_fail "no 'Error: Could not write work files' line"
  [ "$(e2e_run_field files)" = 0 ] || e2e_fail "a progress line for a work file that was not made: $(cat "$T/summary")"
  e2e_note "exit 3 at the first work file, no line for it, ${ELAPSED}s"
  e2e_no_work_files "$folder" "work files were created"
  e2e_snapshot "$mnt" | diff "$T/before" - >&2 || e2e_fail "the volume changed"
}

faults_read_only() {
  local fs=$1 mnt=$T/mnt
  e2e_need_fs "$fs"
  e2e_need_linux_build
  if [ "$fs" = tmpfs ]; then
    e2e_tmpfs "$mnt" 64M
    e2e_seed_files "$mnt"
    mount -o remount,ro "$mnt" || e2e_fail "could not remount the tmpfs read-only"
  else
    e2e_image "$fs" "$T/$fs.img" 256
    e2e_mount "$fs" "$T/$fs.img" "$mnt"
    e2e_seed_files "$mnt"
    e2e_unmount "$mnt"
    e2e_mount "$fs" "$T/$fs.img" "$mnt" ro
  fi
  e2e_snapshot "$mnt" >"$T/before"
  e2e_run_linux "$T/out" "$mnt" "$mnt" .
  faults_check_refused "$T/out" "$mnt" "$mnt" "$mnt/"
}

# A folder that only root may write, and the program run as nobody.
faults_unwritable_folder() {
  e2e_need_fs tmpfs
  e2e_need_linux_build
  e2e_need_tool setpriv
  local mnt=$T/mnt
  e2e_tmpfs "$mnt" 64M
  e2e_seed_files "$mnt"
  mkdir -m 755 "$mnt/locked"
  # A copy that the unprivileged user can surely run, wherever the tree lies.
  install -m 755 "$NULLMARK" "$T/nullmark"
  e2e_snapshot "$mnt" >"$T/before"
  NULLMARK=$T/nullmark E2E_AS="${E2E_NOBODY[*]}" \
    e2e_run_linux "$T/out" "$mnt/locked" "$mnt" .
  faults_check_refused "$T/out" "$mnt" "$mnt/locked" "$mnt/locked/"
}

# Standard output that fails: a pipe whose reader has gone, and /dev/full.
# The run must go on to its end as if nothing had happened. strace (where
# there is one) shows that work files were written and each was deleted.
faults_broken_stdout() {
  local kind=$1 mnt=$T/mnt
  e2e_need_fs tmpfs
  e2e_need_linux_build
  e2e_tmpfs "$mnt" 64M
  e2e_seed_files "$mnt"
  e2e_snapshot "$mnt" >"$T/before"
  local trace=()
  if command -v strace >/dev/null 2>&1; then
    trace=(strace -f -qq -e "trace=openat,unlink,unlinkat,rename,renameat,renameat2" -e signal=none -o "$T/trace")
  fi
  e2e_guard "$mnt" "$mnt"
  local start=$SECONDS
  case $kind in
    pipe)
      (cd "$mnt" && setsid -w timeout -k 5 60 "${trace[@]}" "$NULLMARK" . </dev/null 2>"$T/err" | head -c 1 >"$T/first"
       echo "${PIPESTATUS[0]}" >"$T/rc")
      [ "$(cat "$T/first")" = N ] || e2e_fail "the reader did not get the first byte of the banner"
      ;;
    full)
      (cd "$mnt" && setsid -w timeout -k 5 60 "${trace[@]}" "$NULLMARK" . </dev/null >/dev/full 2>"$T/err"
       echo $? >"$T/rc")
      ;;
  esac
  RC=$(cat "$T/rc")
  e2e_info "exit $RC after $((SECONDS - start))s"
  [ "$RC" -eq "$EXIT_DONE" ] || e2e_fail "exit code $RC, not $EXIT_DONE"
  [ ! -s "$T/err" ] || e2e_fail "it wrote to standard error: $(head -c 200 "$T/err")"
  e2e_no_work_files "$mnt"
  e2e_snapshot "$mnt" | diff "$T/before" - >&2 || e2e_fail "the volume changed"
  if [ ${#trace[@]} -gt 0 ]; then
    local made gone
    # A work file's name stands right after the quote or a slash: the run's
    # own folder (nullmark-XXXXXXXX.NM!, random hex digits that may all be
    # decimal ones) is no work file.
    made=$(grep -o '["/][0-9]\{8\}\.NM!", O_WRONLY|O_CREAT[^)]*) *= [0-9]' "$T/trace" | cut -c2-13 | sort -u)
    # strace pads a short call out to a column before its result. A work
    # file of the fill goes by a rename into the run's own folder, where it
    # is checked and unlinked; a small one by its unlink.
    gone=$(grep -o '\(unlink\|rename\)[a-z0-9]*([^"]*"\([^"]*/\)\?[0-9]\{8\}\.NM!"[^)]*) *= 0' "$T/trace" |
      grep -o '["/][0-9]\{8\}\.NM!' | cut -c2- | sort -u)
    [ -n "$made" ] || e2e_fail "no work file was written: $(grep -m3 'NM!' "$T/trace")"
    [ "$made" = "$gone" ] || e2e_fail "work files made: $(echo $made); deleted: $(echo $gone)"
    e2e_note "$(echo "$made" | wc -l) work file(s) written and deleted with standard output to ${kind/full//dev/full}"
  fi
}

# A run killed in its fill (SIGKILL, a power cut: nothing the program can
# catch) leaves its work files; the next run refuses over them with exit
# code 2 and its two lines, and once they are gone it wipes as usual.
faults_killed() {
  local mnt=$T/mnt
  e2e_need_fs tmpfs
  e2e_need_linux_build
  e2e_tmpfs "$mnt" 1G
  e2e_seed_files "$mnt"
  e2e_snapshot "$mnt" >"$T/before"
  e2e_start_fill "$mnt" "$mnt"
  kill -KILL "$PID"
  wait "$JOB"
  grep -q 'Restoring' "$T/out" && e2e_fail "the process ran its restore phase after SIGKILL"
  local left
  left=$(e2e_work_files "$mnt")
  [ -n "$left" ] || e2e_fail "the work files are gone after SIGKILL"
  e2e_info "after SIGKILL: $(echo "$left" | wc -l) work file(s) stay"

  e2e_run_linux "$T/out2" "$mnt" "$mnt" .
  cat "$T/out2"
  [ "$RC" -eq "$EXIT_WORK_FILES_PRESENT" ] || e2e_fail "the run over the left work files ended with $RC, not $EXIT_WORK_FILES_PRESENT"
  printf 'Nullmark 20160712\n' >"$T/expected2"
  printf 'Error: Found existing work files. Is an active wipe happening?\n       Erase the "%s/*.NM!" files if Nullmark is not running.\n' "$mnt" >"$T/expected2.err"
  cmp -s "$T/out2" "$T/expected2" || e2e_fail "the refusal's standard output reads: $(od -c "$T/out2" | head -n 12)"
  cmp -s "$T/out2.err" "$T/expected2.err" || e2e_fail "the refusal reads: $(od -c "$T/out2.err" | head -n 12)"
  [ "$(e2e_work_files "$mnt")" = "$left" ] || e2e_fail "the refusing run changed the work files"

  # The work files, and the run's own folder of the same pattern in which
  # it checks each before its delete.
  rm -rf "$mnt"/*.NM!
  e2e_run_linux "$T/out3" "$mnt" "$mnt" .
  faults_check_wipe "$T/out3" "$mnt"
}

# faults_check_device OUT MOUNTPOINT : a run whose device refused data: exit
# 3, its output a whole run ending with the line that names the refused work
# file, no work file left, the files that were there untouched. Sets
# UNFLUSHED to that file's number.
faults_check_device() {
  local out=$1 mnt=$2
  cat "$out"
  [ "$RC" -eq "$EXIT_NOT_WIPED" ] || e2e_fail "exit code $RC, not $EXIT_NOT_WIPED: the device's error was taken as success"
  e2e_check_run "$out" "$mnt/"
  UNFLUSHED=$(e2e_run_field unflushed)
  [ "$UNFLUSHED" != 0 ] || e2e_fail "no 'Error: The device did not take the zeros' line"
  e2e_no_work_files "$mnt"
  e2e_snapshot "$mnt" | diff "$T/before" - >&2 || e2e_fail "files on the volume changed during the run"
}

# faults_injected FS MIB CALL WHEN PATH [MKFS OPTIONS...] : the Linux build
# under strace, which makes the system call CALL fail with EIO at its WHEN-th
# use (strace's own counting: 60 is the 60th, 3+ the third and every later
# one), counting only the calls on PATH in the volume where one is given
# ("-": every call).
faults_injected() {
  local fs=$1 mib=$2 call=$3 when=$4 path=$5
  shift 5
  e2e_need_fs "$fs"
  e2e_need_linux_build
  e2e_need_tool strace
  local img=$T/$fs.img mnt=$T/mnt
  e2e_image "$fs" "$img" "$mib" "$@"
  e2e_mount "$fs" "$img" "$mnt"
  e2e_seed_files "$mnt"
  e2e_snapshot "$mnt" >"$T/before"
  local only=
  [ "$path" = - ] || only="-P $mnt/$path"
  E2E_AS="strace -f -qq -o /dev/null $only -e trace=$call -e inject=$call:error=EIO:when=$when" \
    e2e_run_linux "$T/out" "$mnt" "$mnt" .
}

# A write that fails with EIO in the middle of the first work file (its 60th
# write, of some 225 pieces of 1 MiB): its line ends after its dots so far,
# and the run with exit 3. Before, the next file filled the rest and the run
# ended with exit 0.
faults_write_eio() {
  faults_injected ext4 256 write 60 '00000001.NM!'
  faults_check_device "$T/out" "$T/mnt"
  e2e_expect_eq "$UNFLUSHED" 1 "the work file the device refused"
  [ "$(e2e_run_field files)" = 1 ] || e2e_fail "the fill went on after the device refused a write"
  e2e_note "write EIO in work file 1: exit 3, the file named, no second file"
}

# The flushes of the record phase's small files fail (EIO from the third
# fsync on: the fill's one work file, then the first small file): exit 3,
# naming the small file. Before, exit 0.
faults_small_flush_eio() {
  e2e_need_fs ntfs
  faults_injected ntfs 256 fsync 3+ -
  faults_check_device "$T/out" "$T/mnt"
  [ "$UNFLUSHED" -ge 2 ] || e2e_fail "the refused flush names work file $UNFLUSHED, not a small one"
  e2e_note "fsync EIO from the third flush on ntfs: exit 3, work file $UNFLUSHED named"
}

# The second free-space read after the first work file (root's figure on
# ext4 needs fstatfs after fstatvfs) fails with EIO once, on a volume where
# that file (2 GiB) left root's blocks free but none for other users. Before,
# the figure fell back to the other users' (0): the fill ended early and the
# record phase wrote a small file into every inode left. Now the run ends as
# after any failed read: exit 3 and its line.
faults_fstatfs_eio() {
  e2e_need_fs ext4
  e2e_need_linux_build
  e2e_need_tool strace
  # Which fstatfs that is: counted on a small volume of the same kind, up to
  # the first flush.
  local img=$T/small.img mnt=$T/mnt n
  e2e_image ext4 "$img" 64
  e2e_mount ext4 "$img" "$mnt"
  E2E_AS="strace -f -qq -o $T/count -e trace=fstatfs,fsync" e2e_run_linux "$T/count.out" "$mnt" "$mnt" .
  e2e_unmount "$mnt"
  n=$(awk '/fsync\(/ { print c + 2; exit } /fstatfs\(/ { c++ }' "$T/count")
  e2e_int "$n" "the fstatfs calls before the first flush"
  faults_injected ext4 2300 fstatfs "$n" - -m 10 -N 4096
  cat "$T/out"
  [ "$RC" -eq "$EXIT_NOT_WIPED" ] || e2e_fail "exit code $RC, not $EXIT_NOT_WIPED: a failed read was replaced by another figure"
  e2e_check_run "$T/out" "$T/mnt/"
  e2e_expect_eq "$(e2e_run_field small)" 0 "small work files after a failed read"
  e2e_expect_eq "$(e2e_run_field unread)" 1 "the line of the failed read"
  e2e_no_work_files "$T/mnt"
  e2e_note "fstatfs EIO at call $n, after a 2 GiB work file: exit 3, no small work file"
}

e2e_init
e2e_test faults/xfs-nearly-full faults_xfs_nearly_full
e2e_test faults/writeback-eio faults_writeback_eio
e2e_test faults/read-only/tmpfs faults_read_only tmpfs
e2e_test faults/read-only/ext4 faults_read_only ext4
e2e_test faults/unwritable-folder faults_unwritable_folder
e2e_test faults/stdout-closed-pipe faults_broken_stdout pipe
e2e_test faults/stdout-dev-full faults_broken_stdout full
e2e_test faults/sigkill faults_killed
e2e_test faults/write-eio faults_write_eio
e2e_test faults/small-flush-eio faults_small_flush_eio
e2e_test faults/fstatfs-eio faults_fstatfs_eio
