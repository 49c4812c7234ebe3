#!/usr/bin/env bash
# Proof that the rows can fail: test-only stand-ins for the program, run
# through the rows of the other scripts, must make them fail.
#
# - "nowrite" (tests/standin/nowrite.c, for Linux and, built with MinGW, for
#   Windows under Wine): prints the lines of a whole run, with the volume's
#   real figures and a trim line where the real build could trim, and writes
#   nothing. Every residue row must fail for it, for a reason other than a
#   skip; so must every agree/wipe row with it as either build, and the
#   records rows of STANDIN_RECORDS_ROWS.
# - "noflush": the real builds with a preload library (tests/standin/
#   noflush.c, 64-bit for the Linux build, 32-bit for Wine's processes) under
#   which every fsync, fdatasync, syncfs and sync returns at once, done: a
#   fill without its flushes. On each file system that can show it, at least
#   one of its rows in STANDIN_NOFLUSH_ROWS must fail, and so must the rows
#   in STANDIN_NOFLUSH_MUST, which the README names as showing the flush.
#   btrfs can: it counts a work file's space as taken only once its data is
#   on the disk. ext4 and XFS write out what is waiting once they run short
#   of space, so a fill to the end without flushes leaves at most a few MiB
#   (measured: 56 KiB to 3.2 MiB), within what they withhold from every
#   writer; ntfs-3g and exfat-fuse hand every write to the device at once.
#
# Each run of another script has a scratch folder of its own (the suite's Wine
# prefix is shared) and its results apart from the suite's; its output is
# kept in the test's log folder.
set -uo pipefail
source "$(dirname "$0")/lib.sh"

STANDIN_SRC=$E2E_REPO/tests/standin

# The records rows that fail for a program that writes nothing: extend the
# list as records.sh gains rows that can.
STANDIN_RECORDS_ROWS="records/ntfs/linux records/ntfs/windows records/ntfs-4k-records/linux"

# File system, then rows of which at least one must fail without flushes.
STANDIN_NOFLUSH_ROWS=(
  "btrfs residue/btrfs/linux/again"
)
# The rows the README names as showing the flush: btrfs reports the space of
# a work file as taken only once its data is on the disk.
STANDIN_NOFLUSH_MUST="residue/btrfs/linux/again"

# The stand-ins, built once per suite run into $E2E_ROOT/standin.
standin_build() {
  local out=$E2E_ROOT/standin
  (
    flock 9
    [ -f "$out/.ready" ] && exit 0
    mkdir -p "$out/lib64" "$out/lib32" || exit 1
    cc -O2 -Wall -Wextra -Werror -o "$out/nowrite" "$STANDIN_SRC/nowrite.c" || exit 1
    # The preload library needs nothing of the C library, so that the one
    # compiler makes it for both word sizes.
    cc -O2 -Wall -Wextra -Werror -shared -fPIC -nostdlib -o "$out/lib64/libnullmark-noflush.so" "$STANDIN_SRC/noflush.c" || exit 1
    if command -v i686-w64-mingw32-gcc >/dev/null 2>&1; then
      i686-w64-mingw32-gcc -O2 -Wall -Wextra -Werror -o "$out/nowrite.exe" "$STANDIN_SRC/nowrite.c" || exit 1
      cc -m32 -O2 -Wall -Wextra -Werror -shared -fPIC -nostdlib -o "$out/lib32/libnullmark-noflush.so" "$STANDIN_SRC/noflush.c" || exit 1
    fi
    printf '#!/bin/sh\n# The Linux build without its flushes (tests/e2e/standin.sh).\nLD_LIBRARY_PATH=%s/lib64${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} LD_PRELOAD=libnullmark-noflush.so exec %s "$@"\n' \
      "$out" "$(realpath "$NULLMARK")" >"$out/noflush" && chmod 755 "$out" "$out/nowrite" "$out/noflush" &&
      touch "$out/.ready"
  ) 9>"$E2E_ROOT/standin.lock" || e2e_fail "building the stand-ins failed"
  STANDIN=$out
}

