# shellcheck shell=bash
# Running the builds in the end-to-end suite: the Linux build, the Windows
# build under Wine in the suite's own prefix, a run stopped in its fill, and
# the checks of what a run printed and left. Sourced by lib.sh.

# ------------------------------------------------------------ running builds
#
# Runs go through setsid, so that the program has no controlling terminal (as
# in CI) unless a test gives it one on purpose, and through timeout. In a
# session of its own a run gets no signal meant for the suite, so each is
# ended by its timeout's process id when the test ends early.

# e2e_wait_run PID : waits for the run whose timeout process is PID (the
# subshell that started it exec'd setsid, which exec'd timeout: no fork, as
# the subshell leads no process group); sets RC.
e2e_wait_run() {
  e2e_on_exit "e2e_end_run $1"
  wait "$1"
  RC=$?
}

e2e_end_run() {
  [ "$(cat "/proc/$1/comm" 2>/dev/null)" = timeout ] || return 0
  kill -TERM "$1"
  for _ in $(seq 50); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
}

# A prefix for E2E_AS that runs the Linux build as root without CAP_SYS_ADMIN,
# the right Linux asks of a trim (FITRIM): out of the bounding set and the
# inheritable set, root's program starts without it, so the run fills and
# restores as root does and its trim is refused (EPERM). On a loop device a
# trim alone empties every free block; this shows what the fill reaches.
# shellcheck disable=SC2034 # used by the scripts that source this one
E2E_NO_TRIM="setpriv --bounding-set -sys_admin --inh-caps -sys_admin --"

# e2e_run_linux OUT FOLDER MOUNTPOINT [ARGS...] : runs the Linux build in
# FOLDER with ARGS; its standard output goes to OUT, standard error to OUT.err.
# Sets RC and ELAPSED (seconds). E2E_AS may hold a command that runs it as
# another user.
e2e_run_linux() {
  local out=$1 folder=$2 mnt=$3; shift 3
  e2e_guard "$folder" "$mnt"
  local start=$SECONDS
  # shellcheck disable=SC2086
  (cd "$folder" && exec setsid timeout -k 5 "${E2E_RUN_TIMEOUT:-240}" ${E2E_AS:-} "$NULLMARK" "$@") </dev/null >"$out" 2>"$out.err" &
  e2e_wait_run $!
  ELAPSED=$((SECONDS - start))
  e2e_info "linux: nullmark $* in $folder: exit $RC after ${ELAPSED}s"
}

# e2e_start_fill FOLDER MOUNTPOINT [WRAPPER...] : starts the Linux build on
# "." in FOLDER in the background, through WRAPPER (nohup, timeout 3) where
# one is given, and stops it (SIGSTOP) once its first work file holds data,
# in the middle of its fill. Sets PID (the program) and JOB (what to wait
# for: the wrapper, or the program). Output goes to $T/out.
e2e_start_fill() {
  local folder=$1 mnt=$2; shift 2
  e2e_guard "$folder" "$mnt"
  rm -f "$T/pid"
  (cd "$folder" && exec setsid "$@" bash -c 'echo $$ >"$0"; exec "$@"' "$T/pid" "$NULLMARK" . </dev/null >"$T/out" 2>"$T/out.err") &
  # shellcheck disable=SC2034 # read by the callers, which wait for it
  JOB=$!
  e2e_stop_in_fill "$folder"
}

# e2e_stop_in_fill FOLDER : stops (SIGSTOP) the run whose process id is
# written to $T/pid once its first work file in FOLDER holds data. Sets PID.
e2e_stop_in_fill() {
  local folder=$1
  for _ in $(seq 1000); do
    [ -s "$T/pid" ] && [ -s "$folder/00000001.NM!" ] && break
    sleep 0.01
  done
  PID=$(cat "$T/pid")
  kill -STOP "$PID" 2>/dev/null || e2e_fail "the run ended before it could be stopped in its fill"
  e2e_on_exit "e2e_kill_program $PID"
  grep -q 'Restoring' "$T/out" && e2e_fail "the run was past its fill when stopped; a larger volume is needed"
  [ -s "$folder/00000001.NM!" ] || e2e_fail "no work file was being written"
  e2e_info "stopped the run (pid $PID) during its fill: $(e2e_work_files "$folder" | wc -l) work file(s)"
}

