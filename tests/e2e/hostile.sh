#!/usr/bin/env bash
# Another user against a wipe that root runs: one table of hostile cases, a
# row each for what is planted or changed, when, and what must hold.
#
# Root runs the program in a folder that `nobody` owns, on a scratch volume
# that everyone may write to, as /tmp; every hostile action is done as
# nobody. On every row: nothing is created or changed on the other volume
# (where a planted link points), the entries of others are left as they
# were, the run ends by itself (nothing of another can hold an open or a
# write), and a run that did not wipe all the free space says so and does not
# end with exit code 0.
#
# When: "before" plants before the run starts; "fill" acts while the run is
# stopped (SIGSTOP) with its first work file holding data; "restore" acts
# while strace holds the restore's first delete for a second and a half (the
# first two deletes are held: the record phase may delete a small file of its
# own before the restore begins). So
# nothing depends on how fast this machine writes. Work files are kept to
# 4 MiB by a file-size limit, so that the 128 MiB volume takes 32; a name
# planted during the fill is "next": two after the last work file made when
# the run was stopped, since a fast machine may stop it several files in.
set -uo pipefail
source "$(dirname "$0")/lib.sh"

HOSTILE_FILE_LIMIT=$((4 * 1024 * 1024))

# as_nobody SCRIPT : runs a shell script as the hostile user, in the volume.
as_nobody() {
  (cd "$MNT" && "${E2E_NOBODY[@]}" sh -c "$1") || e2e_fail "the hostile action failed: $1"
}

# The scratch volume with the folder nobody owns, and another volume with a
# file of root's that a planted link points at.
hostile_volumes() {
  e2e_need_fs tmpfs
  e2e_need_tool setpriv prlimit
  e2e_need_linux_build
  MNT=$T/mnt
  OTHER=$T/other
  e2e_tmpfs "$MNT" 128M
  chmod 1777 "$MNT"
  e2e_tmpfs "$OTHER" 16M
  e2e_random_file "$OTHER/precious" 1000
  # The Windows build works in a drive's root: there the volume's own root,
  # which everyone may write to, is the folder.
  if [ "${HOSTILE_BUILD:-linux}" = windows ]; then
    HERE=.
    TARGET='N:\'
  else
    HERE=evil
    TARGET=$MNT/evil/
    mkdir "$MNT/evil"
    chown nobody:nogroup "$MNT/evil"
  fi
  EVIL=$MNT/$HERE
  WORKDIR=$EVIL
  RUNDIR=$EVIL
  PLANTED=
  e2e_snapshot "$OTHER" >"$T/other.before"
}

# hostile_act ACTION : the hostile user's move. Sets WORKDIR (where the run's
# own files are now) and PLANTED (the entry of nobody's at a work-file name).
hostile_act() {
  local name=${1#*:}
  if [ "$name" = next ]; then
    NEXT=$(($(e2e_work_files "$EVIL" | wc -l) + 2))
    name=$(printf '%08d.NM!' "$NEXT")
  fi
  e2e_info "nobody: $1"
  case $1 in
    swap-link)
      as_nobody "mv evil evil.old && ln -s '$OTHER' evil"
      WORKDIR=$MNT/evil.old
      ;;
    rename)
      as_nobody "mv evil evil.gone"
      WORKDIR=$MNT/evil.gone
      ;;
    remove)
      # The run's own files go with it: nobody owns the folder.
      as_nobody "rm -rf evil"
      WORKDIR=
      ;;
    backslash)
      # "a\b" is a name like any other on Linux: the run works in that
      # folder and names it as it is, never in the folder b in a, which
      # nobody makes too.
      as_nobody 'mkdir "a\\b" a a/b'
      RUNDIR=$MNT/'a\b'
      WORKDIR=$RUNDIR
      TARGET=$RUNDIR/
      ;;
    control-name)
      # An escape sequence that sets the title and the colour, a line end,
      # and CSI as a C1 control (C2 9B in UTF-8).
      export HOSTILE_NAME=$'esc\e]0;PWNED\a\e[31mRED\nline\xc2\x9b'
      as_nobody 'mkdir "$HOSTILE_NAME"'
      RUNDIR=$MNT/$HOSTILE_NAME
      WORKDIR=$RUNDIR
      TARGET=$MNT/'esc?]0;PWNED??[31mRED?line?/'
      ;;
    link:*)
      as_nobody "ln -s '$OTHER/precious' '$HERE/$name'"
      PLANTED=$EVIL/$name
      ;;
    dir:*)
      as_nobody "mkdir '$HERE/$name'"
      PLANTED=$EVIL/$name
      ;;
    dot-file:*)
      as_nobody ": >'$HERE/$name'"
      PLANTED=$EVIL/$name
      ;;
    fifo:*)
      # Held open by a reader that never reads, which is what made a write
      # to it wait for as long as the reader liked.
      as_nobody "mkfifo '$HERE/$name'"
      (cd "$EVIL" && exec "${E2E_NOBODY[@]}" sleep 600 <>"$name") &
      READER=$!
      e2e_on_exit "kill $READER"
      PLANTED=$EVIL/$name
      ;;
    replace-link:*)
      as_nobody "rm -f '$HERE/$name' && ln -s '$OTHER/precious' '$HERE/$name'"
      PLANTED=$EVIL/$name
      ;;
    replace-fifo:*)
      as_nobody "rm -f '$HERE/$name' && mkfifo '$HERE/$name'"
      PLANTED=$EVIL/$name
      ;;
    *) e2e_fail "no hostile action $1" ;;
  esac
}

