#!/usr/bin/env bash
# Measures the offline wipe (nullmark DEVICE) side by side with dd of zeros
# over the same number of bytes and with the online wipe of the same volume,
# and prints the ratios, round by round and their medians.
#
#   sudo bash bench/offline.sh          ROUNDS (5) rounds on a 2 GiB ext4
#
# The volume: ext4 of 4 KiB blocks on an image of VOLUME_MIB (2048) MiB with
# KEPT_MIB (256) MiB of kept files and a file of DELETED_MIB (1536) MiB of
# random bytes deleted, made once; every run gets a fresh copy of that
# image, on a loop device made here without discard (so that no trim empties
# the free blocks behind a contender's back). Each contender is timed until
# its zeros are on the device:
#   offline  nullmark /dev/loopN (reads the free blocks, writes the ones
#            that do not hold zeros, fsync)
#   dd       dd if=/dev/zero of=/dev/loopN bs=4M count=FREE conv=fsync, FREE
#            the free blocks' bytes as the offline run counted them
#   dddirect the same with oflag=direct, past the cache as the offline wipe
#            writes a block device
#   online   the volume mounted, cd MOUNT && nullmark . (fill, flush,
#            restore, commit; no trim, as the device has none)
# In each round the three run in a shuffled order. The images live on a tmpfs
# made here (at most 8 GiB), unmounted with everything else in a trap.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=../tests/e2e/own_loop.sh
source tests/e2e/own_loop.sh

ROUNDS=${ROUNDS:-5}
VOLUME_MIB=${VOLUME_MIB:-2048}
KEPT_MIB=${KEPT_MIB:-256}
DELETED_MIB=${DELETED_MIB:-1536}
NULLMARK=${NULLMARK:-$PWD/build/nullmark}
SCRATCH_SIZE=$(((2 * VOLUME_MIB + 512) / 1024 + 1))G
[ "${SCRATCH_SIZE%G}" -le 8 ] || { echo "offline-bench: a volume of $VOLUME_MIB MiB needs more than 8 GiB of tmpfs" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "offline-bench: run it as root" >&2; exit 1; }
[ -x "$NULLMARK" ] || { echo "offline-bench: no build at $NULLMARK" >&2; exit 1; }

root=$(mktemp -d /tmp/nullmark-offline-bench.XXXXXX)
scratch=$root/scratch
mnt=$root/mnt
loops=()
cleanup() {
  local n
  mountpoint -q "$mnt" && umount "$mnt"
  for n in "${loops[@]}"; do
    losetup -d "/dev/loop$n" 2>/dev/null || true
    own_loop_remove "$n" 2>/dev/null || true
  done
  mountpoint -q "$scratch" && umount "$scratch"
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT
mkdir -p "$scratch" "$mnt"
mount -t tmpfs -o "size=$SCRATCH_SIZE,mode=0700" nullmark-offline-bench "$scratch"
mountpoint -q "$scratch"

# attach IMAGE : binds IMAGE to a loop device made here without discard;
# sets DEV.
attach() {
  local n
  n=$(own_loop_add 200 off)
  loops+=("$n")
  losetup "/dev/loop$n" "$1"
  DEV=/dev/loop$n
}
detach() {
  local n=${DEV#/dev/loop}
  losetup -d "$DEV"
  for _ in $(seq 50); do losetup "$DEV" >/dev/null 2>&1 || break; sleep 0.1; done
  own_loop_remove "$n"
  local kept=() m
  for m in "${loops[@]}"; do [ "$m" = "$n" ] || kept+=("$m"); done
  loops=("${kept[@]}")
}

golden=$scratch/golden.img
work=$scratch/work.img
truncate -s "${VOLUME_MIB}M" "$golden"
mkfs.ext4 -q -F -b 4096 "$golden"
attach "$golden"
mount -o nodiscard "$DEV" "$mnt"
head -c "$((KEPT_MIB << 20))" /dev/urandom >"$mnt/kept"
head -c "$((DELETED_MIB << 20))" /dev/urandom >"$mnt/deleted"
sync
rm "$mnt/deleted"
umount "$mnt"
detach

# seconds COMMAND... : the wall time of COMMAND, its output in $root/last.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >"$root/last" 2>&1 </dev/null || { echo "offline-bench: $* failed: $(tail -n 3 "$root/last")" >&2; exit 1; }
  end=$(date +%s.%N)
  echo "$start $end" | awk '{ printf "%.3f", $2 - $1 }' >"$root/time"
}

free_bytes=
run_offline() {
  cp --sparse=always "$golden" "$work"
  attach "$work"
  seconds setsid "$NULLMARK" "$DEV"
  # The free blocks' bytes, for dd: as the offline run counts them.
  free_bytes=$(tr -d '\r,' <"$root/last" | sed -n 's/^ Free space \([0-9]*\) bytes in .*/\1/p')
  detach
}
run_dd() {
  cp --sparse=always "$golden" "$work"
  attach "$work"
  seconds dd if=/dev/zero of="$DEV" bs=4M count="$((free_bytes / 4194304))" conv=fsync status=none
  detach
}
run_dddirect() {
  cp --sparse=always "$golden" "$work"
  attach "$work"
  seconds dd if=/dev/zero of="$DEV" bs=4M count="$((free_bytes / 4194304))" oflag=direct conv=fsync status=none
  detach
}
run_online() {
  cp --sparse=always "$golden" "$work"
  attach "$work"
  mount -o nodiscard "$DEV" "$mnt"
  mountpoint -q "$mnt"
  (cd "$mnt" && seconds setsid "$NULLMARK" .)
  umount "$mnt"
  detach
}

# The first offline run tells the free bytes for dd.
run_offline
echo "offline-bench: ext4 of $VOLUME_MIB MiB, $KEPT_MIB MiB kept, $DELETED_MIB MiB deleted; free blocks $free_bytes bytes; $ROUNDS rounds"
echo "round offline_s dd_s dddirect_s online_s offline/dd offline/dddirect offline/online"
ratios=$root/ratios
: >"$ratios"
for round in $(seq "$ROUNDS"); do
  declare -A took=()
  for who in $(printf '%s\n' offline dd dddirect online | shuf); do
    "run_$who"
    took[$who]=$(cat "$root/time")
  done
  awk -v r="$round" -v o="${took[offline]}" -v d="${took[dd]}" -v x="${took[dddirect]}" -v n="${took[online]}" \
    'BEGIN { printf "%d %.2f %.2f %.2f %.2f %.3f %.3f %.3f\n", r, o, d, x, n, o / d, o / x, o / n }' | tee -a "$ratios"
done
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
col() { awk -v c="$1" '{ print $c }' "$ratios" | median; }
echo "median offline/dd $(col 6), offline/dddirect $(col 7), offline/online $(col 8);" \
  "median seconds: offline $(col 2), dd $(col 3), dddirect $(col 4), online $(col 5)"
