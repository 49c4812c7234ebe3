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
# Settings from the environment: ROUNDS (7), TMPFS_MIB (4096), EXT4_MIB (4096),
# IMAGE_DIR (/var/tmp, where the ext4 image is kept; it should be on a disk),
# NULLMARK (build/nullmark, built if missing).
#
# Only scratch volumes made here are ever filled, each checked to be mounted
# at its folder before every run; a trap unmounts them and detaches the loop
# device on every way out.
set -euo pipefail
cd "$(dirname "$0")/.."

ROUNDS=${ROUNDS:-7}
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
  local volume=$1 mnt=$2 who=$3 round=$4 out before after line status left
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
  left=$(find "$mnt" -mindepth 1 -maxdepth 1 ! -name lost+found -printf '%f ')
  [ -z "$left" ] || die "$who left files on $volume: $left"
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

# report VOLUME LABEL: the table of one volume, and a line "VERDICT wall
# wall-without-pause cpu rss" with nullmark's figures last.
#
# Each ratio is WHO's figure over the limit's in the same round; the table
# gives the median of the rounds' ratios and, in brackets, the lowest and the
# highest, which show how much the machine's other work moved the figures.
# Peak RSS is the highest of all rounds.
report() {
  awk -v vol="$1" -v label="$2" -v rounds="$ROUNDS" -v pause="$RESTORE_PAUSE_S" '
    function sorted(list, v,   n, i, j, t) {
      n = split(list, v, " ")
      for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
      return n
    }
    function summary(list,   v, n) {
      n = sorted(list, v)
      med = (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
      return sprintf("%6.3fx [%5.3f-%5.3f]", med, v[1], v[n])
    }
    $1 == vol {
      wall[$2, $3] = $4; cpu[$2, $3] = $5 + $6
      if ($7 / 1024 > rss[$2]) rss[$2] = $7 / 1024
    }
    function row(name, who, off,   r, wl, cl, w, c) {
      wl = ""; cl = ""
      for (r = 1; r <= rounds; r++) {
        wl = wl " " (wall[who, r] - off) / wall["limit", r]
        cl = cl " " cpu[who, r] / cpu["limit", r]
      }
      w = summary(wl); w_med = med
      c = summary(cl); c_med = med
      if (off) printf "  %-29s %s\n", name, w
      else printf "  %-29s %s  %s  %6.1f MiB\n", name, w, c, rss[who]
    }
    function limits(field,   r, l) {
      l = ""
      for (r = 1; r <= rounds; r++) l = l " " ((field == "wall") ? wall["limit", r] : cpu["limit", r])
      sorted(l, v)
      return sprintf("%6.2fs [%4.2f-%4.2f]", (rounds % 2) ? v[(rounds + 1) / 2] : (v[rounds / 2] + v[rounds / 2 + 1]) / 2, v[1], v[rounds])
    }
    END {
      printf "\n%s, %d rounds: medians of the ratios to the limit in each round [lowest-highest]\n", label, rounds
      printf "  %-29s %-21s  %-21s  %s\n", "", "wall time", "CPU time (user+sys)", "peak RSS"
      printf "  %-29s %-21s  %-21s  %6.1f MiB\n", "limit, in seconds", limits("wall"), limits("cpu"), rss["limit"]
      row("nullmark C", "nullmark", 0)
      nw = w_med; nc = c_med
      row("nullmark, its 1 s pause off", "nullmark", pause)
      np = w_med
      row("dd bs=64M + rm", "dd", 0)
      row("sfill -f -I -llz", "sfill", 0)
      printf "VERDICT %s %s %s %s\n", nw, np, nc, rss["nullmark"]
    }' "$samples"
}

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

verdicts=()
for volume in tmpfs ext4; do
  grep -q "^$volume " "$samples" || continue
  label=$tmpfs_label
  [ "$volume" = ext4 ] && label=$ext4_label
  report "$volume" "$label" >"$work/report"
  grep -v '^VERDICT ' "$work/report"
  verdicts+=("$volume $(sed -n 's/^VERDICT //p' "$work/report")")
done

verdict() { awk -v v="$1" -v t="$2" 'BEGIN { print (v <= t) ? "met" : "MISSED" }'; }
say ""
say "targets for nullmark C (medians): wall <= 1.05x and CPU <= 1.1x the limit's, peak RSS < 64 MiB"
for line in "${verdicts[@]}"; do
  read -r volume w p c rss <<<"$line"
  printf '  %-6s wall %s (%s without the 1 s pause), CPU %s, RSS %s\n' "$volume" \
    "$(verdict "$w" 1.05)" "$(verdict "$p" 1.05)" "$(verdict "$c" 1.1)" "$(verdict "$rss" 63.99)"
done
say "whole benchmark: $((SECONDS - started)) s"
