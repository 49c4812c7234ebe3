#!/usr/bin/env bash
# Sets up this machine and runs every test of Nullmark: the host build and its
# tests, the same under AddressSanitizer and UndefinedBehaviorSanitizer, a
# warning-free clang build, the 32-bit Windows build and its tests under Wine,
# the Debian package, and the end-to-end suite on scratch volumes.
#
# The end-to-end suite needs root. Without it the command says so and fails,
# unless asked for the unit tests alone: NULLMARK_UNIT_ONLY=1 or --unit-only
# (every build and its tests, no end-to-end suite). Where every test can run
# (CI set, or root on Debian) a test that ctest reports skipped is a failure.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

unit_only=${NULLMARK_UNIT_ONLY:-0}
for arg in "$@"; do
  case $arg in
    --unit-only) unit_only=1 ;;
    *) echo "usage: scripts/test.sh [--unit-only]" >&2; exit 2 ;;
  esac
done
strict=0
if { [ -n "${CI:-}" ] && [ "$CI" != false ] && [ "$CI" != 0 ]; } || { [ "$(id -u)" -eq 0 ] && [ -f /etc/debian_version ]; }; then
  strict=1
fi

step() { printf '\n=== %s\n' "$*"; }

# ctest ARGUMENTS... : ctest, and where every test can run, no test skipped.
run_ctest() {
  local log code
  log=$(mktemp)
  code=0
  ctest "$@" 2>&1 | tee "$log" || code=${PIPESTATUS[0]}
  if [ "$code" -eq 0 ] && [ "$strict" = 1 ] && grep -q '(Skipped)' "$log"; then
    echo "test.sh: ctest skipped the tests above, and here every test must run" >&2
    code=1
  fi
  rm -f "$log"
  return "$code"
}

step "dependencies"
bash scripts/install-deps.sh

step "host build (g++)"
cmake -S . -B build -DNULLMARK_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
run_ctest --test-dir build --output-on-failure -j "$jobs"

step "sanitizer build (g++, ASan + UBSan)"
cmake -S . -B build-asan -DNULLMARK_SANITIZE=ON -DNULLMARK_WERROR=ON >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 run_ctest --test-dir build-asan --output-on-failure -j "$jobs"

step "clang build (warnings)"
cmake -S . -B build-clang -DCMAKE_CXX_COMPILER=clang++ -DNULLMARK_WERROR=ON -DNULLMARK_TESTS=OFF >/dev/null
cmake --build build-clang -j "$jobs"

step "Windows build (MinGW-w64 i686) and its tests under Wine"
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake -DNULLMARK_WERROR=ON >/dev/null
cmake --build build-win -j "$jobs"
bash scripts/check-windows-exe.sh build-win/nullmark.exe
run_ctest --test-dir build-win --output-on-failure

step "Debian package (lintian, an install and a removal in a scratch root)"
bash scripts/package-debian.sh --check build-deb

# The Linux build for 64-bit ARM, cross-compiled; its unit tests and the
# shared and POSIX tables run under qemu-user. The end-to-end suite stays on
# the host build.
step "64-bit ARM build (aarch64) and its tests under qemu-user"
cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DNULLMARK_WERROR=ON >/dev/null
cmake --build build-arm64 -j "$jobs"
run_ctest --test-dir build-arm64 --output-on-failure -j "$jobs"

step "end-to-end suite"
if [ "$unit_only" = 1 ]; then
  echo "test.sh: the end-to-end suite did NOT run: asked for the unit tests only (NULLMARK_UNIT_ONLY=1 or --unit-only)"
elif [ "$(id -u)" -ne 0 ]; then
  echo "test.sh: the end-to-end suite did NOT run: it needs root, to make loop devices and mount scratch volumes." >&2
  echo "test.sh: run this command as root, or ask for the unit tests alone with NULLMARK_UNIT_ONLY=1 or --unit-only." >&2
  exit 1
else
  bash tests/e2e/run.sh
fi
