#!/usr/bin/env bash
# The restore's word on what is the run's own, the Linux build on real file
# systems: another's file is never deleted nor lost, the run's own folder
# (nullmark-XXXXXXXX.NM!, in which each work file is checked before its
# delete) is made owner-only and always removed or named, and a run that
# cannot make that folder still deletes its work files.
#
# Each row makes its own volume (ext4 from images on loop devices of the
# test's own, exFAT through FUSE, a tmpfs), a hostile user is `nobody`
# (setpriv), and a fault of the system is a call strace makes fail.
set -uo pipefail
source "$(dirname "$0")/lib.sh"

# Keeps the fill's work files to 4 MiB, so that a small volume takes a few.
OWNERSHIP_FILE_LIMIT=$((4 * 1024 * 1024))

# ownership_volume FS MIB [MKFS OPTIONS...] : the volume at $MNT, ext4 or
# exFAT from an image on a loop device of the test's own, or a tmpfs.
ownership_volume() {
  local fs=$1 mib=$2
  shift 2
  e2e_need_linux_build
  MNT=$T/mnt
  if [ "$fs" = tmpfs ]; then
    e2e_need_fs tmpfs
    e2e_tmpfs "$MNT" "${mib}M"
    return 0
  fi
  e2e_need_fs "$fs"
  E2E_DISCARD=off e2e_image "$fs" "$T/$fs.img" "$mib" "$@"
  E2E_DISCARD=off e2e_mount "$fs" "$T/$fs.img" "$MNT"
}

# ownership_output_has LINE : the run printed the error line LINE, whole, on
# standard error.
ownership_output_has() {
  grep -qxF "$1" "$T/out.err" || e2e_fail "no error line reads: $1"
}

# The folder the run checks its files in, while it is there.
ownership_own_folder() { find "$1" -maxdepth 1 -type d -name 'nullmark-????????.NM!' | head -n 1; }

# ext4 with 128-byte inodes keeps no birth time and gives a freed inode
# number to the next new file at once. nobody, who owns the folder, deletes
# a closed work file during the fill and puts a file of their own at its
# name: it has the work file's inode number, and must be left as it is.
ownership_inode_reused() {
  e2e_need_tool setpriv prlimit
  ownership_volume ext4 64 -I 128
  mkdir "$MNT/evil"
  chown nobody:nogroup "$MNT/evil"
  e2e_start_fill "$MNT/evil" "$MNT" prlimit "--fsize=$OWNERSHIP_FILE_LIMIT"
  # A closed work file: one before the one being written.
  local i
  for i in $(seq 200); do
    [ -e "$MNT/evil/00000002.NM!" ] && break
    kill -CONT "$PID"
    sleep 0.02
    kill -STOP "$PID"
  done
  [ -e "$MNT/evil/00000002.NM!" ] || e2e_fail "the fill never closed its first work file"
  local before
  before=$(stat -c %i "$MNT/evil/00000001.NM!")
  (cd "$MNT/evil" && "${E2E_NOBODY[@]}" sh -c 'rm -f 00000001.NM! && echo "nobody was here" >00000001.NM!') ||
    e2e_fail "nobody could not replace the work file"
  [ "$(stat -c %i "$MNT/evil/00000001.NM!")" = "$before" ] ||
    e2e_skip "ext4 gave nobody's file inode $(stat -c %i "$MNT/evil/00000001.NM!"), not the work file's $before"
  e2e_info "nobody's file has the work file's inode number, $before"
  kill -CONT "$PID"
  wait "$JOB"
  RC=$?
  cat "$T/out" "$T/out.err"
  e2e_info "exit $RC"
  [ "$(cat "$MNT/evil/00000001.NM!" 2>/dev/null)" = "nobody was here" ] ||
    e2e_fail "nobody's file at 00000001.NM! was deleted or changed"
  [ "$RC" -eq "$EXIT_WORK_FILES_PRESENT" ] || e2e_fail "exit code $RC, not $EXIT_WORK_FILES_PRESENT"
  ownership_output_has "Error: \"$MNT/evil/00000001.NM!\" was replaced by another program."
  local left
  left=$(e2e_work_files "$MNT/evil" | grep -vxF "$MNT/evil/00000001.NM!")
  [ -z "$left" ] || e2e_fail "work files of the run are left: $left"
  e2e_note "inode $before handed on to nobody's file: it is left, named, exit 2"
}

