#!/usr/bin/env bash
# The argument and the target folder's path.
#
# path/*: the argument on Linux is one folder path. `nullmark MOUNTPOINT`
# started elsewhere wipes that volume's folder; an absolute path, "." in the
# folder, a relative path and one through ".." name the same folder, and
# every line names it by its absolute path; a path that leads to no folder
# (missing, a file, a drive letter) ends with 'Not found: "/ABSOLUTE/PATH/"'
# on standard error and exit 1, never the help text (the other argument
# forms are refusals.sh's).
#
# period/blanks: blanks around the period inside the argument (" .", ". ")
# make it no period: on Windows the help text and exit 6; on Linux a folder
# of that name, which is not there: Not found, exit 1.
#
# dot/*: "." where the system cannot give the folder: a folder removed while
# the shell stands in it ('Not found: "."') and one its user may not search
# (named by its path), end with exit 1, not the help text.
#
# long/*: paths longer than Windows allows. In a folder deeper than PATH_MAX
# and in a folder whose name is 255 bytes the Linux build fills and restores,
# and every line names that very folder; the Windows build under Wine, whose
# work-file paths are at most 255 characters, ends in the 255-byte folder with
# 'Error: Could not write work files in "..."', exit 3, and writes nothing
# (its progress line shows the name it could not make).
set -uo pipefail
source "$(dirname "$0")/lib.sh"

# A volume a run fills in a moment; a misdirected run is held to about this
# much by the file-size limit below.
SCRATCH_SIZE=24M
FILE_LIMIT_KIB=$((32 * 1024))

# The lines of a refused run of the Linux build: the banner on standard
# output, one line on standard error.
expect_refusal() {
  local out=$1 line=$2 got
  got=$(e2e_lf_lines "$out") || e2e_fail "output: $got"
  e2e_expect_eq "$got" "Nullmark 20160712" "the output"
  got=$(e2e_lf_lines "$out.err") || e2e_fail "standard error: $got"
  e2e_expect_eq "$got" "$line" "the error line"
}

# paths_check_fill OUT TARGET : OUT reads as a whole run in TARGET that wrote
# work files until the volume had 0 bytes free.
paths_check_fill() {
  e2e_check_run "$1" "$2"
  [ "$(e2e_run_field files)" != 0 ] || e2e_fail "no work file was written"
  local frees
  frees=$(e2e_run_field frees)
  [ "${frees##*,}" = 0 ] || e2e_fail "the fill did not end at 0 bytes free"
}

# paths/mount-point FROM: `nullmark MOUNTPOINT` started in FROM ("decoy", a
# small tmpfs of its own, or "/"). The work happens on the scratch volume;
# FROM's volume is left as it was.
path_mount_point() {
  local from=$1
  e2e_need_fs tmpfs
  e2e_need_linux_build
  local mnt=$T/mnt decoy=$T/decoy start
  e2e_tmpfs "$mnt" "$SCRATCH_SIZE"
  e2e_seed_files "$mnt"
  e2e_snapshot "$mnt" >"$T/before"
  e2e_guard "$mnt" "$mnt"
  if [ "$from" = decoy ]; then
    e2e_tmpfs "$decoy" 8M
    start=$decoy
  else
    start=/
  fi
  local decoy_free
  decoy_free=$(df -B1 --output=avail "$start" | tail -n 1)
  # The file-size limit keeps a run that went to the wrong volume to a few
  # work files of at most 32 MiB there, which its restore deletes.
  (cd "$start" && ulimit -f "$FILE_LIMIT_KIB" && exec setsid timeout -k 5 120 "$NULLMARK" "$mnt") </dev/null >"$T/out" 2>"$T/out.err" &
  e2e_wait_run $!
  e2e_info "nullmark $mnt from $start: exit $RC"
  cat "$T/out"
  e2e_expect_eq "$RC" "$EXIT_DONE" "exit code"
  paths_check_fill "$T/out" "$mnt/"
  e2e_no_work_files "$mnt"
  e2e_snapshot "$mnt" | diff "$T/before" - >&2 || e2e_fail "the volume changed"
  if [ "$from" = decoy ]; then
    [ -z "$(ls -A "$decoy")" ] || e2e_fail "the run left something where it was started: $(ls -A "$decoy")"
    e2e_expect_eq "$(df -B1 --output=avail "$decoy" | tail -n 1)" "$decoy_free" "free space where the run was started"
  fi
}

