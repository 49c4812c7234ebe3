#!/usr/bin/env bash
# Sets up this machine and runs every test of Nullmark, in named stages:
#
#   dependencies  the packages the builds and tests need (scripts/install-deps.sh)
#   build         the host build (g++), its unit tests, its hardening
#   sanitizers    the same under AddressSanitizer and UndefinedBehaviorSanitizer
#   analysers     shellcheck on every script; the clang build, warnings as errors
#   cross         the 32-bit Windows build and its tests under Wine, the 64-bit
#                 ARM build and its tests under qemu-user
#   packages      the Debian packages for amd64 and arm64 (lintian, and as root
#                 an install into a scratch root) and the Windows zip
#   end-to-end    the end-to-end suite on scratch volumes (tests/e2e/run.sh)
#
# Every stage runs, and says its time; a stage that needs an earlier one
# that failed is skipped. The last lines list the stages and name the first
# that failed; the command fails if any did.
#
# The end-to-end suite and the package check need root. Without it the
# command says so at once and fails, unless asked for the unit tests alone:
# --unit-only or NULLMARK_UNIT_ONLY=1 (every build and its tests, and the
# packages built and checked by lintian; no end-to-end suite, no install).
# Where every test can run (CI set, or root on Debian) a test that ctest
# reports skipped is a failure.
#
#   bash scripts/test.sh [--unit-only] [--stage NAME]...
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

unit_only=${NULLMARK_UNIT_ONLY:-0}
only=()
while [ $# -gt 0 ]; do
  case $1 in
    --unit-only) unit_only=1 ;;
    --stage) only+=("${2:?--stage needs a name}"); shift ;;
    *) echo "usage: scripts/test.sh [--unit-only] [--stage NAME]..." >&2; exit 2 ;;
  esac
  shift
done
root=0
[ "$(id -u)" -eq 0 ] && root=1
strict=0
if { [ -n "${CI:-}" ] && [ "$CI" != false ] && [ "$CI" != 0 ]; } || { [ "$root" = 1 ] && [ -f /etc/debian_version ]; }; then
  strict=1
fi

if [ "$root" = 0 ] && [ "$unit_only" != 1 ]; then
  cat >&2 <<'EOF'
test.sh: the end-to-end suite and the Debian package check need root: the suite
test.sh: makes loop devices and mounts scratch volumes, and the package check
test.sh: installs the package into a scratch root with dpkg. Nothing was built.
test.sh: Run this command as root, or ask for the unit tests alone with
test.sh: --unit-only (or NULLMARK_UNIT_ONLY=1): every build and its tests,
test.sh: shellcheck, and the packages built and checked by lintian.
EOF
  exit 1
fi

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

# --- the stages ---------------------------------------------------------------

stage_dependencies() {
  bash scripts/install-deps.sh
}

stage_build() {
  cmake -S . -B build -DNULLMARK_WERROR=ON >/dev/null
  cmake --build build -j "$jobs"
  run_ctest --test-dir build --output-on-failure -j "$jobs"
  bash scripts/check-hardening.sh build/nullmark
}

stage_sanitizers() {
  cmake -S . -B build-asan -DNULLMARK_SANITIZE=ON -DNULLMARK_WERROR=ON >/dev/null
  cmake --build build-asan -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1 run_ctest --test-dir build-asan --output-on-failure -j "$jobs"
}

# Every shell script of the project: *.sh, and any tracked file that starts
# with a shell's #! line.
shell_scripts() {
  local file
  git ls-files --cached --others --exclude-standard | while read -r file; do
    case $file in
      *.sh) echo "$file" ;;
      *) [ -f "$file" ] && head -n 1 "$file" | grep -Eq '^#!.*\b(ba)?sh\b' && echo "$file" ;;
    esac
  done
  return 0
}

