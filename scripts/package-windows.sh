#!/usr/bin/env bash
# Builds the 32-bit Windows program if needed and packs what a Windows user
# gets: build-win/nullmark-VERSION-win32.zip with nullmark.exe (without its
# debugging symbols), README.txt (doc/README-windows.txt) and LICENSE.txt,
# both with CR LF line ends. With --check it also checks what the zip holds.
#
#   bash scripts/package-windows.sh [--check] [BUILD_DIR]     (default build-win)
set -euo pipefail
cd "$(dirname "$0")/.."

check=
if [ "${1:-}" = --check ]; then
  check=1
  shift
fi
build=${1:-build-win}
fail() { echo "package-windows: $*" >&2; exit 1; }
version=$(sed -n 's/^project(nullmark VERSION \([0-9]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no version in CMakeLists.txt"
zip_path=$build/nullmark-$version-win32.zip

need=()
command -v cmake >/dev/null || need+=(cmake make)
command -v i686-w64-mingw32-g++ >/dev/null || need+=(g++-mingw-w64-i686 mingw-w64-i686-dev)
# Configuring the Windows build also sets up its tests, from GoogleTest's sources.
[ -d /usr/src/googletest ] || need+=(googletest)
command -v zip >/dev/null || need+=(zip)
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "package-windows: missing ${need[*]}; installing them needs root (or run scripts/install-deps.sh as root)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >/dev/null
  apt-get install -y -q --no-install-recommends "${need[@]}" >/dev/null
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target nullmark >/dev/null

stage=$(mktemp -d /tmp/nullmark-package.XXXXXX)
trap 'rm -rf "$stage"' EXIT
i686-w64-mingw32-strip -o "$stage/nullmark.exe" "$build/nullmark.exe"
# Notepad of older Windows versions shows a text with bare LF line ends as one
# long line.
sed 's/\r$//; s/$/\r/' doc/README-windows.txt >"$stage/README.txt"
sed 's/\r$//; s/$/\r/' LICENSE >"$stage/LICENSE.txt"
# The same sources give the same archive: file times from the last commit.
stamp=$(git log -1 --format=%ct 2>/dev/null || date +%s)
TZ=UTC touch -d "@$stamp" "$stage/nullmark.exe" "$stage/README.txt" "$stage/LICENSE.txt"

zip_abs=$(realpath -m "$zip_path")
rm -f "$zip_abs"
(cd "$stage" && TZ=UTC zip -q -X -D "$zip_abs" nullmark.exe README.txt LICENSE.txt)
echo "$zip_path:"
unzip -l "$zip_path" | sed -n '4,6p'
[ -n "$check" ] || exit 0

names=$(unzip -Z1 "$zip_path" | sort | tr '\n' ' ')
[ "$names" = "LICENSE.txt README.txt nullmark.exe " ] || fail "the zip holds $names, not LICENSE.txt README.txt nullmark.exe"
unzip -p "$zip_path" LICENSE.txt | head -n 1 | grep -qx $'MIT License\r' || fail "LICENSE.txt is not the MIT licence with CR LF line ends"
unzip -p "$zip_path" README.txt | head -n 1 | grep -qx "Nullmark $version"$'\r' || fail "README.txt does not open with Nullmark $version and CR LF"
unzip -p "$zip_path" nullmark.exe >"$stage/check.exe"
bash scripts/check-windows-exe.sh "$stage/check.exe" >/dev/null
echo "package-windows: the zip holds the program (checked as built), README.txt and LICENSE.txt"
