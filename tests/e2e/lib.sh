# shellcheck shell=bash
# Shared helpers of the end-to-end suite, sourced by every script here: the
# test bookkeeping and what a test needs of the machine; with them scratch.sh
# (scratch volumes, and the guard that keeps a run off the machine's own disk)
# and builds.sh (running both builds, the Wine prefix with its drive mapping,
# and the checks of what a run printed and left).
#
# Variables a caller may set:
#   NULLMARK      the Linux build (default build/nullmark)
#   NULLMARK_EXE  the Windows build (default build-win/nullmark.exe)
#   E2E_ROOT      the suite's temporary folder (run.sh makes one; a script run
#                 alone makes its own)
#   E2E_RESULTS   file that collects one result line per test (run.sh sets it)
#   E2E_ONLY      run only the tests whose names match this shell pattern
#   E2E_LIST      1: name the tests (as tests/e2e/expected.txt has them), run none
#   E2E_STRICT    1: a skip is a failure and every expected test must pass (on
#                 by itself when CI is set, or as root on Debian; CI keeps it
#                 on); 0: a test that cannot run here skips with its reason

E2E_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
E2E_REPO=$(cd "$E2E_HERE/../.." && pwd)
# shellcheck source=scratch.sh
source "$E2E_HERE/scratch.sh"
# shellcheck source=builds.sh
source "$E2E_HERE/builds.sh"
: "${NULLMARK:=$E2E_REPO/build/nullmark}"
: "${NULLMARK_EXE:=$E2E_REPO/build-win/nullmark.exe}"
: "${E2E_ONLY:=*}"
export NULLMARK NULLMARK_EXE
# shellcheck disable=SC2034 # used by the scripts that source this one
CRLF=$'\r\n'
# The program's exit codes, as src/driver/exit_codes.h names them; a test
# names the code it asserts by one of these. A run that a signal stopped
# ends by that signal instead: 128 + its number in $?.
# shellcheck disable=SC2034
{
  EXIT_DONE=0
  EXIT_FOLDER_NOT_FOUND=1
  EXIT_WORK_FILES_PRESENT=2
  EXIT_NOT_WIPED=3
  EXIT_DELETE_FAILED=4
  EXIT_ZEROS_TAKE_NO_SPACE=5
  EXIT_USAGE=6
  EXIT_STOPPED=7
  EXIT_FATAL=255
  EXIT_BY_SIGINT=130
}

# The skip policy. Where a machine can run every test (CI, root on Debian),
# none may be skipped: a test that cannot run there is a failure.
if [ -n "${CI:-}" ] && [ "${CI}" != false ] && [ "${CI}" != 0 ]; then
  E2E_STRICT=1
elif [ -z "${E2E_STRICT:-}" ]; then
  E2E_STRICT=0
  [ "$(id -u)" -eq 0 ] && [ -f /etc/debian_version ] && E2E_STRICT=1
fi
export E2E_STRICT
# The list of tests the suite has, "SCRIPT NAME" a line.
: "${E2E_EXPECTED:=$E2E_HERE/expected.txt}"
# What e2e_kernel_has reads and loads modules with (a test of the policy
# itself points them at stand-ins).
: "${E2E_PROC_FILESYSTEMS:=/proc/filesystems}"
: "${E2E_MODPROBE:=modprobe}"

# ---------------------------------------------------------------- bookkeeping

# The suite's temporary folder; made here when a script runs alone.
e2e_init() {
  if [ -z "${E2E_ROOT:-}" ]; then
    E2E_ROOT=$(mktemp -d "${TMPDIR:-/tmp}/nullmark-e2e.XXXXXX")
    E2E_OWN_ROOT=1
  fi
  # An unprivileged user must reach the folders some tests give it.
  chmod 755 "$E2E_ROOT"
  export E2E_ROOT
  if [ -z "${E2E_RESULTS:-}" ]; then
    E2E_RESULTS=$E2E_ROOT/results.$$
    E2E_OWN_RESULTS=1
  fi
  trap 'e2e_finish_script' EXIT
  e2e_trap_signals
}

# e2e_trap_signals : on INT, TERM or HUP, the child this shell waits for
# ($E2E_CHILD: a test, or in run.sh a script) is told to end first (it ends
# its runs, releases its volumes), and then this shell ends with the signal's
# code.
e2e_trap_signals() {
  trap 'e2e_signal 130' INT
  trap 'e2e_signal 143' TERM
  trap 'e2e_signal 129' HUP
}

