#!/usr/bin/env bash
# Checks that a Linux build of the program is hardened as the default build
# makes it: a position-independent executable, relocations read-only and
# bound at start (full RELRO), a stack protector, checked string and memory
# calls (_FORTIFY_SOURCE), and a stack that cannot run code.
#
#   bash scripts/check-hardening.sh build/nullmark
set -euo pipefail
exe=${1:?usage: check-hardening.sh PROGRAM}
fail() { echo "check-hardening: $exe: $*" >&2; exit 1; }

[ -f "$exe" ] || fail "no such file"
header=$(readelf -h "$exe")
dynamic=$(readelf -d "$exe")
segments=$(readelf -l -W "$exe")
symbols=$(readelf --dyn-syms -W "$exe")

grep -q 'Type:[[:space:]]*DYN' <<<"$header" || fail "not a position-independent executable"
grep -q 'FLAGS_1.*PIE' <<<"$dynamic" || fail "no PIE flag in the dynamic section"
grep -q 'GNU_RELRO' <<<"$segments" || fail "no read-only relocations (GNU_RELRO)"
grep -Eq '\(FLAGS\)[[:space:]].*BIND_NOW|\(FLAGS_1\).*[[:space:]]NOW' <<<"$dynamic" ||
  fail "symbols not bound at start (no BIND_NOW): partial RELRO only"
grep -q '__stack_chk_fail' <<<"$symbols" || fail "no stack protector (__stack_chk_fail is not called)"
grep -Eq '__[a-z0-9_]+_chk(@|$|[[:space:]])' <<<"$symbols" || fail "no checked calls (_FORTIFY_SOURCE)"
if grep -q 'GNU_STACK.*RWE' <<<"$segments"; then fail "the stack is executable"; fi
echo "check-hardening: $exe is PIE, full RELRO (BIND_NOW), with a stack protector and checked calls"
