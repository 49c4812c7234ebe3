#!/usr/bin/env bash
# Shows what Nullmark is for, on a small scratch volume of its own: a file is
# written and deleted, its content is still found in the volume's raw bytes,
# Nullmark wipes the free space, and the content is gone.
#
#   sudo bash scripts/demo.sh
#
# On a fresh Debian machine it installs the few packages it needs and builds
# build/nullmark. It fills nothing but its own 64 MiB ext4 image, which it
# keeps in a scratch folder of its own under TMPDIR (default /tmp) and mounts
# there on a loop device of its own, and removes both again on every way out. The device takes no discard: a trim would empty the
# deleted file's blocks by itself, and the count after the wipe would not
# show what the fill did. NULLMARK names another build of the program to use.
set -euo pipefail
cd "$(dirname "$0")/.."

IMAGE_MIB=64
SECRET_LINES=50000
NULLMARK=${NULLMARK:-build/nullmark}

# Bold headings on a terminal only; into a file or a pipe go plain lines.
if [ -t 1 ]; then bold=$'\033[1m' plain=$'\033[0m'; else bold='' plain=''; fi
step() { printf '\n%s== %s%s\n' "$bold" "$*" "$plain"; }
say() { printf '   %s\n' "$*"; }
die() { printf 'demo: %s\n' "$*" >&2; exit 1; }

if [ "$(id -u)" -ne 0 ]; then
  cat >&2 <<'EOF'
demo: this needs root, to install packages and to mount a scratch image on a
      loop device. Run it as root, for instance:

        sudo bash scripts/demo.sh

      It wipes nothing but a 64 MiB ext4 image that it makes for itself.
EOF
  exit 1
fi

# --- what it needs -----------------------------------------------------------
# Only what building the program and one ext4 image take; scripts/install-deps.sh
# brings everything the tests need, Wine included.
packages=(cmake make g++ libgtest-dev libgmock-dev e2fsprogs mount util-linux grep python3)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  step "Installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >/dev/null
  apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi

if [ ! -x "$NULLMARK" ]; then
  [ "$NULLMARK" = build/nullmark ] || die "$NULLMARK: no such program"
  step "Building build/nullmark"
  cmake -S . -B build >/dev/null
  cmake --build build -j "$(nproc)" --target nullmark >/dev/null
fi
NULLMARK=$(realpath "$NULLMARK")

