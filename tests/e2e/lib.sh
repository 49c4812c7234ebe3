# Shared helpers of the end-to-end suite: test bookkeeping, scratch volumes,
# the guard that keeps a run off the machine's own disk, running both builds,
# and the Wine prefix with its drive mapping. Sourced by every script here.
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
# shellcheck source=own_loop.sh
source "$E2E_HERE/own_loop.sh"
: "${NULLMARK:=$E2E_REPO/build/nullmark}"
: "${NULLMARK_EXE:=$E2E_REPO/build-win/nullmark.exe}"
: "${E2E_ONLY:=*}"
export NULLMARK NULLMARK_EXE
CRLF=$'\r\n'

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
  trap 'e2e_signal 130' INT
  trap 'e2e_signal 143' TERM
  trap 'e2e_signal 129' HUP
}

# On a signal, the running test is told to end (it ends its runs, releases its
# volumes), and then this shell ends with the signal's code.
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
  if [ "$1" != tmpfs ]; then
    losetup -f >/dev/null 2>&1 || e2e_skip "no free loop device"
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

# ------------------------------------------------------------ scratch volumes
#
# Every mount and loop device is written to $E2E_VOLUMES as it is made, so the
# test's exit trap (and the script's sweep after it) can undo it on every path.

e2e_register() { echo "$*" >>"$E2E_VOLUMES"; }

# e2e_image FS IMAGE MIB [MKFS OPTIONS...] : a fresh image file holding a new FS.
e2e_image() {
  local fs=$1 img=$2 mib=$3 dev
  shift 3
  rm -f "$img"
  truncate -s "${mib}M" "$img"
  e2e_attach "$img"
  dev=$LOOP_DEV
  case $fs in
    ext4) mkfs.ext4 -q -F "$@" "$dev" ;;
    xfs) mkfs.xfs -q -f "$@" "$dev" ;;
    btrfs) mkfs.btrfs -q -f "$@" "$dev" >/dev/null ;;
    ntfs) mkntfs -q -F -f "$@" "$dev" ;;
    exfat) mkfs.exfat "$@" "$dev" >/dev/null ;;
  esac || e2e_fail "mkfs of $fs failed"
  e2e_detach "$dev"
}

# e2e_attach IMAGE : sets LOOP_DEV to a loop device now backed by IMAGE.
# E2E_DISCARD=on gives a loop device of the test's own that discards, so that
# a trim reaches the image (punches holes in it); E2E_DISCARD=off one that
# discards nothing, so that a trim fails as on a disk without one. Without it
# the device is any free one, whose discard depends on what it was used for
# before: Linux turns a loop device's discard off for good once its image
# refused one.
e2e_attach() {
  if [ -n "${E2E_DISCARD:-}" ]; then
    e2e_own_loop "$E2E_DISCARD" || e2e_fail "could not make a loop device with discard $E2E_DISCARD"
    losetup "$LOOP_DEV" "$1" || e2e_fail "losetup of $1 on $LOOP_DEV failed"
  else
    LOOP_DEV=$(losetup --find --show "$1") || e2e_fail "losetup of $1 failed"
  fi
  e2e_register "loop $LOOP_DEV $1"
}

# e2e_own_loop on|off : a new loop device of the test's own (numbers from
# 200 on, which losetup --find hands out only when every lower one is taken),
# its discard as asked. Linux keeps a discard turned off with the device and
# gives no way back, so such a device is never left for another test: it is
# made here, registered, and removed once detached (e2e_detach, e2e_release).
# Sets LOOP_DEV.
E2E_OWN_LOOP_FIRST=200
e2e_own_loop() {
  local n
  n=$(own_loop_add "$E2E_OWN_LOOP_FIRST" "$1") || return 1
  e2e_register "own-loop $n"
  LOOP_DEV=/dev/loop$n
}

