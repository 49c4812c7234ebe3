#!/usr/bin/env bash
# What the system refuses after it took the data: one table of cases, a row
# each for the fault, when it strikes, and what must hold.
#
# On every row the run does not end with exit code 0 unless everything was
# wiped and given back, every work file left on the volume is named in a
# last line, and nothing of another user's is deleted.
#
#   thin      a loop image larger than the tmpfs that holds it, as a full
#             thin pool or an overcommitted virtual disk is: the writes are
#             taken, their flush is not
#   shutdown  XFS shut down (xfs_io -x -c shutdown) while strace holds the
#             restore's first delete, so the restore meets a dead volume
#   chmod     a plain user's run in a folder of its own, made chmod 000 while
#             the run is stopped (SIGSTOP) in its fill
#   replace   root's run in a folder of nobody's; while strace holds the
#             restore's first delete after its check, nobody puts a file of
#             its own at that work file's name
#   arguments an argument that names no target (none, an empty one, an
#             option, a tab before the letter) and a request for help: the
#             banner and the help text byte for byte, and a code a script
#             can tell apart (help asked for: success; anything else: not)
#
# The Windows build under Wine runs the thin row: Wine flushes through the
# same fsync. The other rows are the Linux build's: Wine's files are never
# checked by identity (Wine deletes by name), and a Wine prefix is root's.
set -uo pipefail
source "$(dirname "$0")/lib.sh"

REFUSALS_FILE_LIMIT=$((4 * 1024 * 1024))

# refusals_named OUT FOLDER TARGET : every work file left in FOLDER is named
# in a "Could not delete" line of OUT, and every line names a file left or
# one the restore could not see go (a volume that failed). Sets LEFT.
refusals_named() {
  local out=$1 folder=$2 target=$3 name
  LEFT=$(cd "$folder" && find . -maxdepth 1 -name '[0-9]*.NM!' -printf '%f\n' | sort)
  for name in $LEFT; do
    cat "$out" "$out.err" | tr -d '\r' | grep -qxF "Error: Could not delete \"$target$name\"." || e2e_fail "$name is left and not named"
  done
}

# refusals_common OUT : no line of success after a failed run.
refusals_common() {
  [ "$RC" -ne 124 ] && [ "$RC" -ne 137 ] || e2e_fail "the run did not end by itself (exit $RC)"
  [ "$RC" -ne "$EXIT_DONE" ] || e2e_fail "exit code 0 after a run the system refused"
  ! grep -q '^ Trimmed ' "$1" || e2e_fail "a trim line after a run that did not wipe"
}

# A thin volume: ext4 or XFS in a 400 MiB image on an 80 MiB tmpfs.
refusals_thin() {
  local fs=$1 build=${2:-linux}
  e2e_need_fs "$fs"
  e2e_need_fs tmpfs
  local backing=$T/backing mnt=$T/mnt
  e2e_tmpfs "$backing" 80M
  truncate -s 400M "$backing/thin.img"
  case $fs in
    ext4) mkfs.ext4 -q -F "$backing/thin.img" ;;
    xfs) mkfs.xfs -q -f "$backing/thin.img" ;;
  esac || e2e_fail "mkfs of $fs failed"
  e2e_mount "$fs" "$backing/thin.img" "$mnt"
  local target
  if [ "$build" = windows ]; then
    e2e_need_windows_build
    e2e_wine_drive N "$mnt"
    e2e_on_exit "e2e_wine_undrive N"
    target='N:\'
    E2E_RUN_TIMEOUT=180 e2e_run_windows "$T/out" N "$mnt" N
  else
    e2e_need_linux_build
    target=$mnt/
    E2E_RUN_TIMEOUT=180 e2e_run_linux "$T/out" "$mnt" "$mnt" .
  fi
  cat "$T/out" "$T/out.err"
  refusals_common "$T/out"
  [ "$RC" -eq "$EXIT_NOT_WIPED" ] || [ "$RC" -eq "$EXIT_DELETE_FAILED" ] ||
    e2e_fail "exit code $RC, not $EXIT_NOT_WIPED (or $EXIT_DELETE_FAILED with files left)"
  cat "$T/out" "$T/out.err" | tr -d '\r' | grep -q "^Error: The device did not take the zeros of \"${target//\\/\\\\}[0-9]\{8\}\.NM!\"\.\$" ||
    e2e_fail "no line says the device did not take the zeros"
  ! grep -q '^Writing small work files' "$T/out" || e2e_fail "small work files after a fill the device refused"
  refusals_named "$T/out" "$mnt" "$target"
  e2e_note "$build on thin $fs: exit $RC, $(grep -c '^Writing ' "$T/out") work file(s), $(echo "$LEFT" | grep -c .) left and named; $(cat "$T/out" "$T/out.err" | grep -c '^Error') error line(s)"
}