# One failed statx while the run records a work file's identity: the run
# cannot tell the file is its own, so it leaves it, says it could not
# delete it, and ends with exit code 4; nothing blames another program.
ownership_identity_unread() {
  e2e_need_tool strace
  ownership_volume tmpfs 16
  e2e_guard "$MNT" "$MNT"
  (cd "$MNT" && exec setsid timeout -k 5 120 strace -qq -o /dev/null -e trace=statx -e inject=statx:error=EIO:when=1 \
    "$NULLMARK" . </dev/null >"$T/out" 2>"$T/out.err")
  RC=$?
  cat "$T/out" "$T/out.err"
  e2e_info "exit $RC"
  grep -q 'another program' "$T/out.err" && e2e_fail "the run blamed another program for its own file"
  [ "$RC" -eq "$EXIT_DELETE_FAILED" ] || e2e_fail "exit code $RC, not $EXIT_DELETE_FAILED"
  ownership_output_has "Error: Could not delete \"$MNT/00000001.NM!\"."
  [ "$(e2e_work_files "$MNT")" = "$MNT/00000001.NM!" ] || e2e_fail "left: $(e2e_work_files "$MNT" | paste -s -d ' ')"
  e2e_note "statx failed at the record: the file is left and named, exit 4"
}

# A file put into the run's own folder while the restore is held keeps the
# folder's removal from succeeding (ENOTEMPTY, as an I/O error would): the
# run must name the folder and end with exit code 4, not say it trimmed.
ownership_intruder() {
  e2e_need_tool strace
  ownership_volume tmpfs 64
  e2e_start_held_restore "$MNT" "$MNT" renameat prlimit "--fsize=$OWNERSHIP_FILE_LIMIT"
  local own
  own=$(ownership_own_folder "$MNT")
  [ -n "$own" ] || e2e_fail "no folder of the run's own while its restore runs"
  e2e_expect_in_restore "the file put into its folder"
  echo "not the run's" >"$own/intruder"
  wait "$JOB"
  RC=$?
  cat "$T/out" "$T/out.err"
  e2e_info "exit $RC"
  [ "$(cat "$own/intruder" 2>/dev/null)" = "not the run's" ] || e2e_fail "the file in the run's folder was touched"
  [ "$RC" -eq "$EXIT_DELETE_FAILED" ] || e2e_fail "exit code $RC, not $EXIT_DELETE_FAILED"
  ownership_output_has "Error: Could not remove \"$MNT/$(basename "$own")\"."
  [ -z "$(e2e_work_files "$MNT" | grep -v '/nullmark-')" ] || e2e_fail "work files are left"
  e2e_note "the run's folder could not be removed (ENOTEMPTY): named, exit 4"
}

# The run's own folder under umask 0, while the restore is held: 0700.
ownership_folder_mode() {
  e2e_need_tool strace
  ownership_volume tmpfs 64
  umask 0
  e2e_start_held_restore "$MNT" "$MNT" renameat prlimit "--fsize=$OWNERSHIP_FILE_LIMIT"
  local own mode
  own=$(ownership_own_folder "$MNT")
  [ -n "$own" ] || e2e_fail "no folder of the run's own while its restore runs"
  mode=$(stat -c %a "$own")
  e2e_expect_in_restore "the look at its folder"
  wait "$JOB"
  RC=$?
  cat "$T/out" "$T/out.err"
  e2e_info "the run's own folder: ${own##*/}, mode $mode; exit $RC"
  [ "$mode" = 700 ] || e2e_fail "the run's own folder has mode $mode, not 700, under umask 0"
  [ "$RC" -eq "$EXIT_DONE" ] || e2e_fail "exit code $RC, not $EXIT_DONE"
  e2e_no_work_files "$MNT"
  e2e_note "the run's own folder had mode 700 under umask 0"
}

# ownership_no_folder [nothing-written] : the run of a plain user in a
# folder of theirs whose own folder cannot be made (mkdirat fails with
# ENOSPC, as on a volume full for them or past their quota, by strace): it
# must still delete its work files and leave nothing. nothing-written: no
# work file takes a byte either (their writes fail with ENOSPC), and the
# run must end as a wipe that did not happen, exit code 3.
ownership_no_folder() {
  e2e_need_tool setpriv strace prlimit
  ownership_volume ext4 32
  local here=$MNT/mine
  mkdir "$here"
  chown nobody:nogroup "$here"
  local trace=(strace -qq -f -o /dev/null -P "$here" -e trace=mkdirat -e inject=mkdirat:error=ENOSPC)
  if [ "${1:-}" = nothing-written ]; then
    trace=(strace -qq -f -o /dev/null -P "$here" -P "$here/00000001.NM!" -e "trace=mkdirat,write"
      -e inject=mkdirat:error=ENOSPC -e inject=write:error=ENOSPC)
  fi
  E2E_AS="${trace[*]} prlimit --fsize=$OWNERSHIP_FILE_LIMIT ${E2E_NOBODY[*]}" e2e_run_linux "$T/out" "$here" "$MNT" .
  cat "$T/out" "$T/out.err"
  e2e_no_work_files "$here" "the run left"
  if [ "${1:-}" = nothing-written ]; then
    [ "$RC" -eq "$EXIT_NOT_WIPED" ] || e2e_fail "exit code $RC, not $EXIT_NOT_WIPED"
    ownership_output_has "Error: Could not write work files in \"$here/\"."
    e2e_note "no folder of its own, no byte written: nothing left, exit 3"
  else
    [ "$RC" -eq "$EXIT_DONE" ] || e2e_fail "exit code $RC, not $EXIT_DONE"
    e2e_note "no folder of its own: every work file deleted by its checked name, exit 0"
  fi
}