# standin_rows RESULTS SCRIPT PATTERN [VARIABLE=VALUE...] : runs the tests of
# SCRIPT that match PATTERN with the environment given; their results go to
# RESULTS, their output to $T/SCRIPT.log.
standin_rows() {
  local results=$1 script=$2 pattern=$3
  shift 3
  local root=$T/root
  mkdir -p "$root"
  if [ -f "$NULLMARK_EXE" ] && command -v wine >/dev/null 2>&1; then
    e2e_wine_prefix
    [ -e "$root/wineprefix" ] || ln -s "$E2E_ROOT/wineprefix" "$root/wineprefix"
  fi
  : >"$results"
  e2e_info "running $script.sh's rows '$pattern' with $*"
  env "$@" E2E_ROOT="$root" E2E_RESULTS="$results" E2E_ONLY="$pattern" \
    timeout -k 20 1500 bash "$E2E_HERE/$script.sh" >>"$T/$script.log" 2>&1
  e2e_info "$(grep -c '' "$results") results"
}

# standin_failure RESULTS ROW : prints why ROW failed; fails where it did not
# (it passed, was skipped, or has no result).
standin_failure() {
  local line
  line=$(awk -v n="$2" '$2 == n ":" || $2 == n' "$1" | tail -n 1)
  case $line in
    "FAIL $2: skipped"*) return 1 ;;
    "FAIL $2: "*) echo "${line#"FAIL $2: "}" ;;
    *) return 1 ;;
  esac
}

