#!/usr/bin/env bash
# Measures the wipe side by side with other ways of filling a volume with
# zeros, on a tmpfs and on a loop-mounted ext4 image, and prints every figure
# as a ratio to the limit: a bare loop that writes one reused zero block until
# the volume is full and then deletes its file.
#
#   sudo bash bench/bench.sh
#
# Contenders, run the same way (each in a session of its own, no terminal),
# alternating, in a rotating order, ROUNDS times on each volume:
#   limit     bench/fill_limit.cpp: 53,687,091-byte writes from one block
#   nullmark  cd MOUNT && nullmark C
#   dd        dd if=/dev/zero of=MOUNT/dd.fill bs=64M, then rm
#   sfill     sfill -f -I -llz MOUNT (secure-delete: one pass of zeros, free
#             space only)
#
# Settings from the environment: ROUNDS (5), TMPFS_MIB (4096), EXT4_MIB (4096),
# IMAGE_DIR (/var/tmp, where the ext4 image is kept; it should be on a disk),
# NULLMARK (build/nullmark, built if missing).
#
# Only scratch volumes made here are ever filled, each checked to be mounted
# at its folder before every run; a trap unmounts them and detaches the loop
# device on every way out.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

ROUNDS=${ROUNDS:-5}
TMPFS_MIB=${TMPFS_MIB:-4096}
EXT4_MIB=${EXT4_MIB:-4096}
IMAGE_DIR=${IMAGE_DIR:-/var/tmp}
NULLMARK=${NULLMARK:-build/nullmark}
CONTENDERS=(limit nullmark dd sfill)
# The wipe waits this long before its last free-space line.
RESTORE_PAUSE_S=1