stage_analysers() {
  local scripts
  mapfile -t scripts < <(shell_scripts)
  echo "shellcheck -S warning on ${#scripts[@]} scripts"
  shellcheck -S warning -x "${scripts[@]}"
  # The program's own code keeps -Wshadow -Wconversion -Wpedantic
  # -Wold-style-cast (and with g++ -Wuseless-cast, in every g++ build):
  # clang's -Wconversion also checks signedness.
  cmake -S . -B build-clang -DCMAKE_CXX_COMPILER=clang++ -DNULLMARK_WERROR=ON -DNULLMARK_TESTS=OFF >/dev/null
  cmake --build build-clang -j "$jobs"
}

# The Linux build for 64-bit ARM is cross-compiled; its unit tests and the
# shared and POSIX tables run under qemu-user. The end-to-end suite stays on
# the host build.
stage_cross() {
  cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake -DNULLMARK_WERROR=ON >/dev/null
  cmake --build build-win -j "$jobs"
  bash scripts/check-windows-exe.sh build-win/nullmark.exe
  run_ctest --test-dir build-win --output-on-failure

  cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DNULLMARK_WERROR=ON >/dev/null
  cmake --build build-arm64 -j "$jobs"
  bash scripts/check-hardening.sh build-arm64/nullmark
  run_ctest --test-dir build-arm64 --output-on-failure -j "$jobs"
}

stage_packages() {
  if [ "$root" = 1 ]; then
    bash scripts/package-debian.sh --check build-deb
  else
    bash scripts/package-debian.sh build-deb
    echo "test.sh: the Debian packages were built and lintian passed them, but were NOT installed: that needs root"
  fi
  bash scripts/package-windows.sh --check build-win
}

stage_end_to_end() {
  bash tests/e2e/run.sh
}

# --- running them -------------------------------------------------------------

stages=(dependencies build sanitizers analysers cross packages end-to-end)
for one in "${only[@]}"; do
  [[ " ${stages[*]} " == *" $one "* ]] || { echo "test.sh: no stage $one; the stages: ${stages[*]}" >&2; exit 2; }
done
declare -A needs=([end-to-end]="build cross")
declare -A result=() took=()
first_failure=

wanted() {
  local name=$1 one
  [ ${#only[@]} -eq 0 ] && return 0
  for one in "${only[@]}"; do [ "$one" = "$name" ] && return 0; done
  return 1
}

for name in "${stages[@]}"; do
  wanted "$name" || continue
  if [ "$name" = end-to-end ] && [ "$unit_only" = 1 ]; then
    echo
    echo "test.sh: the end-to-end suite did NOT run: asked for the unit tests only (NULLMARK_UNIT_ONLY=1 or --unit-only)"
    result[$name]="not run (--unit-only)"
    took[$name]=0
    continue
  fi
  blocked=
  for need in ${needs[$name]:-}; do
    case ${result[$need]:-} in FAILED*|skipped*) blocked="$blocked $need" ;; esac
  done
  if [ -n "$blocked" ]; then
    result[$name]="skipped (needs$blocked)"
    took[$name]=0
    continue
  fi
  printf '\n=== stage %s\n' "$name"
  start=$SECONDS
  set +e
  (set -e; "stage_${name//-/_}")
  code=$?
  set -e
  took[$name]=$((SECONDS - start))
  if [ "$code" -eq 0 ]; then
    result[$name]=passed
  else
    result[$name]="FAILED (exit $code)"
    [ -n "$first_failure" ] || first_failure=$name
  fi
  printf '=== stage %s: %s in %d s\n' "$name" "${result[$name]}" "${took[$name]}"
done

printf '\n=== stages\n'
total=0
for name in "${stages[@]}"; do
  [ -n "${result[$name]:-}" ] || continue
  printf '  %-13s %6d s  %s\n' "$name" "${took[$name]}" "${result[$name]}"
  total=$((total + took[$name]))
done
printf '  %-13s %6d s\n' total "$total"
if [ -n "$first_failure" ]; then
  echo "test.sh: FAILED; the first stage that failed: $first_failure"
  exit 1
fi
echo "test.sh: every stage that ran passed"
