#!/usr/bin/env bash
# Checks the Windows executable: a 32-bit PE console program that imports only
# system DLLs, is loaded at a random base (ASLR) with data that cannot run
# (DEP), and prints its banner under Wine and ends with the exit code of the
# main routine.
set -euo pipefail
exe=${1:?usage: check-windows-exe.sh nullmark.exe}
version=$(sed -n 's/^project(nullmark VERSION \([0-9]*\) .*/\1/p' "$(dirname "$0")/../CMakeLists.txt")

fail() { echo "check-windows-exe: $*" >&2; exit 1; }
[ -n "$version" ] || fail "no version in CMakeLists.txt"

file "$exe" | grep -q 'PE32 executable (console) Intel 80386' || fail "not a 32-bit PE console executable: $(file "$exe")"
imports=$(i686-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
for dll in $imports; do
  case "$dll" in
    kernel32.dll|user32.dll|ole32.dll|msvcrt.dll|advapi32.dll|shell32.dll|api-ms-win-*) ;;
    *) fail "imports a DLL that is not the system's: $dll" ;;
  esac
done

# IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE (0x0040) and _NX_COMPAT (0x0100).
characteristics=$(i686-w64-mingw32-objdump -p "$exe" | sed -n 's/^DllCharacteristics[[:space:]]*//p')
[ -n "$characteristics" ] || fail "no DllCharacteristics in the PE header"
(( 0x$characteristics & 0x0040 )) || fail "not built for a random base address (DllCharacteristics $characteristics lacks DYNAMIC_BASE)"
(( 0x$characteristics & 0x0100 )) || fail "not marked for DEP (DllCharacteristics $characteristics lacks NX_COMPAT)"
[ -n "$(i686-w64-mingw32-objdump -h "$exe" | awk '$2 == ".reloc"')" ] || fail "no .reloc section: Windows cannot move it to a random base"

grep -qa '<activeCodePage[^>]*>UTF-8</activeCodePage>' "$exe" || fail "no manifest that makes the ANSI code page UTF-8"

prefix=$(mktemp -d /tmp/nullmark-wine.XXXXXX)
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$prefix"' EXIT
export WINEPREFIX=$prefix WINEDEBUG=-all
set +e
wine "$exe" "/?" </dev/null >"$prefix/out" 2>/dev/null
code=$?
wine "$exe" "@" </dev/null >"$prefix/out-missing" 2>/dev/null
code_missing=$?
set -e
expected_banner="Nullmark $version"$'\r'
[ "$(head -n 1 "$prefix/out")" = "$expected_banner" ] || fail "banner under Wine was: $(head -c 80 "$prefix/out" | od -c | head -3)"
[ "$code" -eq 0 ] || fail "the help asked for with /? ended with exit code $code, not 0"
[ "$code_missing" -eq 1 ] || fail "a missing folder ended with exit code $code_missing, not 1"
grep -q 'Not found: "@:\\"' "$prefix/out-missing" || fail "no Not found line for @"
echo "check-windows-exe: $exe is a PE32 console program importing only system DLLs (${imports//$'\n'/ }), with DYNAMIC_BASE and NX_COMPAT; banner and exit codes under Wine are right"