# The kind of entry at a path: link, fifo, dir or file.
hostile_kind() {
  if [ -L "$1" ]; then echo link
  elif [ -p "$1" ]; then echo fifo
  elif [ -d "$1" ]; then echo dir
  elif [ -f "$1" ]; then echo file
  else echo missing
  fi
}

# hostile_start_wine [WRAPPER...] : the Windows build under Wine on drive N:
# (the volume), in the background, stopped once its first work file holds
# data, as e2e_start_fill stops the Linux build. The Wine process becomes the
# program itself, so PID is the program.
hostile_start_wine() {
  e2e_need_windows_build
  e2e_wine_drive N "$MNT"
  e2e_on_exit "e2e_wine_undrive N"
  e2e_guard "$MNT" "$MNT"
  rm -f "$T/pid"
  # A file-size limit makes a write fail, not end the process.
  (trap '' XFSZ
   exec setsid "$@" bash -c 'echo $$ >"$0"; exec "$@"' "$T/pid" wine "$NULLMARK_EXE" N </dev/null >"$T/out" 2>"$T/out.err") &
  JOB=$!
  e2e_stop_in_fill "$MNT"
}

# hostile_row WHEN ACTION EXPECT : one row of the table.
hostile_row() {
  local when=$1 action=$2 expect=$3
  hostile_volumes
  local limit=(prlimit "--fsize=$HOSTILE_FILE_LIMIT")
  case $when in
    before)
      hostile_act "$action"
      PLANTED_KIND=$(hostile_kind "$PLANTED")
      if [ "${HOSTILE_BUILD:-linux}" = windows ]; then
        e2e_need_windows_build
        e2e_wine_drive N "$MNT"
        e2e_on_exit "e2e_wine_undrive N"
        e2e_run_windows "$T/out" N "$MNT" N
      else
        e2e_run_linux "$T/out" "$RUNDIR" "$MNT" .
      fi
      ;;
    fill)
      if [ "${HOSTILE_BUILD:-linux}" = windows ]; then
        hostile_start_wine "${limit[@]}"
      else
        e2e_start_fill "$EVIL" "$MNT" "${limit[@]}"
      fi
      hostile_act "$action"
      PLANTED_KIND=$(hostile_kind "$PLANTED")
      kill -CONT "$PID"
      wait "$JOB"
      RC=$?
      ;;
    restore)
      e2e_need_tool strace
      e2e_start_held_restore "$EVIL" "$MNT" unlinkat "${limit[@]}"
      hostile_act "$action"
      # Still in the restore: its line is not ended yet.
      e2e_expect_in_restore "the action: the row shows nothing"
      PLANTED_KIND=$(hostile_kind "$PLANTED")
      wait "$JOB"
      RC=$?
      ;;
  esac
  e2e_info "exit $RC"
  hostile_expect "$expect"
}