# e2e_run_on_root BUILD OUT MOUNTPOINT : runs BUILD (linux or windows) on the
# root of the volume at MOUNTPOINT: the Linux build on "." there, the Windows
# build on N: mapped to it. Sets RC, ELAPSED and TARGET, the folder as the
# program names it (MOUNTPOINT/ for the Linux build, N:\ for the Windows one).
e2e_run_on_root() {
  local build=$1 out=$2 mnt=$3
  case $build in
    linux)
      e2e_run_linux "$out" "$mnt" "$mnt" .
      TARGET=$mnt/
      ;;
    windows)
      e2e_wine_drive N "$mnt"
      e2e_run_windows "$out" N "$mnt" N
      e2e_wine_undrive N
      TARGET='N:\'
      ;;
    *) e2e_fail "no build $build" ;;
  esac
}

# The user a test acts as against root's run, or runs the program as.
# shellcheck disable=SC2034 # used by the scripts that source this one
E2E_NOBODY=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)

# How long e2e_start_held_restore holds a call of the restore: long enough
# for a test to act in between (1.5 s, as the hostile and refusals rows had).
E2E_RESTORE_HOLD_US=1500000

# e2e_start_held_restore FOLDER MOUNTPOINT CALL [WRAPPER...] : starts the
# Linux build on "." in FOLDER as e2e_start_fill does, under strace, which
# holds each of the first two CALLs (renameat, unlinkat; E2E_HOLD_WHEN, in
# strace's when= form, names others) for
# E2E_RESTORE_HOLD_US; lets the fill go on, and returns once the restore has
# begun. Sets PID and JOB.
e2e_start_held_restore() {
  local folder=$1 mnt=$2 call=$3
  shift 3
  e2e_start_fill "$folder" "$mnt" "$@" strace -qq -o /dev/null -e "trace=$call" \
    -e "inject=$call:delay_enter=$E2E_RESTORE_HOLD_US:when=${E2E_HOLD_WHEN:-1..2}"
  kill -CONT "$PID"
  for _ in $(seq 300); do
    grep -q 'Restoring free space' "$T/out" && break
    sleep 0.1
  done
  grep -q 'Restoring free space' "$T/out" || e2e_fail "the run did not reach its restore"
}

# e2e_expect_in_restore WHAT : fails unless the run is still in its restore,
# its line not ended yet, after WHAT.
e2e_expect_in_restore() {
  [ "$(tail -c 1 "$T/out" | od -An -tx1 | tr -d ' ')" != 0a ] || e2e_fail "the restore was over before $1"
}

# The suite's Wine prefix: made once per run (that takes a while), kept apart
# from any prefix of the user.
e2e_wine_prefix() {
  export WINEPREFIX=$E2E_ROOT/wineprefix WINEDEBUG=-all
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.ready" ]; then
      mkdir -p "$WINEPREFIX"
      wineboot -i >/dev/null 2>&1 </dev/null && wineserver -w && touch "$WINEPREFIX/.ready"
    fi
  ) 9>"$E2E_ROOT/wineprefix.lock"
  [ -f "$WINEPREFIX/.ready" ] && [ -d "$WINEPREFIX/dosdevices" ] || e2e_fail "Wine did not make its prefix"
}

# e2e_wine_drive LETTER FOLDER : maps the drive LETTER: to FOLDER in our prefix.
e2e_wine_drive() {
  e2e_wine_prefix
  e2e_wine_map "$1" "$2"
}

# e2e_wine_map LETTER FOLDER : maps the drive LETTER: to FOLDER in the prefix
# WINEPREFIX names (the suite's, or a test's own).
e2e_wine_map() {
  local link=$WINEPREFIX/dosdevices/${1,,}:
  rm -f "$link"
  ln -s "$2" "$link"
}

# e2e_own_wine_prefix : a copy of the suite's Wine prefix on a tmpfs of the
# test's own, without its z: link, made WINEPREFIX: C: is then that tmpfs, and
# no drive reaches the machine's disk, whatever folder Wine makes of the
# current one. Its drives are mapped with e2e_wine_map.
e2e_own_wine_prefix() {
  e2e_wine_prefix
  local suite=$WINEPREFIX
  e2e_tmpfs "$T/wine" 1G
  cp -a "$suite/." "$T/wine/" || e2e_fail "could not copy the Wine prefix"
  rm -f "$T/wine/dosdevices/z:"
  export WINEPREFIX=$T/wine
  e2e_on_exit "WINEPREFIX=$T/wine wineserver -k"
}