# path/forms/FORM: the folder X on a scratch volume of its own, named as a
# user may name it, is wiped, and every line names it as MOUNTPOINT/X/.
path_forms() {
  local form=$1
  e2e_need_fs tmpfs
  e2e_need_linux_build
  local mnt=$T/mnt from argument
  e2e_tmpfs "$mnt" "$SCRATCH_SIZE"
  mkdir -p "$mnt/x/sub"
  case $form in
    absolute) from=/ argument=$mnt/x ;;
    dot) from=$mnt/x argument=. ;;
    relative) from=$mnt argument=x ;;
    trailing-slashes) from=$mnt argument=x// ;;
    dot-dot) from=$mnt/x/sub argument=.. ;;
    *) e2e_fail "no form $form" ;;
  esac
  e2e_guard "$mnt/x" "$mnt"
  (cd "$from" && ulimit -f "$FILE_LIMIT_KIB" && exec setsid timeout -k 5 120 "$NULLMARK" "$argument") </dev/null >"$T/out" 2>"$T/out.err" &
  e2e_wait_run $!
  e2e_info "nullmark $argument in $from: exit $RC"
  cat "$T/out"
  e2e_expect_eq "$RC" "$EXIT_DONE" "exit code"
  [ ! -s "$T/out.err" ] || e2e_fail "it wrote to standard error: $(head -c 200 "$T/out.err")"
  paths_check_fill "$T/out" "$mnt/x/"
  e2e_no_work_files --below "$mnt"
  e2e_note "nullmark $argument from $from: lines name $mnt/x/, LF only"
}

# A path that leads to no folder: missing, relative or not, or a file.
path_not_found() {
  e2e_need_linux_build
  mkdir -p "$T/here"
  : >"$T/here/file"
  local path named
  while read -r path named; do
    (cd "$T/here" && exec setsid timeout -k 5 30 "$NULLMARK" "$path") </dev/null >"$T/out" 2>"$T/out.err"
    RC=$?
    e2e_info "nullmark $path: exit $RC"
    e2e_expect_eq "$RC" "$EXIT_FOLDER_NOT_FOUND" "exit code of nullmark $path"
    expect_refusal "$T/out" "Not found: \"$named\""
  done <<EOF
/no/such /no/such/
$T/here/missing $T/here/missing/
./missing $T/here/missing/
missing//. $T/here/missing/
../here/missing $T/here/missing/
$T/here/file $T/here/file/
$T/here/file/ $T/here/file/
EOF
}

# dot/removed: the shell's folder removed under it.
dot_removed() {
  e2e_need_linux_build
  mkdir "$T/gone"
  (cd "$T/gone" && rmdir "$T/gone" && exec setsid timeout -k 5 30 "$NULLMARK" .) </dev/null >"$T/out" 2>"$T/out.err"
  RC=$?
  e2e_expect_eq "$RC" "$EXIT_FOLDER_NOT_FOUND" "exit code"
  expect_refusal "$T/out" 'Not found: "."'
}

# dot/unsearchable: as nobody, in nobody's own folder, made 000 from inside.
dot_unsearchable() {
  e2e_need_root
  e2e_need_tool setpriv
  e2e_need_linux_build
  mkdir "$T/locked"
  chown nobody "$T/locked"
  "${E2E_NOBODY[@]}" test -x "$NULLMARK" || e2e_skip "nobody cannot run $NULLMARK (a folder on its way is closed to others)"
  (cd "$T/locked" && exec setsid timeout -k 5 30 "${E2E_NOBODY[@]}" bash -c 'chmod 000 . && exec "$0" .' "$NULLMARK") \
    </dev/null >"$T/out" 2>"$T/out.err"
  RC=$?
  chmod 755 "$T/locked"
  e2e_expect_eq "$RC" "$EXIT_FOLDER_NOT_FOUND" "exit code"
  expect_refusal "$T/out" "Not found: \"$T/locked/\""
}

# Runs the Linux build on "." in the folder at the relative path $2 below the
# mount point $1, entered one level at a time (a shell's cd takes no path
# longer than PATH_MAX at once). Output to $T/out.
run_deep() {
  local mnt=$1 below=$2
  e2e_guard "$mnt" "$mnt"
  (cd "$mnt" && exec setsid timeout -k 5 120 python3 "$E2E_HERE/deep_folder.py" run "$below" "$NULLMARK") </dev/null >"$T/out" 2>"$T/out.err" &
  e2e_wait_run $!
}