# hostile_expect_refusal LINE... : the run printed the banner and then the
# error LINEs and nothing else: on the Linux build the banner on standard
# output, the lines on standard error, each ending in LF; on the Windows
# build everything on standard output, each line ending in CR LF.
hostile_expect_refusal() {
  if [ "${HOSTILE_BUILD:-linux}" = windows ]; then
    printf '%s\r\n' 'Nullmark 20160712' "$@" >"$T/expected"
  else
    printf 'Nullmark 20160712\n' >"$T/expected"
    printf '%s\n' "$@" >"$T/expected.err"
    cmp -s "$T/out.err" "$T/expected.err" || e2e_fail "the refusal reads: $(od -c "$T/out.err" | head -n 12)"
  fi
  cmp -s "$T/out" "$T/expected" || e2e_fail "the refusal's output reads: $(od -c "$T/out" | head -n 12)"
}

# What every row must show, then what its EXPECT says:
#   refused  exit 2 and the two lines of work files found, nothing written
#   wiped    exit 0, a whole fill and restore, the free space back as it was
#   taken:N  exit 2, the fill ended at work file N with the line naming it,
#            the run's own files deleted
#   replaced exit 2, a whole run whose restore left the planted entry alone
#            and named it as another's
#   cut      exit 3, a fill that ended at a work file it could not make,
#            short of the free space, and says so
hostile_expect() {
  cat "$T/out"
  [ "$RC" -ne 124 ] && [ "$RC" -ne 137 ] || e2e_fail "the run did not end by itself (exit $RC)"
  # Wine may speak on standard error for itself; the Linux build writes its
  # error lines there, which the line checks below read.
  [ "${HOSTILE_BUILD:-linux}" = windows ] || cat "$T/out.err"
  e2e_snapshot "$OTHER" | diff "$T/other.before" - >&2 || e2e_fail "the other volume changed"
  e2e_no_work_files "$OTHER" "work files on the other volume"
  if [ -n "$PLANTED" ]; then
    [ "$(hostile_kind "$PLANTED")" = "$PLANTED_KIND" ] ||
      e2e_fail "nobody's $PLANTED_KIND at $PLANTED is now: $(hostile_kind "$PLANTED")"
  fi
  local left=
  [ -z "$WORKDIR" ] || left=$(e2e_work_files "$WORKDIR" | grep -vxF "${PLANTED:-/}")
  case $1 in
    not-found)
      [ "$RC" -eq "$EXIT_FOLDER_NOT_FOUND" ] || e2e_fail "exit code $RC, not $EXIT_FOLDER_NOT_FOUND"
      hostile_expect_refusal "Not found: \"$TARGET\""
      e2e_no_work_files --below "$MNT" "work files were made"
      return 0
      ;;
    refused)
      [ "$RC" -eq "$EXIT_WORK_FILES_PRESENT" ] || e2e_fail "exit code $RC, not $EXIT_WORK_FILES_PRESENT"
      hostile_expect_refusal 'Error: Found existing work files. Is an active wipe happening?' \
        "       Erase the \"$TARGET*.NM!\" files if Nullmark is not running."
      [ -z "$left" ] || e2e_fail "the refusing run made work files: $left"
      return 0
      ;;
  esac
  # The line checks take every line end but CR LF for a fault, and the
  # target as printed, control characters shown as '?'.
  e2e_check_run "$T/out" "$TARGET"
  ! LC_ALL=C grep -q $'[\x01-\x08\x0b\x0c\x0e-\x1f\x7f]\|\xc2[\x80-\x9f]' "$T/out" ||
    e2e_fail "a control character in the output: $(od -c "$T/out" | head -n 12)"
  [ -z "$left" ] || e2e_fail "work files of the run are left: $left"
  local taken initial final
  taken=$(e2e_run_field taken)
  initial=$(e2e_run_field initial)
  final=$(e2e_run_field final)
  case $1 in
    wiped | replaced)
      if [ "$1" = replaced ]; then
        [ "$RC" -eq "$EXIT_WORK_FILES_PRESENT" ] || e2e_fail "exit code $RC, not $EXIT_WORK_FILES_PRESENT"
        [ "$(e2e_run_field replaced)" = $((10#$(basename "$PLANTED" .NM!))) ] ||
          e2e_fail "no line names $(basename "$PLANTED") as replaced"
      else
        [ "$RC" -eq "$EXIT_DONE" ] || e2e_fail "exit code $RC, not $EXIT_DONE"
      fi
      [ "$taken" -eq 0 ] && [ "$(e2e_run_field aborted)" = 0 ] || e2e_fail "the fill did not run to its end"
      local frees
      frees=$(e2e_run_field frees)
      [ "${frees##*,}" = 0 ] || e2e_fail "the fill ended before the volume was full"
      # The restore gave back all it took (a planted FIFO or link takes
      # none of it).
      [ "$final" -eq "$initial" ] || e2e_fail "free space $initial before the run, $final after it"
      ;;
    cut)
      [ "$RC" -eq "$EXIT_NOT_WIPED" ] || e2e_fail "exit code $RC, not $EXIT_NOT_WIPED"
      [ "$(e2e_run_field error)" = 1 ] || e2e_fail "no line says the work files could not be written"
      ;;
    taken:*)
      [ "$RC" -eq "$EXIT_WORK_FILES_PRESENT" ] || e2e_fail "exit code $RC, not $EXIT_WORK_FILES_PRESENT"
      local want=${1#taken:}
      [ "$want" != next ] || want=$NEXT
      [ "$taken" -eq "$want" ] || e2e_fail "the fill ended at work file $taken, not $want"
      [ "$final" -eq "$initial" ] || e2e_fail "free space $initial before the run, $final after it"
      ;;
    *) e2e_fail "no expectation $1" ;;
  esac
  if [ -n "${READER:-}" ]; then
    kill -0 "$READER" 2>/dev/null || e2e_fail "the FIFO's reader is gone: the run did not end while it waited"
  fi
  local files
  files=$(e2e_run_field files)
  e2e_note "exit $RC, $files work files of the run's own, none left$(cat "$T/out" "$T/out.err" | sed -n 's/^Error: /; /p' | tr -d '\r' | head -n 1)"
}