say() { printf '%s\n' "$*"; }
die() { printf 'bench: %s\n' "$*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || die "needs root: it mounts a tmpfs and a loop-mounted ext4 image to fill (run it with sudo)"

# --- tools -------------------------------------------------------------------
need=()
command -v g++ >/dev/null || need+=(g++)
command -v cmake >/dev/null || need+=(cmake make)
command -v mkfs.ext4 >/dev/null || need+=(e2fsprogs)
command -v sfill >/dev/null || need+=(secure-delete)
command -v losetup >/dev/null || need+=(mount)
if [ ${#need[@]} -gt 0 ]; then
  say "installing: ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >/dev/null
  apt-get install -y -q --no-install-recommends "${need[@]}" >/dev/null
fi

work=$(mktemp -d /tmp/nullmark-bench.XXXXXX)
mounts=()
loops=()

cleanup() {
  local m l i
  for m in "${mounts[@]}"; do
    for i in 1 2 3 4 5; do
      mountpoint -q "$m" || break
      umount "$m" 2>/dev/null && break
      sleep 1
    done
    mountpoint -q "$m" && umount -l "$m"
    rmdir "$m" 2>/dev/null || true
  done
  for l in "${loops[@]}"; do losetup -d "$l" 2>/dev/null || true; done
  rm -rf "$work"
  [ -n "${image:-}" ] && rm -f "$image"
  return 0
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

g++ -O2 -o "$work/fill_limit" bench/fill_limit.cpp
g++ -O2 -o "$work/measure" bench/measure.cpp
if [ ! -x "$NULLMARK" ]; then
  [ "$NULLMARK" = build/nullmark ] || die "$NULLMARK: no such program"
  say "building build/nullmark"
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build -j "$(nproc)" --target nullmark >/dev/null
fi
NULLMARK=$(realpath "$NULLMARK")

# --- volumes -----------------------------------------------------------------
mib_available() { df -B1M --output=avail "$1" | tail -n 1 | tr -d ' '; }

make_tmpfs() {
  local size=$1 mnt
  mnt=$(mktemp -d "$work/tmpfs.XXXXXX")
  mount -t tmpfs -o "size=${size}m,mode=0755" nullmark-bench "$mnt"
  mounts+=("$mnt")
  mountpoint -q "$mnt" || die "tmpfs not mounted at $mnt"
  tmpfs_mnt=$mnt
}

make_ext4() {
  local size=$1 mnt loop
  image=$(mktemp "$IMAGE_DIR/nullmark-bench.XXXXXX.img")
  # Allocated in full, so that writes to the image never wait for the host
  # file system to find room, and no round finds the image grown by the last.
  fallocate -l "${size}M" "$image" 2>/dev/null || truncate -s "${size}M" "$image"
  # No reserved blocks: root and others then see the same free space. Tables
  # initialised now, not by a kernel thread during the runs.
  mkfs.ext4 -q -F -m 0 -E nodiscard,lazy_itable_init=0,lazy_journal_init=0 "$image"
  # Direct I/O keeps the image's blocks out of the host's page cache, so the
  # volume's own cache is the only one, as on a real disk.
  loop=$(losetup --direct-io=on -f --show "$image" 2>/dev/null || losetup -f --show "$image")
  loops+=("$loop")
  mnt=$(mktemp -d "$work/ext4.XXXXXX")
  mount -t ext4 "$loop" "$mnt"
  mounts+=("$mnt")
  mountpoint -q "$mnt" || die "ext4 image not mounted at $mnt"
  [ "$(findmnt -n -o SOURCE --mountpoint "$mnt")" = "$loop" ] || die "$mnt is not on $loop"
  ext4_mnt=$mnt
}

# %.0f, since some awks print %d no higher than 2^31 - 1.
free_bytes() { stat -f -c '%a %S' "$1" | awk '{ printf "%.0f\n", $1 * $2 }'; }

# --- one run -----------------------------------------------------------------
samples=$work/samples

# run VOLUME MOUNT CONTENDER ROUND
run() {
  local volume=$1 mnt=$2 who=$3 round=$4 out before after line status
  mountpoint -q "$mnt" || die "$mnt is no longer a mount point"
  # The last run's writes reach the disk before this one starts, untimed.
  sync -f "$mnt"
  before=$(free_bytes "$mnt")
  out=$work/out.$volume.$who.$round
  local -a measure=("$work/measure" -o "$out.report")
  case $who in
    limit) "${measure[@]}" -- "$work/fill_limit" "$mnt/limit.fill" ;;
    nullmark) "${measure[@]}" -C "$mnt" -- "$NULLMARK" C ;;
    dd) "${measure[@]}" -- sh -c 'dd if=/dev/zero of="$1" bs=64M 2>/dev/null; rm -f "$1"' sh "$mnt/dd.fill" ;;
    sfill) "${measure[@]}" -- sfill -f -I -llz "$mnt" ;;
  esac </dev/null >"$out.log" 2>"$out.err"
  line=$(cat "$out.report")
  status=${line##* }
  case $who in
    # sfill ends with 1 when the volume is full, which is how it always ends.
    sfill) [ "$status" -le 1 ] || die "sfill ended with $status: $(cat "$out.err")" ;;
    *) [ "$status" -eq 0 ] || die "$who ended with $status on $volume: $(tail -c 600 "$out.log" | tr -d '\r'; cat "$out.err")" ;;
  esac
  if [ "$who" = nullmark ]; then
    grep -q '^Restoring free space ' "$out.log" || die "nullmark printed no restore line on $volume: $(head -c 600 "$out.log")"
  fi
  after=$(free_bytes "$mnt")
  # Every contender must hand the space back; a leftover would skew the rest.
  if [ -n "$(ls -A "$mnt" | grep -v '^lost+found$')" ]; then
    die "$who left files on $volume: $(ls -A "$mnt" | head -5)"
  fi
  printf '%s %s %s %s\n' "$volume" "$who" "$round" "${line% *}" >>"$samples"
  printf '  %-9s %-9s round %d: %7.2f s wall, %6.2f s cpu, %6.1f MiB peak  (free before %s, after %s)\n' \
    "$volume" "$who" "$round" "$(cut -d' ' -f1 <<<"$line")" \
    "$(awk '{ print $2 + $3 }' <<<"$line")" "$(awk '{ print $4 / 1024 }' <<<"$line")" "$before" "$after"
}