# standin_expect_failures RESULTS ROW... : every ROW failed; prints each one's
# reason, and fails naming those that did not.
standin_expect_failures() {
  local results=$1 row why missed=()
  shift
  for row in "$@"; do
    if why=$(standin_failure "$results" "$row"); then
      echo "   $row: failed: $why"
    else
      missed+=("$row (${why:-$(awk -v n="$row" '$2 == n ":" || $2 == n { print $1 }' "$results" | tail -n 1)})")
    fi
  done
  [ ${#missed[@]} -eq 0 ] || e2e_fail "${#missed[@]} row(s) did not fail for the stand-in: ${missed[*]}"
}

# The rows of SCRIPT in the expected list that match PATTERN.
standin_expected() {
  awk -v s="$1" '$1 == s { print $2 }' "$E2E_EXPECTED" | while read -r row; do
    # shellcheck disable=SC2053
    [[ $row == $2 ]] && echo "$row"
  done
}

standin_nowrite_residue() {
  e2e_need_root
  e2e_need_linux_build
  e2e_need_windows_build
  standin_build
  [ -f "$STANDIN/nowrite.exe" ] || e2e_fail "no Windows stand-in: MinGW-w64 is missing"
  local rows
  rows=$(standin_expected residue '*')
  [ -n "$rows" ] || e2e_fail "no residue rows in $E2E_EXPECTED"
  standin_rows "$T/results" residue '*' NULLMARK="$STANDIN/nowrite" NULLMARK_EXE="$STANDIN/nowrite.exe"
  # shellcheck disable=SC2086
  standin_expect_failures "$T/results" $rows
  e2e_note "all $(wc -w <<<"$rows") residue rows fail for a program that prints a run's lines and writes nothing"
}

standin_nowrite_agree() {
  e2e_need_root
  e2e_need_linux_build
  e2e_need_windows_build
  standin_build
  [ -f "$STANDIN/nowrite.exe" ] || e2e_fail "no Windows stand-in: MinGW-w64 is missing"
  local rows
  rows=$(standin_expected agree 'agree/wipe/*')
  [ -n "$rows" ] || e2e_fail "no agree/wipe rows in $E2E_EXPECTED"
  standin_rows "$T/results-windows" agree 'agree/wipe/*' NULLMARK_EXE="$STANDIN/nowrite.exe"
  echo "the stand-in as the Windows build:"
  # shellcheck disable=SC2086
  standin_expect_failures "$T/results-windows" $rows
  standin_rows "$T/results-linux" agree 'agree/wipe/*' NULLMARK="$STANDIN/nowrite"
  echo "the stand-in as the Linux build:"
  # shellcheck disable=SC2086
  standin_expect_failures "$T/results-linux" $rows
  e2e_note "all $(wc -w <<<"$rows") agree/wipe rows fail with the stand-in that writes nothing as either build"
}

standin_nowrite_records() {
  e2e_need_root
  e2e_need_linux_build
  e2e_need_windows_build
  standin_build
  [ -f "$STANDIN/nowrite.exe" ] || e2e_fail "no Windows stand-in: MinGW-w64 is missing"
  local pattern row
  pattern="@($(tr ' ' '|' <<<"$STANDIN_RECORDS_ROWS"))"
  for row in $STANDIN_RECORDS_ROWS; do
    awk -v n="$row" '$1 == "records" && $2 == n { found = 1 } END { exit !found }' "$E2E_EXPECTED" ||
      e2e_fail "$row is not a records row of $E2E_EXPECTED"
  done
  standin_rows "$T/results" records "$pattern" NULLMARK="$STANDIN/nowrite" NULLMARK_EXE="$STANDIN/nowrite.exe"
  # shellcheck disable=SC2086
  standin_expect_failures "$T/results" $STANDIN_RECORDS_ROWS
  e2e_note "records rows that fail for the stand-in that writes nothing: $STANDIN_RECORDS_ROWS"
}

standin_noflush_residue() {
  e2e_need_root
  e2e_need_linux_build
  e2e_need_windows_build
  standin_build
  [ -f "$STANDIN/lib32/libnullmark-noflush.so" ] || e2e_fail "no 32-bit preload library for Wine"
  local entry rows=() row
  for entry in "${STANDIN_NOFLUSH_ROWS[@]}"; do
    # shellcheck disable=SC2206
    rows+=(${entry#* })
  done
  local pattern
  pattern="@($(tr ' ' '|' <<<"${rows[*]}"))"
  standin_rows "$T/results" residue "$pattern" NULLMARK="$STANDIN/noflush" \
    E2E_WINE_AS="env LD_LIBRARY_PATH=$STANDIN/lib32:$STANDIN/lib64 LD_PRELOAD=libnullmark-noflush.so"
  local fs why failed bad=()
  for entry in "${STANDIN_NOFLUSH_ROWS[@]}"; do
    fs=${entry%% *} failed=0
    for row in ${entry#* }; do
      if why=$(standin_failure "$T/results" "$row"); then
        echo "   $row: failed: $why"
        failed=$((failed + 1))
      else
        echo "   $row: did not fail ($(awk -v n="$row" '$2 == n ":" || $2 == n { print $1 }' "$T/results" | tail -n 1))"
      fi
    done
    [ "$failed" -gt 0 ] || bad+=("$fs")
  done
  [ ${#bad[@]} -eq 0 ] || e2e_fail "no row failed without the flushes on ${bad[*]}"
  for row in $STANDIN_NOFLUSH_MUST; do
    standin_failure "$T/results" "$row" >/dev/null || e2e_fail "$row, which the README says shows the flush, did not fail without it"
  done
  e2e_note "without its flushes the fill fails a row on each of ${STANDIN_NOFLUSH_ROWS[*]%% *}, and $STANDIN_NOFLUSH_MUST"
}

e2e_init
e2e_test standin/nowrite/residue standin_nowrite_residue
e2e_test standin/nowrite/agree standin_nowrite_agree
e2e_test standin/nowrite/records standin_nowrite_records
e2e_test standin/noflush/residue standin_noflush_residue