# XFS shut down while the restore is held at its first delete. The first two
# renames are held: where the record phase's one small file finds no room it
# is deleted at once through the same checked delete, and its rename comes
# before the restore's first.
refusals_shutdown() {
  e2e_need_fs xfs
  e2e_need_tool strace xfs_io prlimit
  e2e_need_linux_build
  local img=$T/xfs.img mnt=$T/mnt
  e2e_image xfs "$img" 512
  e2e_mount xfs "$img" "$mnt"
  e2e_start_held_restore "$mnt" "$mnt" renameat prlimit "--fsize=$((32 * 1024 * 1024))"
  xfs_io -x -c shutdown "$mnt" || e2e_fail "xfs_io could not shut the volume down"
  e2e_expect_in_restore "the shutdown"
  wait "$JOB"
  RC=$?
  cat "$T/out"
  refusals_common "$T/out"
  [ "$RC" -eq "$EXIT_DELETE_FAILED" ] || e2e_fail "exit code $RC, not $EXIT_DELETE_FAILED"
  # What the volume holds once it is mounted again. A shut-down volume
  # answers every look at its mount point with EIO, so it is unmounted by
  # its device, not by the helper that looks first.
  local dev=$VOL_DEV
  umount "$mnt" || e2e_fail "could not unmount the shut-down volume"
  e2e_detach "$dev"
  e2e_mount xfs "$img" "$mnt"
  refusals_named "$T/out" "$mnt" "$mnt/"
  [ -n "$LEFT" ] || e2e_fail "no work file is left after the shutdown: the row shows nothing"
  e2e_note "XFS shut down in the restore: exit $RC, $(echo "$LEFT" | wc -l) work file(s) there after a remount, each named"
}

# refusals_nobodys_folder MOUNTPOINT FOLDER : a tmpfs at MOUNTPOINT that
# takes 32 work files of REFUSALS_FILE_LIMIT, and on it FOLDER, nobody's.
refusals_nobodys_folder() {
  e2e_tmpfs "$1" 128M
  mkdir "$2"
  chown nobody:nogroup "$2"
}

# A plain user's folder made chmod 000 during the fill.
refusals_chmod() {
  e2e_need_fs tmpfs
  e2e_need_tool setpriv prlimit
  e2e_need_linux_build
  local mnt=$T/mnt dir=$T/mnt/own
  refusals_nobodys_folder "$mnt" "$dir"
  install -m 755 "$NULLMARK" "$T/nullmark"
  e2e_guard "$dir" "$mnt"
  rm -f "$T/pid"
  # bash writes its process id and becomes the program as nobody.
  (cd "$dir" && exec setsid prlimit "--fsize=$REFUSALS_FILE_LIMIT" bash -c 'echo $$ >"$0"; shift; exec "$@"' \
    "$T/pid" -- "${E2E_NOBODY[@]}" "$T/nullmark" . </dev/null >"$T/out" 2>"$T/out.err") &
  JOB=$!
  e2e_stop_in_fill "$dir"
  e2e_on_exit "chmod 755 '$dir'"
  (cd "$mnt" && "${E2E_NOBODY[@]}" chmod 000 own) || e2e_fail "nobody could not chmod its folder"
  kill -CONT "$PID"
  wait "$JOB"
  RC=$?
  chmod 755 "$dir"
  cat "$T/out"
  refusals_common "$T/out"
  [ "$RC" -eq "$EXIT_DELETE_FAILED" ] || e2e_fail "exit code $RC, not $EXIT_DELETE_FAILED"
  refusals_named "$T/out" "$dir" "$dir/"
  [ -n "$LEFT" ] || e2e_fail "no work file is left: the row shows nothing"
  e2e_note "folder made chmod 000 in the fill: exit $RC, $(echo "$LEFT" | wc -l) work file(s) left, each named"
}