e2e_signal() {
  trap '' INT TERM HUP
  if [ -n "${E2E_CHILD:-}" ]; then
    kill -TERM "$E2E_CHILD" 2>/dev/null
    wait "$E2E_CHILD" 2>/dev/null
    echo "interrupted"
  fi
  exit "$1"
}

e2e_finish_script() {
  local code=$?
  trap '' INT TERM HUP
  e2e_sweep "$E2E_ROOT" "${E2E_OWN_ROOT:-}"
  if [ -n "${E2E_OWN_RESULTS:-}" ] && [ -f "$E2E_RESULTS" ]; then
    e2e_check_expected "$E2E_RESULTS" "$(basename "$0" .sh)"
    e2e_summary "$E2E_RESULTS" || code=1
  fi
  if [ -n "${E2E_OWN_ROOT:-}" ]; then
    e2e_remove_tree "$E2E_ROOT"
  fi
  exit "$code"
}

# Prints the closing line and fails when a test failed.
e2e_summary() {
  local passed failed skipped
  passed=$(grep -c '^PASS ' "$1" || true)
  failed=$(grep -c '^FAIL ' "$1" || true)
  skipped=$(grep -c '^SKIP ' "$1" || true)
  if [ "$failed" -gt 0 ]; then
    echo
    echo "failed:"
    grep '^FAIL ' "$1" | sed 's/^FAIL /  /'
  fi
  if [ "$skipped" -gt 0 ]; then
    echo
    echo "skipped:"
    grep '^SKIP ' "$1" | sed 's/^SKIP /  /'
  fi
  echo
  echo "e2e: $passed passed, $failed failed, $skipped skipped"
  [ "$failed" -eq 0 ]
}

