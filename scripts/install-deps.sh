#!/usr/bin/env bash
# Installs what building and testing Nullmark needs on Debian 12: compilers,
# GoogleTest, MinGW-w64 for the 32-bit Windows build, Wine to run it, and the
# file-system tools, terminal and tracer the end-to-end suite uses, and the
# recovery tools (photorec, sleuthkit) and Pillow that judge its wipes, and
# debhelper and lintian for the Debian packages.
set -euo pipefail

packages=(
  cmake g++ clang make pkg-config libgtest-dev libgmock-dev googletest
  g++-mingw-w64-i686 mingw-w64-i686-dev
  wine wine32:i386
  g++-aarch64-linux-gnu qemu-user  # the 64-bit ARM build, its tests under qemu
  e2fsprogs libext2fs-dev xfsprogs btrfs-progs ntfs-3g exfatprogs exfat-fuse fuse3
  tmux less strace util-linux kmod secure-delete zip unzip python3 man-db groff-base
  dpkg-dev debhelper lintian file shellcheck
  testdisk sleuthkit python3-pil
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: these packages are missing and installing them needs root: ${missing[*]}" >&2
  exit 1
fi
if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