e2e_wine_undrive() {
  rm -f "$WINEPREFIX/dosdevices/${1,,}:"
}

# e2e_run_windows OUT LETTER MOUNTPOINT [ARGS...] : runs the Windows build
# under Wine with ARGS, the drive LETTER: being the volume at MOUNTPOINT (the
# caller maps it). The process runs from the test folder, not from the
# volume, so that nothing of Wine keeps the volume busy. E2E_WINE_AS may hold
# a command that runs wine (the stand-in without flushes puts its preload
# library there: tests/e2e/standin.sh).
e2e_run_windows() {
  local out=$1 letter=$2 mnt=$3; shift 3
  e2e_guard "$mnt" "$mnt"
  [ "$(readlink "$WINEPREFIX/dosdevices/${letter,,}:")" = "$mnt" ] || e2e_fail "drive $letter: is not mapped to $mnt"
  local start=$SECONDS
  # shellcheck disable=SC2086
  (exec setsid timeout -k 5 "${E2E_RUN_TIMEOUT:-240}" ${E2E_WINE_AS:-} wine "$NULLMARK_EXE" "$@") </dev/null >"$out" 2>"$out.err" &
  e2e_wait_run $!
  ELAPSED=$((SECONDS - start))
  e2e_info "windows: nullmark.exe $* on $letter: = $mnt: exit $RC after ${ELAPSED}s"
}

# -------------------------------------------------------- what a run left

# e2e_work_files FOLDER : the work files in FOLDER, a path a line;
# e2e_work_files_below FOLDER : those in FOLDER and every folder below it.
e2e_work_files() { find "$1" -maxdepth 1 -name '*.NM!' | sort; }
e2e_work_files_below() { find "$1" -name '*.NM!' | sort; }

# e2e_no_work_files [--below] FOLDER [REASON] : fails where work files are in
# FOLDER (or, --below, in FOLDER or below it), with REASON ("work files are
# left" unless given) and the first three of them.
e2e_no_work_files() {
  local list=e2e_work_files left
  if [ "$1" = --below ]; then
    list=e2e_work_files_below
    shift
  fi
  left=$("$list" "$1")
  [ -z "$left" ] || e2e_fail "${2:-work files are left}: $(head -n 3 <<<"$left" | paste -s -d ' ')"
}

# e2e_check_run OUT TARGET [SUMMARY] : OUT must read as a whole run in TARGET,
# the folder as the program names it ('/mnt/x/' for the Linux build, with
# its error lines in OUT.err; 'N:\' for the Windows build); output.py says
# what that is. Its summary, one line of KEY=VALUE words, goes to SUMMARY
# ($T/summary unless given) and to the log.
e2e_check_run() {
  local summary=${3:-$T/summary}
  python3 "$E2E_HERE/output.py" run "$1" "$2" >"$summary" || e2e_fail "$(tail -n 1 "$summary")"
  cat "$summary"
}

# e2e_check_wipe OUT MOUNTPOINT [SUMMARY] : the run of e2e_run_on_root whose
# output is OUT wiped the volume at MOUNTPOINT: exit code 0, nothing on
# standard error, its output a whole run (its summary to SUMMARY, as
# e2e_check_run writes it) and no work file left.
e2e_check_wipe() {
  local out=$1 mnt=$2
  cat "$out"
  [ "$RC" -eq "$EXIT_DONE" ] || e2e_fail "the wipe ended with exit code $RC, not $EXIT_DONE"
  [ ! -s "$out.err" ] || e2e_fail "the wipe wrote to standard error: $(head -c 300 "$out.err")"
  e2e_check_run "$out" "$TARGET" "${3:-}"
  e2e_no_work_files "$mnt" "work files are left on the volume"
}

# e2e_run_field KEY [SUMMARY] : the value of KEY in a summary e2e_check_run
# wrote ($T/summary unless given).
e2e_run_field() { tr ' ' '\n' <"${2:-$T/summary}" | sed -n "s/^$1=//p"; }

# e2e_crlf_lines FILE : the lines of the Windows build's output, each shown
# with its line end checked: every line must end in CR LF.
e2e_crlf_lines() {
  python3 "$E2E_HERE/lines.py" crlf "$1"
}

# e2e_lf_lines FILE : the same for the Linux build, whose lines end in LF.
e2e_lf_lines() {
  python3 "$E2E_HERE/lines.py" lf "$1"
}
