#!/usr/bin/env bash
# The Win32 calls of the Windows build: scripts/win32-calls.sh runs it under
# Wine's relay in a few runs (help, no drive, the leftover refusal, a whole
# wipe) and compares its calls, output bytes, titles and exit codes with the
# baselines in tests/win32/calls. They differ only where the program was
# meant to change; then record them anew (tests/README.md says how).
set -uo pipefail
source "$(dirname "$0")/lib.sh"

win32calls_check() {
  e2e_need_root
  e2e_need_windows_build
  e2e_need_tool python3
  # The suite's prefix, copied by the script to a tmpfs of its own.
  e2e_wine_prefix
  WIN32_CALLS_PREFIX=$WINEPREFIX bash "$E2E_REPO/scripts/win32-calls.sh" --check \
    "$E2E_REPO/tests/win32/calls" "$NULLMARK_EXE" >"$T/check" 2>&1
  local rc=$?
  cat "$T/check"
  [ "$rc" -eq 0 ] || e2e_fail "$(tail -n 1 "$T/check")"
}

e2e_init
e2e_test win32calls/baselines win32calls_check
