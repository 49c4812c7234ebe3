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
#   fill without its flushes. The test shows under strace that none of them
#   reaches the kernel, runs the rows of STANDIN_NOFLUSH_ROWS with it and
#   reports what they found, holding them to nothing: no row shows a missing
#   flush every time. A fill to the end makes the file systems that allocate
#   late write out what waits (ext4 and XFS once they run short of space,
#   btrfs for its reservations): measured, 56 KiB to 3.2 MiB of a marker left
#   on ext4 and XFS, within what they withhold; and on btrfs the figure after
#   a flushed work file is now and then unchanged with the flush as well.
#   ntfs-3g and exfat-fuse hand every write to the device at once.
#
# Each run of another script has a scratch folder of its own (the suite's Wine
# prefix is shared) and its results apart from the suite's; its output is
# kept in the test's log folder.
set -uo pipefail
source "$(dirname "$0")/lib.sh"

STANDIN_SRC=$E2E_REPO/tests/standin

# The records rows that fail for a program that writes nothing: extend the
# list as records.sh gains rows that can.
STANDIN_RECORDS_ROWS="records/ntfs/folder/linux records/ntfs/root/linux records/ntfs/folder/windows records/ntfs/root/windows records/ntfs-4k-records/linux records/ext4/linux records/xfs/linux records/exfat/linux records/btrfs/linux"

# The rows run without flushes, whose results are reported.
STANDIN_NOFLUSH_ROWS="residue/btrfs/linux/again residue/ext4/linux/full residue/xfs/linux/full residue/xfs/linux/kept/nodiscard"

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

# The agree rows compare the two builds' lines, and on a volume that takes
# one work file a real run prints the very lines of the stand-in (a full
# progress line, a dot in the restore line): those rows cannot tell it from a
# wipe, the residue rows do. At least one agree/wipe row must fail with the
# stand-in as either build; each row's result is shown.
standin_nowrite_agree() {
  e2e_need_root
  e2e_need_linux_build
  e2e_need_windows_build
  standin_build
  [ -f "$STANDIN/nowrite.exe" ] || e2e_fail "no Windows stand-in: MinGW-w64 is missing"
  local rows row side failed summary=""
  rows=$(standin_expected agree 'agree/wipe/*')
  [ -n "$rows" ] || e2e_fail "no agree/wipe rows in $E2E_EXPECTED"
  for side in windows linux; do
    if [ "$side" = windows ]; then
      standin_rows "$T/results-$side" agree 'agree/wipe/*' NULLMARK_EXE="$STANDIN/nowrite.exe"
    else
      standin_rows "$T/results-$side" agree 'agree/wipe/*' NULLMARK="$STANDIN/nowrite"
    fi
    echo "the stand-in as the $side build:"
    failed=""
    for row in $rows; do
      if why=$(standin_failure "$T/results-$side" "$row"); then
        echo "   $row: failed: $why"
        failed+=" ${row#agree/wipe/}"
      else
        echo "   $row: did not fail"
      fi
    done
    [ -n "$failed" ] || e2e_fail "no agree/wipe row failed with the stand-in as the $side build"
    summary+=" as the $side build:$failed;"
  done
  e2e_note "agree/wipe rows that fail with the stand-in that writes nothing:$summary the others' volumes take one work file, whose lines are the stand-in's"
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
  e2e_need_tool strace
  standin_build
  # The stand-in is what it says: the real build makes its flushes, and
  # through the preload library none of them reaches the kernel.
  local mnt=$T/mnt side calls
  e2e_tmpfs "$mnt" 16M
  for side in real noflush; do
    local program=$NULLMARK
    [ "$side" = noflush ] && program=$STANDIN/noflush
    e2e_guard "$mnt" "$mnt"
    (cd "$mnt" && exec timeout 60 strace -f -qq -e trace=fsync,fdatasync,syncfs,sync -o "$T/$side.trace" "$program" .) \
      </dev/null >"$T/$side.out" 2>&1 || e2e_fail "the $side run under strace failed: $(tail -n 3 "$T/$side.out")"
    calls=$(grep -cE '(fsync|fdatasync|syncfs|sync)\(' "$T/$side.trace")
    e2e_info "$side: $calls flushes reached the kernel"
    case $side in
      real) [ "$calls" -gt 0 ] || e2e_fail "the real build made no flush the stand-in could take away" ;;
      noflush) [ "$calls" -eq 0 ] || e2e_fail "$calls flushes of the stand-in reached the kernel" ;;
    esac
  done
  local pattern row why report=""
  pattern="@($(tr ' ' '|' <<<"$STANDIN_NOFLUSH_ROWS"))"
  standin_rows "$T/results" residue "$pattern" NULLMARK="$STANDIN/noflush"
  for row in $STANDIN_NOFLUSH_ROWS; do
    if why=$(standin_failure "$T/results" "$row"); then
      report+=" $row failed ($why);"
    else
      report+=" $row: $(awk -v n="$row" '$2 == n ":" || $2 == n { print $1 }' "$T/results" | tail -n 1);"
    fi
  done
  echo "without flushes:$report"
  e2e_note "the stand-in takes away every flush; its rows:$report"
}

e2e_init
e2e_test standin/nowrite/residue standin_nowrite_residue
e2e_test standin/nowrite/agree standin_nowrite_agree
e2e_test standin/nowrite/records standin_nowrite_records
e2e_test standin/noflush/residue standin_noflush_residue