# --- the scratch volume ------------------------------------------------------
work=$(mktemp -d "${TMPDIR:-/tmp}/nullmark-demo.XXXXXX")
image=$work/volume.img
mnt=$work/mnt
loop=
# The loop device is made for the demo and removed after it (numbers from 200
# on, which losetup --find hands out only once every device below is bound):
# Linux keeps a discard turned off with the device, and a shared one would
# lose its trims for every later user.
# shellcheck source=../tests/e2e/own_loop.sh
source tests/e2e/own_loop.sh
cleanup() {
  cd /
  if mountpoint -q "$mnt" 2>/dev/null; then
    umount "$mnt" 2>/dev/null || { sleep 1; umount "$mnt" 2>/dev/null; } || umount -l "$mnt"
  fi
  if [ -n "$loop" ]; then
    losetup -d "$loop" 2>/dev/null
    own_loop_remove "${loop#/dev/loop}" || echo "demo: could not remove $loop" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# count: how often the marker stands in the raw bytes of the volume. The
# volume's own cache is written out first, so the image holds what a disk
# would hold.
count() {
  sync -f "$mnt"
  { grep -a -o -F "$marker" "$image" || true; } | wc -l
}

step "A scratch volume"
truncate -s "${IMAGE_MIB}M" "$image"
# 4 KiB blocks, as on every ext4 volume of a usual size; for an image this
# small mkfs would pick 1 KiB.
mkfs.ext4 -q -F -m 0 -b 4096 "$image"
number=$(own_loop_add 200 off) || die "could not make a loop device that takes no discard"
loop=/dev/loop$number
if ! losetup "$loop" "$image"; then
  # Another program's losetup --find takes any device not bound yet, this
  # one too in the moment after it was made: it is theirs then, and the
  # clean-up leaves it alone.
  [ -z "$(losetup -n -O BACK-FILE "$loop" 2>/dev/null)" ] || loop=
  die "could not attach $image to /dev/loop$number"
fi
mkdir "$mnt"
mount -t ext4 "$loop" "$mnt"
mountpoint -q "$mnt" || die "the image is not mounted at $mnt"
[ "$(findmnt -n -o SOURCE --mountpoint "$mnt")" = "$loop" ] || die "$mnt is not on $loop"
say "scratch folder $work (made in ${TMPDIR:-/tmp}, from TMPDIR; removed at the end)"
say "$IMAGE_MIB MiB ext4 image $image"
say "on $loop, a loop device made for the demo that takes no discard (no trim"
say "can empty a block here: what is gone after the wipe, the fill overwrote)"
say "mounted at $mnt"

step "A file with content of its own"
marker="NULLMARK-DEMO-$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')"
for ((i = 1; i <= SECRET_LINES; i++)); do
  printf '%s: the PIN of account %06d is %04d\n' "$marker" "$i" $((i * 7919 % 10000))
done >"$mnt/secret.txt"
say "$mnt/secret.txt: $(stat -c %s "$mnt/secret.txt") bytes, $SECRET_LINES lines such as"
say "  $(head -n 1 "$mnt/secret.txt")"
found=$(count)
say "raw image: the marker $marker is found $found times"

step "The file deleted"
rm "$mnt/secret.txt"
say "rm $mnt/secret.txt; the folder now holds: $(ls -A "$mnt" | tr '\n' ' ')"
found=$(count)
sample=$(grep -a -b -o -m 1 "$marker: [[:print:]]*" "$image" | head -n 1)
say "raw image: the marker is still found $found times, for instance at byte ${sample%%:*}:"
say "  ${sample#*:}"
[ "$found" -gt 0 ] || die "the deleted content is not in the image to begin with; nothing to show"

step "The wipe: nullmark $mnt"
mountpoint -q "$mnt" || die "$mnt is no longer a mount point"
set +e
"$NULLMARK" "$mnt"
code=$?
set -e
say "exit code $code"
[ "$code" -eq 0 ] || die "nullmark ended with exit code $code"

step "After the wipe"
left=$(count)
say "raw image: the marker is found $left times of $found; the device took no"
say "trim (so the wipe printed no \"Trimmed\" line): what is gone, the fill overwrote"
leftover=$(find "$mnt" -mindepth 1 -maxdepth 1 ! -name lost+found -printf '%f ')
[ -z "$leftover" ] || die "the wipe left files behind: $leftover"
if [ "$left" -ne 0 ]; then
  # ext4 keeps a count of free blocks from every writer, root included; which
  # blocks they are is up to its allocator, so the marker may lie in some of
  # them. Such copies are the file system's, not a wipe that missed space it
  # was given: every block still holding the marker must be free, and there
  # may be no more of them than ext4 keeps back.
  kept=$(cat "/sys/fs/ext4/loop$number/reserved_clusters" 2>/dev/null) || kept=0
  umount "$mnt"
  blocks=$(grep -a -b -o -F "$marker" "$image" | cut -d: -f1 | awk '{ print int($1 / 4096) }' | sort -un)
  total=$(wc -w <<<"$blocks")
  free=0
  for block in $blocks; do
    debugfs -R "testb $block" "$image" 2>/dev/null | grep -q 'not in use' && free=$((free + 1))
  done
  say "$left copies are left, in $total block(s); $free of them are free blocks that"
  say "ext4 did not hand to the work files: it keeps $kept blocks back from every"
  say "writer, root included (see the README's \"What it cannot reach\"); only a"
  say "trim reaches them"
  [ "$free" -eq "$total" ] || die "the deleted content is left in $((total - free)) block(s) that are not free"
  [ "$total" -le "$kept" ] || die "the deleted content is left in $total free blocks, more than the $kept ext4 keeps back"
  say "the deleted content is gone from every block the work files could take;"
  say "the volume holds only lost+found again"
  exit 0
fi
say "the deleted content is gone; the volume holds only lost+found again"