# e2e_check_expected RESULTS SCRIPT... : every test of the SCRIPTs in the
# expected list (those that E2E_ONLY selects) has a result, or a FAIL line is
# added for it: a script that died, or a loop that lost a row, loses no test
# silently. A result of a test not in the list is a failure too, so that the
# list stays the suite's.
e2e_check_expected() {
  local results=$1 script name missing=() extra=()
  shift
  if [ ! -f "$E2E_EXPECTED" ]; then
    echo "FAIL expected-list: $E2E_EXPECTED is missing" >>"$results"
    return 0
  fi
  while read -r script name; do
    case $script in '' | '#'*) continue ;; esac
    [[ " $* " == *" $script "* ]] || continue
    # shellcheck disable=SC2053
    [[ $name == $E2E_ONLY ]] || continue
    e2e_has_result "$results" "$name" || missing+=("$name $script")
  done <"$E2E_EXPECTED"
  while read -r name; do
    # Checks of the suite as a whole (suite/...) are no tests of a script.
    [[ $name == */* && $name != suite/* ]] || continue
    awk -v n="$name" '$2 == n { found = 1 } END { exit !found }' "$E2E_EXPECTED" || extra+=("$name")
  done < <(awk '$1 == "PASS" || $1 == "FAIL" || $1 == "SKIP" { sub(/:$/, "", $2); print $2 }' "$results" | sort -u)
  for name in "${missing[@]}"; do
    echo "FAIL ${name% *}: did not run (${name#* }.sh ended before it, or no longer runs it)" >>"$results"
  done
  for name in "${extra[@]}"; do
    echo "FAIL $name: not in the expected list ($E2E_EXPECTED); add it there" >>"$results"
  done
}

# e2e_has_result RESULTS NAME : whether RESULTS has a line for the test NAME.
e2e_has_result() {
  awk -v n="$2" '($1 == "PASS" || $1 == "FAIL" || $1 == "SKIP") && ($2 == n || $2 == n ":") { found = 1 } END { exit !found }' "$1"
}

# e2e_test NAME FUNCTION [ARGUMENTS...]
# Runs FUNCTION in a subshell of its own, in a fresh folder $T, with its output
# in a log. The function passes by returning 0, skips through e2e_skip and fails
# through e2e_fail (or any other non-zero end). Whatever the test mounted is
# released afterwards, on every path.
e2e_test() {
  local name=$1 fn=$2; shift 2
  # shellcheck disable=SC2053
  [[ $name == $E2E_ONLY ]] || return 0
  # E2E_LIST=1 only names the tests, as the expected list has them.
  if [ -n "${E2E_LIST:-}" ]; then
    echo "$(basename "$0" .sh) $name"
    return 0
  fi
  local dir=$E2E_ROOT/t/${name//\//_}
  mkdir -p "$dir"
  chmod 755 "$E2E_ROOT/t" "$dir"
  local log=$dir/log start=$SECONDS code
  printf '%-40s ' "$name"
  # In the background, so that a signal to this shell is acted on at once.
  (
    T=$dir
    E2E_VOLUMES=$dir/volumes
    : >"$E2E_VOLUMES"
    trap 'trap "" INT TERM HUP; e2e_run_on_exit; e2e_release "$E2E_VOLUMES"' EXIT
    trap 'exit 143' TERM
    trap 'exit 129' HUP
    cd "$dir" || exit 1
    "$fn" "$@"
  ) >"$log" 2>&1 </dev/null &
  E2E_CHILD=$!
  wait "$E2E_CHILD"
  code=$?
  E2E_CHILD=
  # The subshell released its volumes; this catches anything it could not.
  T=$dir e2e_run_on_exit >>"$log" 2>&1
  e2e_release "$dir/volumes" >>"$log" 2>&1 || code=1
  local took="$((SECONDS - start))s"
  case $code in
    0)
      echo "PASS $name" >>"$E2E_RESULTS"
      echo "ok ($took)"
      ;;
    77)
      local why
      why=$(sed -n 's/^SKIP: //p' "$log" | tail -n 1)
      if [ "$E2E_STRICT" = 1 ]; then
        # Where every test can run, one that did not is a failure.
        echo "FAIL $name: skipped, which E2E_STRICT=1 does not allow: $why" >>"$E2E_RESULTS"
        echo "FAILED (skipped where no test may be): $why"
      else
        echo "SKIP $name: $why" >>"$E2E_RESULTS"
        echo "skipped: $why"
      fi
      ;;
    *)
      local why
      why=$(sed -n 's/^FAIL: //p' "$log" | tail -n 1)
      [ -n "$why" ] || why="ended with code $code"
      echo "FAIL $name: $why" >>"$E2E_RESULTS"
      echo "FAILED ($took): $why"
      sed 's/^/    | /' "$log" | tail -n 60
      ;;
  esac
  # Notes a passing test wants on the record (what a file system kept, say).
  sed -n 's/^NOTE: /    note: /p' "$log"
}

# e2e_on_exit COMMAND : a command to run when the test ends, on every path
# (before its volumes are released), such as ending a process it stopped.
e2e_on_exit() { echo "$*" >>"$T/on-exit"; }
e2e_run_on_exit() {
  [ -f "$T/on-exit" ] || return 0
  (source "$T/on-exit") 2>/dev/null
  rm -f "$T/on-exit"
}

# e2e_kill_program PID : ends a run of the program that a test started and
# left behind (stopped, say), if PID still is that program.
e2e_kill_program() {
  local exe
  exe=$(readlink "/proc/$1/exe" 2>/dev/null) || return 0
  case $exe in
    "$(realpath "$NULLMARK")" | */wine*) kill -KILL "$1"; kill -CONT "$1" ;;
  esac 2>/dev/null
}

e2e_fail() { echo "FAIL: $*"; exit 1; }
e2e_skip() { echo "SKIP: $*"; exit 77; }
e2e_note() { echo "NOTE: $*"; }
e2e_info() { echo "-- $*"; }

# e2e_get VAR COMMAND [ARGUMENTS...] : sets VAR to what COMMAND prints. A
# COMMAND that fails (an e2e_fail inside it, say) ends the test as failed,
# with its reason: a command substitution alone would have made the failure
# text, and the test would have gone on with it.
e2e_get() {
  local e2e_get_var=$1 e2e_get_out e2e_get_code e2e_get_why
  shift
  e2e_get_out=$("$@")
  e2e_get_code=$?
  if [ "$e2e_get_code" -ne 0 ]; then
    e2e_get_why=$(sed -n 's/^FAIL: //p' <<<"$e2e_get_out" | tail -n 1)
    e2e_fail "${e2e_get_why:-$1 ended with code $e2e_get_code}"
  fi
  printf -v "$e2e_get_var" '%s' "$e2e_get_out"
}