# rounds VOLUME MOUNT: one untimed warm-up, then the rounds, each in a
# different order so that drift over time falls on every contender alike.
rounds() {
  local volume=$1 mnt=$2 r i n=${#CONTENDERS[@]}
  "$work/fill_limit" "$mnt/warm-up" >/dev/null
  for ((r = 1; r <= ROUNDS; r++)); do
    for ((i = 0; i < n; i++)); do
      run "$volume" "$mnt" "${CONTENDERS[$(((r - 1 + i) % n))]}" "$r"
    done
  done
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# ratio VOLUME WHO FIELD [OFFSET]: the median over the rounds of WHO's figure
# divided by the limit's in the same round; FIELD is wall or cpu. OFFSET is
# taken off WHO's wall time first.
ratio() {
  local volume=$1 who=$2 field=$3 offset=${4:-0}
  awk -v vol="$volume" -v who="$who" -v field="$field" -v off="$offset" '
    $1 == vol { v = (field == "wall") ? $4 : $5 + $6; if ($2 == "limit") lim[$3] = v; if ($2 == who) c[$3] = v }
    END { for (r in c) printf "%.6f\n", (c[r] - off) / lim[r] }' "$samples" | median
}
absolute() {
  local volume=$1 who=$2 field=$3
  awk -v vol="$volume" -v who="$who" -v field="$field" '
    $1 == vol && $2 == who { print (field == "wall") ? $4 : (field == "cpu") ? $5 + $6 : $7 / 1024 }' "$samples" | median
}

verdict() { awk -v v="$1" -v t="$2" 'BEGIN { print (v <= t) ? "met" : "MISSED" }'; }

report() {
  local volume=$1 label=$2 who w c rss
  say ""
  say "$label: medians of $ROUNDS rounds, each figure divided by the limit's in the same round"
  printf '  %-28s %9s %9s %12s\n' "" "wall" "cpu" "peak RSS"
  printf '  %-28s %8.2fs %8.2fs %8.1f MiB   (the limit itself, absolute)\n' "limit (bare write loop)" \
    "$(absolute "$volume" limit wall)" "$(absolute "$volume" limit cpu)" "$(absolute "$volume" limit rss)"
  for who in nullmark dd sfill; do
    w=$(ratio "$volume" "$who" wall)
    c=$(ratio "$volume" "$who" cpu)
    rss=$(absolute "$volume" "$who" rss)
    case $who in
      nullmark) name="nullmark C" ;;
      dd) name="dd bs=64M + rm" ;;
      sfill) name="sfill -f -I -llz" ;;
    esac
    printf '  %-28s %8.3fx %8.3fx %8.1f MiB\n' "$name" "$w" "$c" "$rss"
    if [ "$who" = nullmark ]; then
      wp=$(ratio "$volume" nullmark wall "$RESTORE_PAUSE_S")
      printf '  %-28s %8.3fx\n' "nullmark, its 1 s pause off" "$wp"
      nullmark_wall[$volume]=$w
      nullmark_wall_nopause[$volume]=$wp
      nullmark_cpu[$volume]=$c
      nullmark_rss[$volume]=$rss
    fi
  done
}

declare -A nullmark_wall nullmark_wall_nopause nullmark_cpu nullmark_rss
started=$SECONDS

# --- the volumes -------------------------------------------------------------
mem_mib=$(awk '/^MemAvailable:/ { print int($2 / 1024) }' /proc/meminfo)
# The tmpfs lives in memory; leave the machine at least as much again.
if [ "$mem_mib" -lt $((TMPFS_MIB * 2)) ]; then
  TMPFS_MIB=$((mem_mib / 2 / 64 * 64))
  say "note: $mem_mib MiB of memory available, the tmpfs gets $TMPFS_MIB MiB"
fi
disk_mib=$(mib_available "$IMAGE_DIR")
if [ "$disk_mib" -lt $((EXT4_MIB + 2048)) ]; then
  EXT4_MIB=$(((disk_mib - 2048) / 64 * 64))
  say "note: $disk_mib MiB free in $IMAGE_DIR, the ext4 image gets $EXT4_MIB MiB"
fi
[ "$(stat -f -c %T "$IMAGE_DIR")" = tmpfs ] && say "note: $IMAGE_DIR is a tmpfs, so the ext4 image lives in memory, not on a disk"

say "nullmark benchmark: $(nproc) cores, $ROUNDS rounds, program $NULLMARK"
say "contenders: limit (bench/fill_limit.cpp), nullmark C, dd if=/dev/zero bs=64M + rm, sfill -f -I -llz"

tmpfs_label="tmpfs ${TMPFS_MIB} MiB"
ext4_label="ext4 ${EXT4_MIB} MiB image on $(findmnt -n -o FSTYPE --target "$IMAGE_DIR") ($IMAGE_DIR), loop device"
: >"$samples"

if [ "$TMPFS_MIB" -ge 256 ]; then
  make_tmpfs "$TMPFS_MIB"
  say ""
  say "$tmpfs_label at $tmpfs_mnt"
  rounds tmpfs "$tmpfs_mnt"
else
  say "skipping the tmpfs: too little memory"
fi
if [ "$EXT4_MIB" -ge 256 ]; then
  make_ext4 "$EXT4_MIB"
  say ""
  say "$ext4_label at $ext4_mnt"
  rounds ext4 "$ext4_mnt"
else
  say "skipping ext4: too little disk space in $IMAGE_DIR"
fi

grep -q '^tmpfs ' "$samples" && report tmpfs "$tmpfs_label"
grep -q '^ext4 ' "$samples" && report ext4 "$ext4_label"

say ""
say "targets for nullmark: wall <= 1.05x, cpu <= 1.1x the limit's, peak RSS < 64 MiB"
for volume in tmpfs ext4; do
  [ -n "${nullmark_wall[$volume]:-}" ] || continue
  printf '  %-6s wall %s (%s with the 1 s pause off), cpu %s, RSS %s\n' "$volume" \
    "$(verdict "${nullmark_wall[$volume]}" 1.05)" "$(verdict "${nullmark_wall_nopause[$volume]}" 1.05)" \
    "$(verdict "${nullmark_cpu[$volume]}" 1.1)" "$(verdict "${nullmark_rss[$volume]}" 63.999)"
done
say "whole benchmark: $((SECONDS - started)) s"