# ext4 whose last inode goes to the first work file: no folder can be made
# for the checks, and the work file is deleted by its name all the same.
ownership_last_inode() {
  ownership_volume ext4 32 -N 64
  local free i
  free=$(df --output=iavail "$MNT" | tail -n 1)
  mkdir "$MNT/used"
  for i in $(seq $((free - 2))); do : >"$MNT/used/$i"; done
  [ "$(df --output=iavail "$MNT" | tail -n 1)" -eq 1 ] || e2e_fail "$(df --output=iavail "$MNT" | tail -n 1) inodes free, not 1"
  e2e_run_linux "$T/out" "$MNT" "$MNT" .
  cat "$T/out" "$T/out.err"
  e2e_no_work_files "$MNT" "the run left"
  grep -q 'Could not delete' "$T/out.err" && e2e_fail "the run could not delete its work file"
  [ "$RC" -eq "$EXIT_DONE" ] || e2e_fail "exit code $RC, not $EXIT_DONE"
  e2e_note "the last inode went to the work file; deleted by its checked name, exit 0"
}

# exFAT through FUSE can neither rename without replacing nor link. While
# the restore is held at its first rename, another program moves work file
# 1 away and puts its own file at the name; the restore's rename then takes
# that file into the run's own folder, and it cannot go back. It must be
# kept and named, the run must not end with exit code 0, and nothing of
# the run may remove it.
ownership_exfat_swap() {
  e2e_need_tool strace prlimit
  ownership_volume exfat 64
  # On exFAT the folder-entry phase renames its own names away before the
  # restore begins, so the first renames are not the restore's: every rename
  # is held, for less time, and the swap comes within the restore's first.
  E2E_HOLD_WHEN=1+ E2E_RESTORE_HOLD_US=400000 \
    e2e_start_held_restore "$MNT" "$MNT" renameat prlimit "--fsize=$OWNERSHIP_FILE_LIMIT"
  e2e_expect_in_restore "the swap"
  local last
  last=$(e2e_work_files "$MNT" | grep -x '.*/[0-9]\{8\}\.NM!' | tail -n 1)
  [ -n "$last" ] || e2e_fail "no work file while the restore is held"
  mv "$last" "$MNT/moved-away" && e2e_random_file "$last" 5000 && sha256sum <"$last" >"$T/theirs"
  wait "$JOB"
  RC=$?
  cat "$T/out" "$T/out.err"
  e2e_info "exit $RC"
  [ "$RC" -ne "$EXIT_DONE" ] || e2e_fail "exit code $RC, a wipe's $EXIT_DONE"
  local own found=
  own=$(ownership_own_folder "$MNT")
  while read -r f; do
    [ "$(sha256sum <"$f")" = "$(cat "$T/theirs")" ] && found=$f
  done < <(find "$MNT" -type f)
  [ -n "$found" ] || e2e_fail "the other program's file is gone"
  local name=${last##*/}
  if [ "$found" = "$last" ]; then
    ownership_output_has "Error: \"$MNT/$name\" was replaced by another program."
    e2e_note "the other program's file went back to its name"
  else
    [ "$found" = "$own/${found##*/}" ] || e2e_fail "the other program's file is at $found"
    ownership_output_has "Error: \"$MNT/$name\" was replaced by another program, and its file could not go back from \"$MNT/${own##*/}/${found##*/}\"."
    [ "$RC" -eq "$EXIT_WORK_FILES_PRESENT" ] || e2e_fail "exit code $RC, not $EXIT_WORK_FILES_PRESENT"
    e2e_note "the other program's file stays in ${own##*/} and is named, exit $RC"
  fi
}

e2e_init
e2e_test ownership/ext4-inode-reused   ownership_inode_reused
e2e_test ownership/identity-unread     ownership_identity_unread
e2e_test ownership/folder-mode-umask0  ownership_folder_mode
e2e_test ownership/folder-not-removed  ownership_intruder
e2e_test ownership/no-folder           ownership_no_folder
e2e_test ownership/nothing-written     ownership_no_folder nothing-written
e2e_test ownership/last-inode          ownership_last_inode
e2e_test ownership/exfat-swap          ownership_exfat_swap