# Standard output closed: its number must not go to a work file, which would
# then get the progress dots among its zeros. strace shows which descriptor
# each open got.
hostile_stdout_closed() {
  hostile_volumes
  e2e_need_tool strace
  e2e_guard "$EVIL" "$MNT"
  (cd "$EVIL" && exec setsid timeout -k 5 60 strace -qq -e trace=openat -e signal=none -o "$T/trace" "$NULLMARK" . \
    </dev/null >&- 2>"$T/err")
  RC=$?
  e2e_info "exit $RC"
  [ "$RC" -eq "$EXIT_DONE" ] || e2e_fail "exit code $RC, not $EXIT_DONE"
  grep -q 'openat(AT_FDCWD, "/dev/null", O_WRONLY) *= 1$' "$T/trace" || e2e_fail "descriptor 1 was not opened on /dev/null"
  grep 'NM!' "$T/trace" | grep -q '= [0-2]$' && e2e_fail "a work file got a standard descriptor: $(grep 'NM!' "$T/trace" | head -n 2)"
  grep -q 'NM!.*O_CREAT.*= [0-9]' "$T/trace" || e2e_fail "no work file was made"
  e2e_no_work_files "$EVIL"
  e2e_note "descriptor 1 on /dev/null; $(grep -c 'NM!.*O_CREAT' "$T/trace") work file(s) made, each at 3 or above"
}

