#!/usr/bin/env bash
# Sets up this machine and runs every test of Nullmark: the host build and its
# tests, the same under AddressSanitizer and UndefinedBehaviorSanitizer, a
# warning-free clang build, the 32-bit Windows build and its tests under Wine,
# the Debian package, and the end-to-end suite on scratch volumes.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

step() { printf '\n=== %s\n' "$*"; }

step "dependencies"
bash scripts/install-deps.sh

step "host build (g++)"
cmake -S . -B build -DNULLMARK_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

step "sanitizer build (g++, ASan + UBSan)"
cmake -S . -B build-asan -DNULLMARK_SANITIZE=ON -DNULLMARK_WERROR=ON >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure -j "$jobs"

step "clang build (warnings)"
cmake -S . -B build-clang -DCMAKE_CXX_COMPILER=clang++ -DNULLMARK_WERROR=ON -DNULLMARK_TESTS=OFF >/dev/null
cmake --build build-clang -j "$jobs"

step "Windows build (MinGW-w64 i686) and its tests under Wine"
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake -DNULLMARK_WERROR=ON >/dev/null
cmake --build build-win -j "$jobs"
bash scripts/check-windows-exe.sh build-win/nullmark.exe
ctest --test-dir build-win --output-on-failure

step "Debian package (lintian, an install and a removal in a scratch root)"
bash scripts/package-debian.sh --check build-deb

# The Linux build for 64-bit ARM, cross-compiled; its unit tests and the
# shared and POSIX tables run under qemu-user. The end-to-end suite stays on
# the host build.
step "64-bit ARM build (aarch64) and its tests under qemu-user"
cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DNULLMARK_WERROR=ON >/dev/null
cmake --build build-arm64 -j "$jobs"
ctest --test-dir build-arm64 --output-on-failure -j "$jobs"

step "end-to-end suite"
if [ -x tests/e2e/run.sh ]; then
  bash tests/e2e/run.sh
else
  echo "no end-to-end suite yet"
fi