# e2e_int VALUE WHAT : fails the test unless VALUE is a whole number (a test
# would not have to compare text with -gt, which is false, not a failure).
e2e_int() {
  local shown=${1//$'\n'/ | }
  [[ $1 =~ ^-?[0-9]+$ ]] || e2e_fail "$2 is not a number: '${shown:0:200}'"
}

# e2e_expect_eq ACTUAL EXPECTED WHAT
e2e_expect_eq() {
  [ "$1" = "$2" ] || e2e_fail "$3: got '$1', expected '$2'"
}

# --------------------------------------------------------------- requirements

e2e_need_root() {
  [ "$(id -u)" -eq 0 ] || e2e_skip "needs root (to mount scratch volumes); run it with sudo"
}

e2e_need_tool() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || e2e_skip "the tool '$tool' is not installed"
  done
}

# e2e_kernel_has FS : whether the kernel offers FS (fuseblk for the FUSE
# ones). /proc/filesystems lists only what is built in or loaded, so where
# it lacks FS and this shell is root, the module is loaded first.
e2e_kernel_has() {
  grep -qw "$1" "$E2E_PROC_FILESYSTEMS" && return 0
  local module=$1
  [ "$module" = fuseblk ] && module=fuse
  [ "$(id -u)" -eq 0 ] && command -v "$E2E_MODPROBE" >/dev/null 2>&1 || return 1
  "$E2E_MODPROBE" "$module" >&2 || echo "-- $E2E_MODPROBE $module failed" >&2
  grep -qw "$1" "$E2E_PROC_FILESYSTEMS"
}

# e2e_load_modules : loads every kernel module the suite's file systems need
# (where they are modules and not loaded yet) and says what it found.
e2e_load_modules() {
  local fs missing=()
  for fs in ext4 xfs btrfs fuseblk; do
    e2e_kernel_has "$fs" 2>/dev/null || missing+=("$fs")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "e2e: the kernel offers no ${missing[*]} (not in $E2E_PROC_FILESYSTEMS, and $E2E_MODPROBE did not load it)"
  fi
}

# e2e_need_fs FS : skips unless this machine can make and mount FS.
# ext4, xfs and btrfs come from the kernel; ntfs (ntfs-3g) and exfat
# (exfat-fuse) run in user space over FUSE.
e2e_need_fs() {
  e2e_need_root
  e2e_need_tool losetup mountpoint
  case $1 in
    tmpfs) e2e_kernel_has tmpfs || e2e_skip "the kernel offers no tmpfs" ;;
    ext4 | xfs | btrfs)
      e2e_kernel_has "$1" || e2e_skip "the kernel offers no $1 (not in /proc/filesystems)"
      e2e_need_tool "mkfs.$1"
      ;;
    ntfs)
      e2e_kernel_has fuseblk && [ -c /dev/fuse ] || e2e_skip "no FUSE block devices (fuseblk, /dev/fuse) for ntfs-3g"
      e2e_need_tool mkntfs ntfs-3g
      ;;
    exfat)
      e2e_kernel_has fuseblk && [ -c /dev/fuse ] || e2e_skip "no FUSE block devices (fuseblk, /dev/fuse) for exfat-fuse"
      e2e_need_tool mkfs.exfat mount.exfat-fuse
      ;;
    *) e2e_fail "unknown file system $1" ;;
  esac
  # Every loop device is one the test makes for itself (e2e_attach).
  if [ "$1" != tmpfs ]; then
    [ -c /dev/loop-control ] && [ -w /dev/loop-control ] || e2e_skip "no /dev/loop-control to make loop devices with"
  fi
}

e2e_need_linux_build() {
  [ -x "$NULLMARK" ] || e2e_fail "no Linux build at $NULLMARK"
}

e2e_need_windows_build() {
  if [ ! -f "$NULLMARK_EXE" ]; then
    command -v i686-w64-mingw32-g++ >/dev/null 2>&1 || e2e_skip "no Windows build, and no MinGW-w64 (i686) to make one"
    e2e_fail "no Windows build at $NULLMARK_EXE"
  fi
  command -v wine >/dev/null 2>&1 || e2e_skip "Wine is not installed"
}