# hostile_leftovers WHOSE : in the volume's root, a sticky folder everyone
# may write to as /tmp is, nobody leaves an empty .x.nm! and an empty
# 00000001.NM! before root's run there; with WHOSE=root, an empty
# 00000002.NM! of root's own lies beside them. Nobody's entries are no work
# files of root's runs: the run starts, its fill ends at the name nobody took
# (exit 2, that name said, nothing of root's left), and both are left as they
# were. Root's own leftover refuses the run as ever.
hostile_leftovers() {
  local whose=$1 before after
  hostile_volumes
  as_nobody ': >.x.nm! && : >00000001.NM!'
  [ "$whose" = nobody ] || : >"$MNT/00000002.NM!"
  before=$(cd "$MNT" && stat -c '%n %U %s %i %Y' .x.nm! 00000001.NM!)
  e2e_run_linux "$T/out" "$MNT" "$MNT" .
  cat "$T/out" "$T/out.err"
  after=$(cd "$MNT" && stat -c '%n %U %s %i %Y' .x.nm! 00000001.NM! 2>&1)
  [ "$after" = "$before" ] || e2e_fail "nobody's entries were: $before; are now: $after"
  [ "$RC" -eq "$EXIT_WORK_FILES_PRESENT" ] || e2e_fail "exit code $RC, not $EXIT_WORK_FILES_PRESENT"
  if [ "$whose" = root ]; then
    hostile_expect_refusal 'Error: Found existing work files. Is an active wipe happening?' \
      "       Erase the \"$MNT/*.NM!\" files if Nullmark is not running."
    [ "$(e2e_work_files "$MNT" | paste -s -d ' ')" = "$MNT/00000001.NM! $MNT/00000002.NM!" ] ||
      e2e_fail "the refusing run changed what is there: $(e2e_work_files "$MNT" | paste -s -d ' ')"
    e2e_note "refused over root's own 00000002.NM! beside nobody's .x.nm! and 00000001.NM!, all three left"
    return 0
  fi
  ! grep -q '^Error: Found existing work files' "$T/out" || e2e_fail "nobody's entries refused root's run"
  e2e_check_run "$T/out" "$MNT/"
  [ "$(e2e_run_field taken)" = 1 ] || e2e_fail "the fill did not end at nobody's 00000001.NM!"
  [ "$(e2e_run_field final)" = "$(e2e_run_field initial)" ] || e2e_fail "the free space is not back"
  [ "$(e2e_work_files "$MNT")" = "$MNT/00000001.NM!" ] || e2e_fail "work files of root's are left: $(e2e_work_files "$MNT")"
  e2e_note "root's run started over nobody's .x.nm! and 00000001.NM!, ended at that name (exit 2), left both"
}

e2e_init
# Name                              when     what nobody does                 what must hold
# An entry of nobody's is no work file of root's: it refuses nothing, and a
# fill that comes to its name ends there.
e2e_test hostile/link-before        hostile_row before  link:00000001.NM!       taken:1
e2e_test hostile/fifo-before        hostile_row before  fifo:00000001.NM!       taken:1
e2e_test hostile/folder-before      hostile_row before  dir:00000001.NM!        taken:1
e2e_test hostile/dot-file-before    hostile_row before  dot-file:.00000001.NM!  wiped
e2e_test hostile/others-leftovers   hostile_leftovers nobody
e2e_test hostile/own-leftover       hostile_leftovers root
e2e_test hostile/swap-for-link      hostile_row fill    swap-link               wiped
e2e_test hostile/rename             hostile_row fill    rename                  wiped
e2e_test hostile/remove             hostile_row fill    remove                  cut
e2e_test hostile/backslash-name     hostile_row before  backslash               wiped
e2e_test hostile/control-name       hostile_row before  control-name            wiped
e2e_test hostile/stdout-closed      hostile_stdout_closed
e2e_test hostile/link-in-fill       hostile_row fill    link:next               taken:next
e2e_test hostile/fifo-in-fill       hostile_row fill    fifo:next               taken:next
e2e_test hostile/folder-in-fill     hostile_row fill    dir:next                taken:next
e2e_test hostile/link-in-restore    hostile_row restore replace-link:00000001.NM! replaced
e2e_test hostile/fifo-in-restore    hostile_row restore replace-fifo:00000002.NM! replaced
# The Windows build under Wine, for the rows Wine can show: what is at a name
# before the run, and a name taken during the fill. Wine cannot hold a folder
# against a rename by a Linux process, and describes a link by its target, so
# the folder and restore rows are the Linux build's alone.
HOSTILE_BUILD=windows e2e_test hostile/windows/link-before   hostile_row before link:00000001.NM!     refused
HOSTILE_BUILD=windows e2e_test hostile/windows/fifo-before   hostile_row before fifo:00000002.NM!     refused
HOSTILE_BUILD=windows e2e_test hostile/windows/folder-before hostile_row before dir:00000002.NM!      refused
HOSTILE_BUILD=windows e2e_test hostile/windows/link-in-fill  hostile_row fill   link:next             taken:next
HOSTILE_BUILD=windows e2e_test hostile/windows/fifo-in-fill  hostile_row fill   fifo:next             taken:next
HOSTILE_BUILD=windows e2e_test hostile/windows/folder-in-fill hostile_row fill  dir:next              taken:next