# long/linux NAME-KIND: a fill in a folder whose path or name is longer than
# Windows allows; every line names that folder, and the work files were
# there.
long_linux() {
  local kind=$1
  e2e_need_fs tmpfs
  e2e_need_tool python3 strace
  e2e_need_linux_build
  local mnt=$T/mnt below
  e2e_tmpfs "$mnt" "$SCRATCH_SIZE"
  case $kind in
    deep) below=$(python3 "$E2E_HERE/deep_folder.py" path) ;;
    name) below=$(printf 'n%.0s' $(seq 255)) ;;
  esac
  (cd "$mnt" && python3 "$E2E_HERE/deep_folder.py" make "$below") || e2e_fail "could not make the folder"
  e2e_info "folder of ${#below} bytes below the mount point"
  [ "$kind" = name ] || [ $((${#mnt} + 1 + ${#below})) -gt 4096 ] || e2e_fail "the folder is not deeper than PATH_MAX"
  run_deep "$mnt" "$below"
  e2e_info "exit $RC"
  head -c 600 "$T/out"; echo
  e2e_expect_eq "$RC" "$EXIT_DONE" "exit code"
  paths_check_fill "$T/out" "$mnt/$below/"
  e2e_no_work_files --below "$mnt"
}

# period/blanks BUILD: the help text for " ." and ". ", started in a small
# volume of the test's own (so that a run taken for "." could fill only that).
period_blanks() {
  local build=$1
  e2e_need_fs tmpfs
  if [ "$build" = windows ]; then e2e_need_windows_build; e2e_own_wine_prefix; else e2e_need_linux_build; fi
  local mnt=$T/vol argument help
  e2e_tmpfs "$mnt" 8M
  [ "$build" = windows ] && e2e_wine_map N "$mnt"
  help=$'Nullmark 20160712\nThis program does a full wipe of the free space on a hard drive.\nThe wipe is designed to be a simple way to make sure erased files\nand deleted information are really gone from the disk.\nProvide the drive letter to clean on the command line.\nSyntax: NULLMARK C'
  for argument in ' .' '. ' ' . '; do
    e2e_guard "$mnt" "$mnt"
    if [ "$build" = windows ]; then
      (cd "$mnt" && exec setsid timeout -k 5 60 wine "$NULLMARK_EXE" "$argument") </dev/null >"$T/out" 2>"$T/out.err"
    else
      (cd "$mnt" && exec setsid timeout -k 5 60 "$NULLMARK" "$argument") </dev/null >"$T/out" 2>"$T/out.err"
    fi
    RC=$?
    e2e_info "$build: nullmark '$argument': exit $RC"
    if [ "$build" = windows ]; then
      e2e_expect_eq "$RC" "$EXIT_USAGE" "exit code of nullmark '$argument'"
      local lines
      lines=$(e2e_crlf_lines "$T/out") || e2e_fail "output: $lines"
      e2e_expect_eq "$lines" "$help" "the output of nullmark '$argument'"
    else
      e2e_expect_eq "$RC" "$EXIT_FOLDER_NOT_FOUND" "exit code of nullmark '$argument'"
      expect_refusal "$T/out" "Not found: \"$mnt/$argument/\""
    fi
    [ -z "$(ls -A "$mnt")" ] || e2e_fail "nullmark '$argument' wrote in the folder"
  done
}

# long/windows-name: the Windows build under Wine in a folder of 255 bytes:
# its work-file paths would be longer than the 255 characters it takes, so
# it writes nothing and says so.
long_windows_name() {
  e2e_need_fs tmpfs
  e2e_need_windows_build
  e2e_own_wine_prefix
  local mnt=$T/mnt name
  e2e_tmpfs "$mnt" "$SCRATCH_SIZE"
  name=$(printf 'n%.0s' $(seq 255))
  mkdir "$mnt/$name"
  e2e_wine_map N "$mnt"
  e2e_guard "$mnt/$name" "$mnt"
  local free_before
  free_before=$(df -B1 --output=avail "$mnt" | tail -n 1)
  (cd "$mnt/$name" && exec setsid timeout -k 5 120 wine "$NULLMARK_EXE" .) </dev/null >"$T/out" 2>"$T/out.err" &
  e2e_wait_run $!
  cat "$T/out"
  e2e_expect_eq "$RC" "$EXIT_NOT_WIPED" "exit code"
  local lines
  lines=$(e2e_crlf_lines "$T/out") || e2e_fail "output: $lines"
  [[ $lines == *$'\n''Size of N:\'"$name"'\ '* ]] || e2e_fail "the run does not name N:\\$name\\"
  e2e_expect_eq "$(tail -n 1 <<<"$lines")" "Error: Could not write work files in \"N:\\$name\\\"." "the last line"
  [ -z "$(ls -A "$mnt/$name")" ] || e2e_fail "something was written in the folder"
  e2e_expect_eq "$(df -B1 --output=avail "$mnt" | tail -n 1)" "$free_before" "free space"
}

e2e_init
e2e_test path/mount-point/from-elsewhere path_mount_point decoy
e2e_test path/mount-point/from-root path_mount_point /
e2e_test path/forms/absolute path_forms absolute
e2e_test path/forms/dot path_forms dot
e2e_test path/forms/relative path_forms relative
e2e_test path/forms/trailing-slashes path_forms trailing-slashes
e2e_test path/forms/dot-dot path_forms dot-dot
e2e_test path/not-found path_not_found
e2e_test period/blanks/linux period_blanks linux
e2e_test period/blanks/windows period_blanks windows
e2e_test dot/removed dot_removed
e2e_test dot/unsearchable dot_unsearchable
e2e_test long/linux/deeper-than-path-max long_linux deep
e2e_test long/linux/name-of-255-bytes long_linux name
e2e_test long/windows/name-of-255-bytes long_windows_name