# e2e_loop_discards : "loopN BYTES" for every shared loop device of the
# machine, its discard_max_bytes. The suite notes them at its start and
# checks at its end (e2e_check_loop_discards) that no test changed a device
# it did not make: a discard turned off stays off for every later user of the
# device. Devices made for one test (numbers from E2E_OWN_LOOP_FIRST on, here
# or in another run on the machine) come and go with their own discard, and
# are left out.
e2e_loop_discards() {
  local queue name
  for queue in /sys/block/loop*/queue/discard_max_bytes; do
    [ -e "$queue" ] || continue
    name=${queue#/sys/block/}
    name=${name%%/*}
    [ "${name#loop}" -lt "$E2E_OWN_LOOP_FIRST" ] 2>/dev/null || continue
    echo "$name $(cat "$queue" 2>/dev/null)"
  done | sort
}

# e2e_check_loop_discards BEFORE : fails, naming each, where a loop device
# that was there at the start and still is now has another discard_max_bytes
# than BEFORE (the output of e2e_loop_discards) gave.
e2e_check_loop_discards() {
  local changed
  changed=$(join "$1" <(e2e_loop_discards) | awk '$2 != $3 { printf "%s %s -> %s; ", $1, $2, $3 }')
  [ -z "$changed" ] || { echo "shared loop devices changed: $changed"; return 1; }
}

# e2e_remove_own_loop NUMBER : removes a device e2e_own_loop made, once it is
# detached (a detach takes a moment to finish).
e2e_remove_own_loop() { own_loop_remove "$1"; }

e2e_detach() {
  blockdev --flushbufs "$1" 2>/dev/null || true
  # A device that is no longer bound is detached, whoever did it (another
  # suite on the same machine that sweeps its own loop devices, say).
  if ! losetup -d "$1"; then
    losetup "$1" >/dev/null 2>&1 && e2e_fail "could not detach $1"
  fi
  # losetup -d only marks the device for release; wait until it is gone.
  local i
  for i in $(seq 50); do
    losetup "$1" >/dev/null 2>&1 || break
    sleep 0.1
  done
  local n=${1#/dev/loop}
  if [ "$n" -ge "$E2E_OWN_LOOP_FIRST" ] 2>/dev/null && grep -qx "own-loop $n" "$E2E_VOLUMES"; then
    e2e_remove_own_loop "$n" || e2e_fail "could not remove $1"
    # Gone: its number may now go to another run's device, which the
    # release at the test's end must not take for this one.
    sed -i "/^own-loop $n\$/d" "$E2E_VOLUMES"
  fi
  return 0
}

# e2e_mount FS IMAGE MOUNTPOINT [ro] : attaches IMAGE to a loop device and
# mounts it. Sets VOL_DEV. Discards are off where the file system has them, so
# that a deleted file's blocks keep their contents until something overwrites
# them (a discard would punch them out of the image, hiding what a wipe does).
e2e_mount() {
  local fs=$1 img=$2 mnt=$3 mode=${4:-rw}
  mkdir -p "$mnt"
  mountpoint -q "$mnt" && e2e_fail "$mnt is already a mount point"
  e2e_attach "$img"
  VOL_DEV=$LOOP_DEV
  e2e_register "mount $mnt"
  case $fs in
    ext4 | xfs | btrfs) mount -t "$fs" -o "$mode,nodiscard" "$VOL_DEV" "$mnt" ;;
    ntfs) ntfs-3g -o "$mode" "$VOL_DEV" "$mnt" ;;
    exfat) mount.exfat-fuse -o "$mode" "$VOL_DEV" "$mnt" >/dev/null ;;
  esac || e2e_fail "mounting $fs from $img failed"
  mountpoint -q "$mnt" || e2e_fail "$mnt is not a mount point after mounting $fs"
}

# e2e_unmount MOUNTPOINT : unmounts and detaches what e2e_mount made there, so
# that the image file holds everything that was written.
e2e_unmount() {
  local mnt=$1 dev
  dev=$(findmnt -n -o SOURCE --target "$mnt" 2>/dev/null)
  sync
  e2e_umount_retry "$mnt" || e2e_fail "could not unmount $mnt"
  case $dev in
    /dev/loop*) e2e_detach "$dev" ;;
  esac
}

# e2e_tmpfs MOUNTPOINT SIZE [OPTIONS]
e2e_tmpfs() {
  local mnt=$1 size=$2 opts=${3:-}
  mkdir -p "$mnt"
  mountpoint -q "$mnt" && e2e_fail "$mnt is already a mount point"
  e2e_register "mount $mnt"
  mount -t tmpfs -o "size=$size,mode=0755${opts:+,$opts}" nullmark-e2e "$mnt" || e2e_fail "mounting a tmpfs at $mnt failed"
  mountpoint -q "$mnt" || e2e_fail "$mnt is not a mount point"
}

e2e_umount_retry() {
  local i
  mountpoint -q "$1" || return 0
  for i in $(seq 20); do
    umount "$1" 2>/dev/null && return 0
    mountpoint -q "$1" || return 0
    sleep 0.25
  done
  umount "$1"
}

# e2e_release REGISTRY : undoes, newest first, every mount and loop device of a
# test that is still there.
e2e_release() {
  local registry=$1 kind what img ok=0
  [ -f "$registry" ] || return 0
  while read -r kind what img; do
    case $kind in
      mount)
        if mountpoint -q "$what"; then
          e2e_umount_retry "$what" || { umount -l "$what"; echo "released $what lazily: it was busy"; ok=1; }
        fi
        ;;
      loop)
        # Only the device that still has our image behind it.
        if [ "$(losetup -n -O BACK-FILE "$what" 2>/dev/null | sed 's/ *$//')" = "$img" ]; then
          losetup -d "$what" || ok=1
        fi
        ;;
      own-loop)
        # Made by e2e_own_loop and not removed yet. Attached to an image
        # that is not this test's, the number has gone to another run's
        # device since, and that one is left alone.
        if [ -e "/sys/block/loop$what" ]; then
          img=$(losetup -n -O BACK-FILE "/dev/loop$what" 2>/dev/null | sed 's/ *$//')
          if [ -z "$img" ] || grep -qxF "loop /dev/loop$what $img" "$registry"; then
            losetup -d "/dev/loop$what" 2>/dev/null
            e2e_remove_own_loop "$what" || ok=1
          fi
        fi
        ;;
    esac
  done < <(tac "$registry")
  : >"$registry"
  return $ok
}

# e2e_sweep ROOT [OWNER] : the last net: unmounts everything below ROOT and
# detaches every loop device whose image lies below it; the OWNER of ROOT
# (anything non-empty) also ends the Wine server of its prefix.
e2e_sweep() {
  local root=$1 owner=${2:-} mnt dev
  [ -n "$root" ] && [ -d "$root" ] || return 0
  while read -r mnt; do
    umount "$mnt" 2>/dev/null || umount -l "$mnt" 2>/dev/null || true
  done < <(findmnt -rn -o TARGET | grep -F "$root/" | sort -r)
  while read -r dev; do
    losetup -d "$dev" 2>/dev/null || true
  done < <(losetup -n -l -O NAME,BACK-FILE 2>/dev/null | awk -v r="$root/" 'index($2, r) == 1 { print $1 }')
  if [ -n "$owner" ] && [ -d "$root/wineprefix" ] && command -v wineserver >/dev/null 2>&1; then
    WINEPREFIX=$root/wineprefix wineserver -k >/dev/null 2>&1 || true
  fi
}

# Removes a temporary tree, never crossing into a file system still mounted in it.
e2e_remove_tree() {
  if findmnt -rn -o TARGET | grep -qF "$1/"; then
    echo "e2e: left $1 in place: something is still mounted below it" >&2
    return 1
  fi
  rm -rf --one-file-system "$1"
}

# e2e_guard FOLDER MOUNTPOINT : refuses to go on unless MOUNTPOINT really is a
# mount point and FOLDER lies on that file system. Called before every run of
# the program: a run outside the scratch volume would fill the machine's disk.
e2e_guard() {
  mountpoint -q "$2" || e2e_fail "$2 is not a mount point: refusing to run there"
  [ "$(stat -c %d "$1")" = "$(stat -c %d "$2")" ] || e2e_fail "$1 is not on the volume mounted at $2: refusing to run there"
}

# e2e_random_file PATH BYTES : a file of random bytes.
e2e_random_file() {
  head -c "$2" /dev/urandom >"$1"
}

# Checksums of every file and folder on a volume except the work files, to be
# compared after a run.
e2e_snapshot() {
  (cd "$1" && find . -xdev \( -name 'lost+found' -prune \) -o -type f ! -name '*.NM!' -print0 | sort -z | xargs -0 -r sha256sum
   cd "$1" && find . -xdev \( -name 'lost+found' -prune \) -o -type d -print | sort)
}

# Puts a few files of different sizes on a volume, the ones that a run must
# leave as they are.
e2e_seed_files() {
  mkdir -p "$1/keep/deeper"
  e2e_random_file "$1/keep/one-byte" 1
  e2e_random_file "$1/keep/small" 700
  e2e_random_file "$1/keep/deeper/middle" 100000
  e2e_random_file "$1/keep/large" 3000000
  : >"$1/keep/empty"
  e2e_random_file "$1/top level file.bin" 5000
}

e2e_work_files() { find "$1" -maxdepth 1 -name '*.NM!' | sort; }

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
  local i
  for i in $(seq 50); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
}

# A prefix for E2E_AS that runs the Linux build as root without CAP_SYS_ADMIN,
# the right Linux asks of a trim (FITRIM): out of the bounding set and the
# inheritable set, root's program starts without it, so the run fills and
# restores as root does and its trim is refused (EPERM). On a loop device a
# trim alone empties every free block; this shows what the fill reaches.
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
  JOB=$!
  e2e_stop_in_fill "$folder"
}

# e2e_stop_in_fill FOLDER : stops (SIGSTOP) the run whose process id is
# written to $T/pid once its first work file in FOLDER holds data. Sets PID.
e2e_stop_in_fill() {
  local folder=$1 i
  for i in $(seq 1000); do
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
  local link=$WINEPREFIX/dosdevices/${1,,}:
  rm -f "$link"
  ln -s "$2" "$link"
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

# e2e_crlf_lines FILE : the lines of a program's output, each shown with its line
# end checked: every line must end in CR LF.
e2e_crlf_lines() {
  python3 - "$1" <<'EOF'
import sys
data = open(sys.argv[1], "rb").read()
if data and not data.endswith(b"\r\n"):
    sys.exit("output does not end with CR LF: %r" % data[-40:])
lines = data.split(b"\r\n")[:-1] if data else []
for line in lines:
    if b"\n" in line or b"\r" in line:
        sys.exit("a line end other than CR LF in %r" % line)
    sys.stdout.buffer.write(line + b"\n")
EOF
}
