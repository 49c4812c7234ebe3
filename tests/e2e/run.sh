#!/usr/bin/env bash
# The end-to-end suite: both builds on real file systems, a real terminal and
# Wine. Run it as root (sudo bash tests/e2e/run.sh). It loads the kernel
# modules of the file systems it needs (xfs, btrfs, fuse) where they are
# modules. Without root, a kernel file system or a tool, the tests that need
# it are skipped with the reason; where every test can run (CI set, or root
# on Debian: E2E_STRICT=1) such a skip is a failure. Every test of
# tests/e2e/expected.txt must have a result: one that did not run fails.
#
# It uses build/nullmark and build-win/nullmark.exe (or NULLMARK and
# NULLMARK_EXE), building them only where they do not exist. E2E_ONLY=PATTERN
# runs only the tests whose names match the shell pattern (e.g. 'residue/*').
# Ends with the line "e2e: N passed, N failed, N skipped" and a non-zero exit
# code when a test failed.
#
# SCRIPTS is every script of the suite, in the order they run; standin.sh
# runs the rows of the others with stand-ins that must make them fail.
SCRIPTS="policy residue faults endings trace win32calls terminal agree compress records hostile ownership paths refusals recovery offline standin"
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

# Builds only what is missing, and only where the caller named no build.
build_missing() {
  local jobs
  jobs=$(nproc)
  if [ ! -x "$NULLMARK" ] && [ "$NULLMARK" = "$E2E_REPO/build/nullmark" ]; then
    echo "e2e: building build/nullmark"
    cmake -S "$E2E_REPO" -B "$E2E_REPO/build" >/dev/null && cmake --build "$E2E_REPO/build" -j "$jobs" --target nullmark >/dev/null ||
      echo "e2e: the Linux build failed"
  fi
  # The names rows run the Windows build without its UTF-8 manifest as well.
  local plain=${NULLMARK_EXE%/*}/nullmark-system-code-page.exe
  if { [ ! -f "$NULLMARK_EXE" ] || [ ! -f "$plain" ]; } && [ "$NULLMARK_EXE" = "$E2E_REPO/build-win/nullmark.exe" ] &&
    command -v i686-w64-mingw32-g++ >/dev/null 2>&1; then
    echo "e2e: building build-win/nullmark.exe and build-win/nullmark-system-code-page.exe"
    cmake -S "$E2E_REPO" -B "$E2E_REPO/build-win" -DCMAKE_TOOLCHAIN_FILE="$E2E_REPO/cmake/mingw-w64-i686.cmake" >/dev/null &&
      cmake --build "$E2E_REPO/build-win" -j "$jobs" --target nullmark nullmark-system-code-page >/dev/null ||
      echo "e2e: the Windows build failed"
  fi
}

build_missing
E2E_ROOT=$(mktemp -d "${TMPDIR:-/tmp}/nullmark-e2e.XXXXXX")
E2E_RESULTS=$E2E_ROOT/results
export E2E_ROOT E2E_RESULTS E2E_ONLY
: >"$E2E_RESULTS"
e2e_loop_discards >"$E2E_ROOT/loop-discards"
finish() {
  local code=$?
  trap '' INT TERM HUP
  e2e_sweep "$E2E_ROOT" owner
  local why
  why=$(e2e_check_loop_discards "$E2E_ROOT/loop-discards") || echo "FAIL suite/loop-discards: $why" >>"$E2E_RESULTS"
  [ "$code" -lt 128 ] || echo "e2e: interrupted by a signal"
  # shellcheck disable=SC2086
  e2e_check_expected "$E2E_RESULTS" $SCRIPTS
  e2e_summary "$E2E_RESULTS" || code=1
  e2e_remove_tree "$E2E_ROOT" || code=1
  exit "$code"
}
trap finish EXIT
# A signal ends the running script first: timeout passes it on to the
# script's process group, whose test then ends its runs and releases its
# volumes.
E2E_CHILD=
e2e_trap_signals

echo "e2e: Linux build $NULLMARK, Windows build $NULLMARK_EXE, scratch space $E2E_ROOT"
if [ "$E2E_STRICT" = 1 ]; then
  echo "e2e: E2E_STRICT=1: a skipped test is a failure"
else
  echo "e2e: E2E_STRICT=0: a test that cannot run here is skipped with its reason"
fi
[ "$(id -u)" -eq 0 ] && e2e_load_modules
# The Wine prefix takes a while to make; make it while the first tests run.
if [ "$(id -u)" -eq 0 ] && command -v wine >/dev/null 2>&1 && [ -f "$NULLMARK_EXE" ]; then
  (T=$E2E_ROOT e2e_wine_prefix) >/dev/null 2>&1 &
fi

for script in $SCRIPTS; do
  echo
  echo "== $script"
  before=$(wc -l <"$E2E_RESULTS")
  timeout -k 20 "${E2E_SCRIPT_TIMEOUT:-1800}" bash "$here/$script.sh" &
  E2E_CHILD=$!
  wait "$E2E_CHILD"
  code=$?
  E2E_CHILD=
  if [ "$code" -ne 0 ] && [ "$(wc -l <"$E2E_RESULTS")" -eq "$before" ] || [ "$code" -eq 124 ]; then
    echo "FAIL $script: the script ended with code $code" >>"$E2E_RESULTS"
    echo "$script: ended with code $code"
  fi
done
wait