# Another user's file at a work file's name, put there between the
# restore's check of the name and its delete (held as in the shutdown row).
refusals_replace() {
  e2e_need_fs tmpfs
  e2e_need_tool setpriv prlimit strace
  e2e_need_linux_build
  local mnt=$T/mnt dir=$T/mnt/evil
  refusals_nobodys_folder "$mnt" "$dir"
  # Written before the run: a full volume takes no new data, and a rename
  # needs none.
  (cd "$dir" && "${E2E_NOBODY[@]}" sh -c "echo 'nobody was here' >.mine") || e2e_fail "nobody could not write its file"
  e2e_start_held_restore "$dir" "$mnt" renameat prlimit "--fsize=$REFUSALS_FILE_LIMIT"
  # The restore goes from the highest number down; its first delete is held.
  local name
  name=$(find "$dir" -mindepth 1 -maxdepth 1 -name '[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9].NM!' -printf '%f\n' | sort | tail -n 1)
  [ -n "$name" ] || e2e_fail "no work file to replace"
  (cd "$dir" && "${E2E_NOBODY[@]}" sh -c "rm -f '$name' && mv .mine '$name'") ||
    e2e_fail "nobody could not replace $name"
  e2e_expect_in_restore "the replacement"
  wait "$JOB"
  RC=$?
  cat "$T/out"
  [ "$RC" -eq "$EXIT_WORK_FILES_PRESENT" ] || e2e_fail "exit code $RC, not $EXIT_WORK_FILES_PRESENT"
  e2e_check_run "$T/out" "$dir/"
  [ "$(e2e_run_field replaced)" = $((10#${name%.NM!})) ] || e2e_fail "no line names $name as replaced"
  [ "$(cat "$dir/$name" 2>/dev/null)" = 'nobody was here' ] || e2e_fail "nobody's file at $name is gone or changed"
  [ "$(stat -c %U "$dir/$name")" = nobody ] || e2e_fail "the file at $name is not nobody's"
  # shellcheck disable=SC2010 # the names here are the run's own, digits and .NM!
  [ "$(cd "$dir" && ls -1 | grep -vxF "$name")" = "" ] || e2e_fail "more is left: $(ls "$dir")"
  e2e_note "nobody's file at $name during the restore: left as it was and named, exit $RC"
}

# The argument forms of the Linux build, each row: the code, what it prints
# (help, version, usage, or the folder a Not found line names), then the
# arguments (none where the row has none). Nothing is written for any of
# them; the runs stand in a scratch tmpfs all the same.
refusals_arguments_linux() {
  local mnt=$T/mnt
  e2e_need_fs tmpfs
  e2e_need_linux_build
  e2e_tmpfs "$mnt" 8M
  printf 'Nullmark 20160712\n' >"$T/version"
  printf '%s\n' 'Nullmark 20160712' \
    'Wipes the free space of the file system that holds FOLDER: fills it with' \
    'files of zeros, then deletes them, so that what deleted files held is gone' \
    'from the disk. Nothing else on the disk is touched.' \
    'Usage: nullmark FOLDER' \
    '       nullmark --help | --version' >"$T/help"
  printf 'Usage: nullmark FOLDER\n' >"$T/usage"
  local -a rows=(
    "$EXIT_USAGE|usage"
    "$EXIT_USAGE|usage|"
    "$EXIT_USAGE|usage|$mnt|$mnt"
    "$EXIT_USAGE|usage|-q|/mnt/x"
    "$EXIT_USAGE|usage|-help"
    "$EXIT_USAGE|usage|-?"
    "$EXIT_USAGE|usage|--HELP"
    "$EXIT_USAGE|usage|-x"
    "$EXIT_DONE|help|-h"
    "$EXIT_DONE|help|--help"
    "$EXIT_DONE|version|--version"
    "$EXIT_FOLDER_NOT_FOUND|/?/|/?"
    "$EXIT_FOLDER_NOT_FOUND|$mnt/?N/|"$'\t'"N"
    "$EXIT_FOLDER_NOT_FOUND|$mnt/C/|C"
  )
  local row want kind shown
  local -a args
  for row in "${rows[@]}"; do
    IFS='|' read -r -a args <<<"$row"
    want=${args[0]} kind=${args[1]}
    args=("${args[@]:2}")
    # A row "CODE|KIND|" has one empty argument.
    [[ $row == *'|' && ${#args[@]} -eq 0 ]] && args=("")
    shown=$(printf '[%s]' "${args[@]}")
    e2e_run_linux "$T/out" "$mnt" "$mnt" "${args[@]}"
    [ "$RC" -eq "$want" ] || e2e_fail "arguments $shown: exit code $RC, not $want"
    case $kind in
      help | version)
        cmp -s "$T/$kind" "$T/out" || { cat -A "$T/out"; e2e_fail "arguments $shown: not the $kind text"; }
        [ ! -s "$T/out.err" ] || e2e_fail "arguments $shown: something on standard error: $(head -c 200 "$T/out.err")"
        ;;
      *)
        cmp -s "$T/version" "$T/out" || { cat -A "$T/out"; e2e_fail "arguments $shown: not the banner alone"; }
        if [ "$kind" = usage ]; then
          cmp -s "$T/usage" "$T/out.err" || { cat -A "$T/out.err"; e2e_fail "arguments $shown: not the usage line"; }
        else
          e2e_expect_eq "$(cat "$T/out.err")" "Not found: \"$kind\"" "the error line for arguments $shown"
        fi
        ;;
    esac
  done
  e2e_no_work_files "$mnt"
  [ -z "$(ls -A "$mnt")" ] || e2e_fail "something was written: $(ls -A "$mnt")"
  e2e_note "linux: ${#rows[@]} argument forms, each text byte for byte; $EXIT_USAGE for a call it cannot take, $EXIT_DONE when asked for help or the version"
}

# The argument forms of the Windows build, each row: the code, then the
# arguments (none where the row has none). Nothing is written for any of
# them; the runs stand on drive N:, a scratch tmpfs.
refusals_arguments_windows() {
  local build=windows mnt=$T/mnt
  e2e_need_fs tmpfs
  e2e_tmpfs "$mnt" 8M
  e2e_need_windows_build
  e2e_wine_drive N "$mnt"
  e2e_on_exit "e2e_wine_undrive N"
  printf 'Nullmark 20160712\r\n%s\r\n%s\r\n%s\r\n%s\r\n%s\r\n' \
    'This program does a full wipe of the free space on a hard drive.' \
    'The wipe is designed to be a simple way to make sure erased files' \
    'and deleted information are really gone from the disk.' \
    'Provide the drive letter to clean on the command line.' \
    'Syntax: NULLMARK C' >"$T/help"
  local -a rows=(
    "$EXIT_USAGE"
    "$EXIT_USAGE|"
    "$EXIT_USAGE|-q|/mnt/x"
    "$EXIT_USAGE|"$'\t'"N"
    "$EXIT_USAGE|-help"
    "$EXIT_DONE|/?"
    "$EXIT_DONE|-?"
    "$EXIT_DONE|-h"
    "$EXIT_DONE|--HELP"
  )
  local row want shown
  local -a args
  for row in "${rows[@]}"; do
    IFS='|' read -r -a args <<<"$row"
    want=${args[0]}
    args=("${args[@]:1}")
    # A row "CODE|" has one empty argument.
    [[ $row == *'|' && ${#args[@]} -eq 0 ]] && args=("")
    shown=$(printf '[%s]' "${args[@]}")
    e2e_run_windows "$T/out" N "$mnt" "${args[@]}"
    [ "$RC" -eq "$want" ] || e2e_fail "$build, arguments $shown: exit code $RC, not $want"
    cmp -s "$T/help" "$T/out" || { cat -A "$T/out"; e2e_fail "$build, arguments $shown: not the banner and the help text"; }
    [ ! -s "$T/out.err" ] || e2e_fail "$build, arguments $shown: something on standard error: $(head -c 200 "$T/out.err")"
  done
  e2e_no_work_files "$mnt"
  e2e_note "$build: ${#rows[@]} argument forms, the help text byte for byte; $EXIT_USAGE without a target, $EXIT_DONE when asked"
}

e2e_init
# Name                               fault     how
e2e_test refusals/thin-ext4          refusals_thin ext4
e2e_test refusals/thin-xfs           refusals_thin xfs
e2e_test refusals/windows/thin-ext4  refusals_thin ext4 windows
e2e_test refusals/xfs-shutdown       refusals_shutdown
e2e_test refusals/chmod-000          refusals_chmod
e2e_test refusals/replaced           refusals_replace
e2e_test refusals/arguments          refusals_arguments_linux
e2e_test refusals/windows/arguments  refusals_arguments_windows
