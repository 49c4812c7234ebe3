#!/usr/bin/env bash
# Checks that the exit codes are told the same everywhere: the table in the
# sources (src/driver/exit_codes.h, and EXIT_FATAL in src/platform/process.h),
# the EXIT STATUS section of the man page, and the names the end-to-end
# tests assert codes by (tests/e2e/lib.sh). On a difference it names it and
# fails.
#
# usage: tests/exit_codes_agree.sh [REPO]
set -euo pipefail
repo=$(cd "${1:-$(dirname "$0")/..}" && pwd)

# NAME VALUE, a line each, sorted by name.
source_codes() {
  sed -n 's/^constexpr [A-Za-z0-9_]* \(EXIT_[A-Z_]*\) = \([0-9]*\);.*/\1 \2/p' \
    "$repo/src/driver/exit_codes.h" "$repo/src/platform/process.h" | sort
}
# The codes the man page lists under EXIT STATUS, a line each, sorted.
manual_codes() {
  sed -n '/^\.SH EXIT STATUS/,/^\.SH /p' "$repo/doc/nullmark.1" |
    awk 'prev == ".TP" && /^\.B [0-9]+$/ { print $2 } { prev = $0 }' | sort -n
}
# NAME VALUE of the names lib.sh gives the program's codes, sorted by name.
test_codes() {
  sed -n 's/^ *\(EXIT_[A-Z_]*\)=\([0-9]*\)$/\1 \2/p' "$repo/tests/e2e/lib.sh" | sort
}

failed=0
sources=$(source_codes)
if [ -z "$sources" ]; then
  echo "exit-codes: no exit code found in the sources" >&2
  exit 1
fi
if ! diff <(cut -d' ' -f2 <<<"$sources" | sort -n) <(manual_codes) >&2; then
  echo "exit-codes: the man page's EXIT STATUS lists other codes than the sources (< sources, > man page)" >&2
  failed=1
fi
# Every code of the sources has its name in lib.sh, with its value; lib.sh
# may name more (the status of a run ended by a signal).
missing=$(join -v 1 <(echo "$sources") <(test_codes) || true)
differing=$(join <(echo "$sources") <(test_codes) | awk '$2 != $3')
if [ -n "$missing" ] || [ -n "$differing" ]; then
  [ -z "$missing" ] || echo "exit-codes: tests/e2e/lib.sh names no variable for: $missing" >&2
  [ -z "$differing" ] || echo "exit-codes: tests/e2e/lib.sh gives another value (name, source, lib.sh): $differing" >&2
  failed=1
fi
[ "$failed" = 0 ] && echo "exit-codes: $(wc -l <<<"$sources") codes, the same in the sources, the man page and tests/e2e/lib.sh"
exit "$failed"
