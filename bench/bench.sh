#!/usr/bin/env bash
# Measures the wipe side by side with other ways of filling a volume with
# zeros, on a tmpfs and on loop-mounted ext4, XFS and btrfs images of each
# size asked for, and prints every figure as a ratio to the limit (a bare loop
# that writes one reused block it filled with zeros until the volume is full,
# flushes its file and deletes it), the wipe's as ratios to sfill's, to each
# dd's, to the faster peer's and to the device's own, with the rounds in which
# it was lower, and each target with the rounds in which it was met.
#
#   sudo bash bench/bench.sh            the full run (the README's figures)
#   sudo QUICK=1 bash bench/bench.sh    3 rounds, 2 GiB volumes only
#
# Every contender is timed until its zeros are on the disk, so that none wins
# by leaving data in memory:
#   limit      bench/fill_limit.cpp: 53,687,091-byte writes from one heap
#              block it filled with zeros, fsync before the close, syncfs
#              after the unlink (the flushes the wipe makes)
#   unwritten  the same loop writing from the kind of block the wipe writes
#              from (a read-only anonymous mapping, never written): how near
#              the wipe comes to a loop with its own saving
#   nullmark   cd MOUNT && nullmark . (flushes as it does)
#   wine       the Windows build, nullmark.exe D under Wine, D: being the
#              volume (flushes as it does; only where Wine and the build are)
#   dd         dd if=/dev/zero of=MOUNT/dd.fill bs=64M conv=fsync, then rm
#              (dd flushes after the write that found the volume full)
#   dd1m       the same with bs=1M, what a user types
#   sfill      sfill -f -I -llz MOUNT (secure-delete: one pass of zeros, free
#              space only; fsync of its file, then sync() of every file
#              system, then truncate and unlink)
# and, on ext4 only, to show what the flushes cost:
#   unflushed  the limit without fsync and syncfs
# and, on the images, what the device itself takes for the same bytes:
#   device     fio: writes of 1 MiB of zeros, 32 in flight, direct I/O, then a
#              flush, to a second loop device of the same kind (direct I/O,
#              discard off) over an image of its own beside the volume's, as
#              many bytes as the volume had free before the round: no file
#              system, no page cache, the device kept busy
# Each runs in a session of its own with no terminal, alternating, in a
# shuffled order, ROUNDS times on each volume. Each image is on a loop device
# made here for it and removed afterwards, which takes no discard, so that no
# run's trim leaves holes in the image for the later runs to fill; no loop
# device of the machine's is touched.
#
# Settings from the environment: ROUNDS (9; 3 with QUICK=1), the sizes of
# each kind of volume in MiB, a list each ("" or 0 leaving it out): TMPFS_MIB
# (2048), EXT4_MIB ("2048 8192"), XFS_MIB ("2048 8192"), BTRFS_MIB (2048);
# QUICK=1 keeps only the first size of each list and 3 rounds;
# IMAGE_DIR (/var/tmp, where the images are kept; it should be on a disk),
# NULLMARK (build/nullmark, built if missing), NULLMARK_EXE
# (build-win/nullmark.exe; the Wine row is left out where it or Wine is
# missing).
#
# Only scratch volumes made here are ever filled, each checked to be mounted
# at its folder before every run; a trap unmounts them and detaches the loop
# devices on every way out. The Wine prefix lives on a tmpfs of its own, its
# drive Z: (the machine's root) removed, its C: on that tmpfs.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=../tests/e2e/own_loop.sh
source tests/e2e/own_loop.sh

QUICK=${QUICK:-0}
if [ "$QUICK" = 1 ]; then ROUNDS=${ROUNDS:-3}; else ROUNDS=${ROUNDS:-9}; fi
TMPFS_MIB=${TMPFS_MIB-2048}
EXT4_MIB=${EXT4_MIB-2048 8192}
XFS_MIB=${XFS_MIB-2048 8192}
BTRFS_MIB=${BTRFS_MIB-2048}
IMAGE_DIR=${IMAGE_DIR:-/var/tmp}
NULLMARK=${NULLMARK:-build/nullmark}
NULLMARK_EXE=${NULLMARK_EXE:-build-win/nullmark.exe}
CONTENDERS_tmpfs=(limit unwritten nullmark wine dd dd1m sfill)
CONTENDERS_ext4=(limit unwritten unflushed nullmark wine dd dd1m sfill device)
CONTENDERS_xfs=(limit unwritten nullmark wine dd dd1m sfill device)
CONTENDERS_btrfs=(limit unwritten nullmark wine dd dd1m sfill device)
# A Wine prefix of today's Wine takes about 600 MiB.
WINE_TMPFS_MIB=1024
# Loop devices of our own are numbered from here up (losetup --find hands
# these out only when every lower one is taken).
OWN_LOOP_FIRST=300

say() { printf '%s\n' "$*"; }
die() { printf 'bench: %s\n' "$*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || die "needs root: it mounts a tmpfs and loop-mounted images to fill (run it with sudo)"

# --- tools -------------------------------------------------------------------
need=()
command -v g++ >/dev/null || need+=(g++)
command -v cmake >/dev/null || need+=(cmake make)
command -v mkfs.ext4 >/dev/null || need+=(e2fsprogs)
command -v mkfs.xfs >/dev/null || need+=(xfsprogs)
command -v mkfs.btrfs >/dev/null || need+=(btrfs-progs)
command -v python3 >/dev/null || need+=(python3)
command -v sfill >/dev/null || need+=(secure-delete)
command -v losetup >/dev/null || need+=(mount)
command -v openssl >/dev/null || need+=(openssl)
command -v fio >/dev/null || need+=(fio)
if [ ${#need[@]} -gt 0 ]; then
  say "installing: ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >/dev/null
  apt-get install -y -q --no-install-recommends "${need[@]}" >/dev/null
fi

work=$(mktemp -d /tmp/nullmark-bench.XXXXXX)
mounts=()
loops=()
images=()

# own_loop: a new loop device of our own, its discard turned off; sets
# own_loop_n to its number. Linux keeps a discard turned off with the device after the detach,
# and gives no way back, so it is never done to a device another program may
# use next: this one is made here, and removed by remove_own_loop.
own_loop() {
  own_loop_n=$(own_loop_add "$OWN_LOOP_FIRST" off) || return 1
  loops+=("$own_loop_n")
}

# remove_own_loop NUMBER: detaches a device own_loop made and removes it (a
# detach takes a moment to finish).
remove_own_loop() {
  losetup -d "/dev/loop$1" 2>/dev/null || true
  own_loop_remove "$1" || say "bench: could not remove loop$1"
}

cleanup() {
  local m l i
  # The Wine server started here holds the prefix's tmpfs.
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
  fi
  for m in "${mounts[@]}"; do
    for i in 1 2 3 4 5; do
      mountpoint -q "$m" || break
      umount "$m" 2>/dev/null && break
      sleep 1
    done
    mountpoint -q "$m" && umount -l "$m"
    rmdir "$m" 2>/dev/null || true
  done
  for l in "${loops[@]}"; do remove_own_loop "$l"; done
  rm -rf "$work"
  for i in "${images[@]}"; do rm -f "$i"; done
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
wine_note=
if ! command -v wine >/dev/null || ! command -v wineserver >/dev/null; then
  wine_note="Wine is not installed"
elif [ ! -f "$NULLMARK_EXE" ] && [ "$NULLMARK_EXE" = build-win/nullmark.exe ] && command -v i686-w64-mingw32-g++ >/dev/null; then
  say "building build-win/nullmark.exe"
  cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build-win -j "$(nproc)" --target nullmark >/dev/null
fi
[ -z "$wine_note" ] && [ ! -f "$NULLMARK_EXE" ] && wine_note="$NULLMARK_EXE is missing"
if [ -n "$wine_note" ]; then
  CONTENDERS_tmpfs=("${CONTENDERS_tmpfs[@]/wine/}")
  CONTENDERS_ext4=("${CONTENDERS_ext4[@]/wine/}")
  CONTENDERS_xfs=("${CONTENDERS_xfs[@]/wine/}")
  CONTENDERS_btrfs=("${CONTENDERS_btrfs[@]/wine/}")
fi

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

# new_image KIND SIZE: a file of SIZE MiB in IMAGE_DIR, removed on every way
# out; sets image.
new_image() {
  image=$(mktemp "$IMAGE_DIR/nullmark-bench.$1.XXXXXX.img")
  images+=("$image")
  # Allocated in full, so that writes to the image never wait for the host
  # file system to find room, and no round finds the image grown by the last.
  fallocate -l "${2}M" "$image" 2>/dev/null || truncate -s "${2}M" "$image"
}

# attach_image NUMBER: the image on /dev/loopNUMBER. Direct I/O keeps the
# image's blocks out of the host's page cache, so the volume's own cache is
# the only one, as on a real disk.
attach_image() {
  losetup --direct-io=on "/dev/loop$1" "$image" 2>/dev/null || losetup "/dev/loop$1" "$image" ||
    die "could not attach $image to /dev/loop$1"
}

# make_device SIZE: a loop device of our own of SIZE MiB like the volume's,
# with no file system, for the device's own time for the volume's bytes; sets
# device_n.
make_device() {
  new_image device "$1"
  own_loop || die "could not make a loop device with its discard off"
  device_n=$own_loop_n
  device_image=$image
  attach_image "$device_n"
}

# make_image FS SIZE: an image of SIZE MiB made with FS, on a loop device of
# our own, mounted; sets image_mnt.
make_image() {
  local fs=$1 size=$2 mnt n
  new_image "$fs" "$size"
  case $fs in
    # No reserved blocks: root and others then see the same free space. Tables
    # initialised now, not by a kernel thread during the runs.
    ext4) mkfs.ext4 -q -F -m 0 -E nodiscard,lazy_itable_init=0,lazy_journal_init=0 "$image" ;;
    xfs) mkfs.xfs -q -f -K "$image" ;;
    btrfs) mkfs.btrfs -q -f -K "$image" >/dev/null ;;
  esac
  # No discard: a trim of the free space (the wipe makes one as root) would
  # punch holes in the image, and every later run would wait for the host to
  # find room again. What a trim costs depends on the device, not on the wipe.
  own_loop || die "could not make a loop device with its discard off"
  n=$own_loop_n
  attach_image "$n"
  mnt=$(mktemp -d "$work/$fs.XXXXXX")
  mount -t "$fs" "/dev/loop$n" "$mnt"
  mounts+=("$mnt")
  mountpoint -q "$mnt" || die "$fs image not mounted at $mnt"
  [ "$(findmnt -n -o SOURCE --mountpoint "$mnt")" = "/dev/loop$n" ] || die "$mnt is not on /dev/loop$n"
  image_mnt=$mnt
}

# A prefix of our own on a tmpfs of its own, without the Z: drive that would
# reach the machine's root, the program copied onto its C:, and a Wine server
# that stays up between the runs, so no run pays for starting Wine's own
# services.
make_wine() {
  local mnt
  mnt=$(mktemp -d "$work/wine.XXXXXX")
  mount -t tmpfs -o "size=${WINE_TMPFS_MIB}m,mode=0755" nullmark-bench-wine "$mnt"
  mounts+=("$mnt")
  mountpoint -q "$mnt" || die "tmpfs not mounted at $mnt"
  export WINEPREFIX=$mnt/prefix WINEDEBUG=-all
  wineboot -i >/dev/null 2>&1 </dev/null || die "Wine could not make its prefix"
  wineserver -w
  rm -f "$WINEPREFIX/dosdevices/z:"
  cp "$NULLMARK_EXE" "$WINEPREFIX/drive_c/nullmark.exe"
  wineserver -p
  (cd "$WINEPREFIX/drive_c" && wine 'C:\nullmark.exe') </dev/null >/dev/null 2>&1 || true
}

# Drive D: of the prefix is the volume MOUNT.
wine_drive() {
  local link=$WINEPREFIX/dosdevices/d:
  rm -f "$link"
  ln -s "$1" "$link"
  [ "$(readlink "$link")" = "$1" ] || die "drive D: is not mapped to $1"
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
    unflushed) "${measure[@]}" -- "$work/fill_limit" -n "$mnt/limit.fill" ;;
    unwritten) "${measure[@]}" -- "$work/fill_limit" -u "$mnt/limit.fill" ;;
    nullmark) "${measure[@]}" -C "$mnt" -- "$NULLMARK" . ;;
    wine)
      wine_drive "$mnt"
      "${measure[@]}" -C "$WINEPREFIX/drive_c" -- wine 'C:\nullmark.exe' D ;;
    dd) "${measure[@]}" -- sh -c 'dd if=/dev/zero of="$1" bs=64M conv=fsync 2>/dev/null; rm -f "$1"' sh "$mnt/dd.fill" ;;
    dd1m) "${measure[@]}" -- sh -c 'dd if=/dev/zero of="$1" bs=1M conv=fsync 2>/dev/null; rm -f "$1"' sh "$mnt/dd.fill" ;;
    device)
      [ "$(losetup -n -O BACK-FILE "/dev/loop$device_n")" = "$device_image" ] || die "/dev/loop$device_n is not on $device_image"
      "${measure[@]}" -- fio --name=device --filename="/dev/loop$device_n" --rw=write --bs=1M --iodepth=32 \
        --ioengine=libaio --direct=1 --zero_buffers --end_fsync=1 --size="$before" --output=/dev/null ;;
    sfill) "${measure[@]}" -- sfill -f -I -llz "$mnt" ;;
  esac </dev/null >"$out.log" 2>"$out.err"
  line=$(cat "$out.report")
  status=${line##* }
  case $who in
    # sfill ends with 1 when the volume is full, which is how it always ends.
    sfill) [ "$status" -le 1 ] || die "sfill ended with $status: $(cat "$out.err")" ;;
    *) [ "$status" -eq 0 ] || die "$who ended with $status on $volume: $(tail -c 600 "$out.log" | tr -d '\r'; cat "$out.err")" ;;
  esac
  case $who in
    nullmark | wine)
      grep -q '^Restoring free space ' "$out.log" || die "$who printed no restore line on $volume: $(head -c 600 "$out.log")" ;;
  esac
  after=$(free_bytes "$mnt")
  # Every contender must hand the space back; a leftover would skew the rest.
  left=$(find "$mnt" -mindepth 1 -maxdepth 1 ! -name lost+found -printf '%f ')
  [ -z "$left" ] || die "$who left files on $volume: $left"
  printf '%s %s %s %s\n' "$volume" "$who" "$round" "${line% *}" >>"$samples"
  printf '  %-10s %-9s round %d: %7.2f s wall, %6.2f s cpu, %6.1f MiB peak  (free before %s, after %s)\n' \
    "$volume" "$who" "$round" "$(cut -d' ' -f1 <<<"$line")" \
    "$(awk '{ print $2 + $3 }' <<<"$line")" "$(awk '{ print $4 / 1024 }' <<<"$line")" "$before" "$after"
}

# seeded_bytes SEED: an endless stream of bytes that looks random and is the
# same for the same SEED.
seeded_bytes() { openssl enc -aes-256-ctr -pass pass:"$1" -nosalt -pbkdf2 </dev/zero 2>/dev/null; }

# rounds VOLUME MOUNT CONTENDER...: one untimed warm-up, then the rounds, each
# in an order of its own, shuffled the same way on every run of the script: a
# run can leave work behind for the system (the last of a deletion, pages to
# free), and a fixed rotation would hand it to the same next contender in
# every round.
rounds() {
  local volume=$1 mnt=$2 r i
  shift 2
  local -a who=()
  for i in "$@"; do [ -n "$i" ] && who+=("$i"); done
  "$work/fill_limit" "$mnt/warm-up" >/dev/null
  # The device's image, allocated but never written, is written once before
  # its rounds, as the volume's is by the warm-up.
  case " ${who[*]} " in
    *" device "*) dd if=/dev/zero of="/dev/loop$device_n" bs=16M oflag=direct conv=notrunc,fsync status=none 2>/dev/null || true ;;
  esac
  for ((r = 1; r <= ROUNDS; r++)); do
    for i in $(shuf -e --random-source=<(seeded_bytes "$volume $r") "${who[@]}"); do
      run "$volume" "$mnt" "$i" "$r"
    done
  done
}

# report VOLUME LABEL WALL_CAP STRICT: the table of one volume, and a line
# "VERDICT ..." with the figures the targets are judged by (see the end): the
# wipe's wall time over the faster peer's (sfill, dd bs=64M, dd bs=1M) is to
# be at most WALL_CAP, or below it where STRICT is 1.
#
# Each ratio is a contender's figure over the limit's (or a peer's) in the
# same round; the table gives the median of the rounds' ratios and, in
# brackets, the lowest and the highest, which show how much the machine's
# other work moved the figures. Peak RSS is the highest of all rounds.
report() {
  awk -v vol="$1" -v label="$2" -v rounds="$ROUNDS" -v wallcap="$3" -v strict="$4" '
    function sorted(list, v,   n, i, j, t) {
      n = split(list, v, " ")
      for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
      return n
    }
    function median(v, n) { return (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2 }
    function summary(list, unit,   v, n) {
      n = sorted(list, v)
      med = median(v, n)
      if (unit == "s") return sprintf("%6.2fs [%4.2f-%4.2f]", med, v[1], v[n])
      return sprintf("%6.3fx [%5.3f-%5.3f]", med, v[1], v[n])
    }
    $1 == vol {
      seen[$2] = 1
      wall[$2, $3] = $4; cpu[$2, $3] = $5 + $6; rssr[$2, $3] = $7 / 1024
      if ($7 / 1024 > rss[$2]) rss[$2] = $7 / 1024
    }
    # The lowest figure of WHO over the rounds (wall or cpu).
    function lowest(table, who,   r, m, x) {
      for (r = 1; r <= rounds; r++) {
        x = (table == "wall") ? wall[who, r] : cpu[who, r]
        if (r == 1 || x < m) m = x
      }
      return m
    }
    # The median of WHO over the rounds, in seconds.
    function seconds(table, who,   r, l, v, n) {
      l = ""
      for (r = 1; r <= rounds; r++) l = l " " ((table == "wall") ? wall[who, r] : cpu[who, r])
      n = sorted(l, v)
      return median(v, n)
    }
    # Wall and CPU time of WHO as ratios to the limit. The last column sets
    # the fastest round of each against the fastest of the limit: other work
    # on the machine only ever adds time, so the fastest rounds are the ones
    # it disturbed least.
    function row(name, who,   r, wl, cl, w, c, bw, bc) {
      if (!(who in seen)) return
      wl = ""; cl = ""
      for (r = 1; r <= rounds; r++) {
        wl = wl " " wall[who, r] / wall["limit", r]
        cl = cl " " cpu[who, r] / cpu["limit", r]
      }
      w = summary(wl); w_med[who] = med
      c = summary(cl); c_med[who] = med
      bw = lowest("wall", who) / lowest("wall", "limit")
      bc = lowest("cpu", who) / lowest("cpu", "limit")
      printf "  %-38s %s  %s  %6.1f MiB %6.3fx %6.3fx\n", name, w, c, rss[who], bw, bc
    }
    # WHO over the contender REF instead of the limit, with the number of
    # rounds in which WHO took less; sets wall_ratio and cpu_ratio to the
    # medians.
    function against(name, who, ref,   r, wl, cl, wn, cn, w) {
      if (!(who in seen) || !(ref in seen)) return
      wl = ""; cl = ""; wn = 0; cn = 0
      for (r = 1; r <= rounds; r++) {
        wl = wl " " wall[who, r] / wall[ref, r]
        cl = cl " " cpu[who, r] / cpu[ref, r]
        if (wall[who, r] < wall[ref, r]) wn++
        if (cpu[who, r] < cpu[ref, r]) cn++
      }
      w = summary(wl); wall_ratio = med
      printf "  %-38s %s  %2d of %-2d  %s  %2d of %-2d\n", name, w, wn, rounds, summary(cl), cn, rounds
      cpu_ratio = med
    }
    function limits(field,   r, l) {
      l = ""
      for (r = 1; r <= rounds; r++) l = l " " ((field == "wall") ? wall["limit", r] : cpu["limit", r])
      return summary(l, "s")
    }
    # In each round the faster of the peers that ran, and the leaner of them,
    # as the contenders "fastest" and "leanest".
    function best_peers(   r, p, n, who) {
      n = split("sfill dd dd1m", who, " ")
      for (r = 1; r <= rounds; r++) {
        for (p = 1; p <= n; p++) {
          if (!(who[p] in seen)) continue
          if (!(("fastest", r) in wall) || wall[who[p], r] < wall["fastest", r]) wall["fastest", r] = wall[who[p], r]
          if (!(("leanest", r) in cpu) || cpu[who[p], r] < cpu["leanest", r]) cpu["leanest", r] = cpu[who[p], r]
        }
      }
      seen["fastest"] = 1
    }
    END {
      best_peers()
      printf "\n%s, %d rounds: medians of the ratios to the limit in each round [lowest-highest]\n", label, rounds
      printf "  %-38s %-21s  %-21s  %-10s %s\n", "", "wall time", "CPU time (user+sys)", "peak RSS", "fastest: wall, CPU"
      printf "  %-38s %-21s  %-21s  %6.1f MiB %6.2fs  %6.2fs\n", "limit, in seconds", limits("wall"), limits("cpu"), rss["limit"], lowest("wall", "limit"), lowest("cpu", "limit")
      row("limit, without its flushes", "unflushed")
      row("limit, from an unwritten block", "unwritten")
      row("nullmark .", "nullmark")
      row("nullmark.exe D under Wine", "wine")
      row("dd bs=64M conv=fsync + rm", "dd")
      row("dd bs=1M conv=fsync + rm", "dd1m")
      row("sfill -f -I -llz", "sfill")
      row("the device, same bytes, direct", "device")
      printf "  nullmark . over another contender in each round, and in how many rounds it took less:\n"
      printf "  %-38s %-21s  %-8s  %-21s  %s\n", "", "wall time", "lower", "CPU time (user+sys)", "lower"
      against("over sfill -f -I -llz", "nullmark", "sfill")
      against("over dd bs=64M conv=fsync + rm", "nullmark", "dd")
      against("over dd bs=1M conv=fsync + rm", "nullmark", "dd1m")
      against("over the unwritten loop", "nullmark", "unwritten")
      device_ratio = "-"
      if ("device" in seen) { against("over the device (wall only)", "nullmark", "device"); device_ratio = sprintf("%.3fx", wall_ratio) }
      # The targets, round by round: wall over the faster peer, CPU over the
      # leaner one, peak memory.
      wl = ""; cl = ""; wm = 0; cm = 0; rm = 0; fl = ""; ll = ""
      for (r = 1; r <= rounds; r++) {
        w = wall["nullmark", r] / wall["fastest", r]
        c = cpu["nullmark", r] / cpu["leanest", r]
        wl = wl " " w; cl = cl " " c; fl = fl " " wall["fastest", r]; ll = ll " " cpu["leanest", r]
        if (strict ? w < wallcap : w <= wallcap) wm++
        if (c <= 1) cm++
        if (rssr["nullmark", r] < 4) rm++
      }
      n = sorted(wl, v); wmed = median(v, n)
      n = sorted(cl, v); cmed = median(v, n)
      n = sorted(fl, v); fmed = median(v, n)
      n = sorted(ll, v); lmed = median(v, n)
      printf "  medians in seconds, wall / CPU: nullmark . %.2f / %.2f, sfill %.2f / %.2f, dd bs=64M %.2f / %.2f, dd bs=1M %.2f / %.2f, the faster peer %.2f, the leaner %.2f\n", \
        seconds("wall", "nullmark"), seconds("cpu", "nullmark"), seconds("wall", "sfill"), seconds("cpu", "sfill"), \
        seconds("wall", "dd"), seconds("cpu", "dd"), seconds("wall", "dd1m"), seconds("cpu", "dd1m"), fmed, lmed
      printf "VERDICT %s %d %s %d %s %d %s %s %s\n", wmed, wm, cmed, cm, rss["nullmark"], rm, w_med["nullmark"], c_med["nullmark"], device_ratio
    }' "$samples"
}

started=$SECONDS

# --- the volumes -------------------------------------------------------------
# Each volume is KIND-SIZE, SIZE in MiB; a quick run keeps the first size of
# each kind.
VOLUMES=()
declare -A sizes_of=([tmpfs]=$TMPFS_MIB [ext4]=$EXT4_MIB [xfs]=$XFS_MIB [btrfs]=$BTRFS_MIB)
declare -A label_of=()
for kind in tmpfs ext4 xfs btrfs; do
  read -r -a sizes <<<"${sizes_of[$kind]}"
  [ "$QUICK" = 1 ] && sizes=("${sizes[@]:0:1}")
  for size in "${sizes[@]}"; do
    [ "$size" -gt 0 ] && VOLUMES+=("$kind-$size")
  done
done
mem_mib=$(awk '/^MemAvailable:/ { print int($2 / 1024) }' /proc/meminfo)
# The images of a volume (its own and the device's) are made when its rounds
# begin and removed when they end.
disk_mib=$(mib_available "$IMAGE_DIR")
[ "$(stat -f -c %T "$IMAGE_DIR")" = tmpfs ] && say "note: $IMAGE_DIR is a tmpfs, so the images live in memory, not on a disk"

say "nullmark benchmark: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start, $ROUNDS rounds"
say "programs: $NULLMARK${wine_note:+ (no Wine row: $wine_note)}${wine_note:-, $(realpath "$NULLMARK_EXE") under $(wine --version)}"
say "contenders: limit (bench/fill_limit.cpp), the same from an unwritten block, nullmark ., dd if=/dev/zero bs=64M conv=fsync + rm, the same with bs=1M, sfill -f -I -llz, and on images the device (fio, direct writes of the same bytes to a loop device like the volume's)"

: >"$samples"

[ -z "$wine_note" ] && make_wine
# What each build holds before it writes anything: its peak memory while it
# prints its help text.
"$work/measure" -o "$work/help.linux" -- "$NULLMARK" --help </dev/null >/dev/null 2>&1
help_rss="the help text alone: nullmark $(awk '{ printf "%.1f", $4 / 1024 }' "$work/help.linux") MiB"
if [ -z "$wine_note" ]; then
  (cd "$WINEPREFIX/drive_c" && "$work/measure" -o "$work/help.wine" -- wine 'C:\nullmark.exe') </dev/null >/dev/null 2>&1
  help_rss="$help_rss, nullmark.exe under Wine $(awk '{ printf "%.1f", $4 / 1024 }' "$work/help.wine") MiB"
fi
say "peak RSS of $help_rss"

# unmount_last KIND: unmounts the last volume mounted, detaches and removes
# its loop devices and deletes its images, so that only one volume at a time
# takes room on the disk.
unmount_last() {
  local m=${mounts[-1]} l i
  umount "$m" || die "could not unmount $m"
  rmdir "$m"
  unset 'mounts[-1]'
  [ "$1" = tmpfs ] && return 0
  for l in "${loops[@]}"; do remove_own_loop "$l"; done
  loops=()
  for i in "${images[@]}"; do rm -f "$i"; done
  images=()
}

for volume in "${VOLUMES[@]}"; do
  kind=${volume%-*}
  size=${volume##*-}
  if [ "$kind" = tmpfs ] && [ "$mem_mib" -lt $((size * 2)) ]; then
    # The tmpfs lives in memory; the machine keeps at least as much again.
    say ""
    say "skipping $volume: $mem_mib MiB of memory available, less than twice its size"
    continue
  fi
  if [ "$kind" != tmpfs ] && [ "$disk_mib" -lt $((size * 2 + 2048)) ]; then
    say ""
    say "skipping $volume: $disk_mib MiB free in $IMAGE_DIR, less than its two images and 2 GiB"
    continue
  fi
  contenders="CONTENDERS_${kind}[@]"
  if [ "$kind" = tmpfs ]; then
    make_tmpfs "$size"
    mnt=$tmpfs_mnt
    label_of[$volume]="tmpfs $size MiB"
  else
    make_image "$kind" "$size"
    mnt=$image_mnt
    make_device "$size"
    label_of[$volume]="$kind $size MiB image on $(findmnt -n -o FSTYPE --target "$IMAGE_DIR") ($IMAGE_DIR), loop device of its own, discard off"
  fi
  say ""
  say "${label_of[$volume]} at $mnt"
  rounds "$volume" "$mnt" "${!contenders}"
  unmount_last "$kind"
done

# The targets for nullmark .: its wall time at most WALL_CAP of the faster
# peer's (below it where the second figure is 1), and on ext4 and XFS its CPU
# time at most the leaner peer's; everywhere a peak RSS under 4 MiB.
declare -A wall_cap_of=([tmpfs]="1 1" [ext4]="0.9 0" [xfs]="0.9 0" [btrfs]="1 1")
declare -A cpu_judged=([ext4]=1 [xfs]=1)
verdicts=()
for volume in "${VOLUMES[@]}"; do
  grep -q "^$volume " "$samples" || continue
  read -r cap strict <<<"${wall_cap_of[${volume%-*}]}"
  report "$volume" "${label_of[$volume]}" "$cap" "$strict" >"$work/report"
  grep -v '^VERDICT ' "$work/report"
  verdicts+=("$volume $(sed -n 's/^VERDICT //p' "$work/report")")
done

# met FLAG: "met" or "MISSED".
met() { if [ "$1" = 1 ]; then printf met; else printf MISSED; fi; }
say ""
say "targets for nullmark ., medians of the rounds' ratios, the faster peer being the faster of sfill, dd bs=64M and dd bs=1M in each round, the leaner the one with less CPU time:"
for line in "${verdicts[@]}"; do
  read -r volume w wm c cm rss rm lw lc dw <<<"$line"
  read -r cap strict <<<"${wall_cap_of[${volume%-*}]}"
  if [ "$strict" = 1 ]; then
    wall_target="below the faster peer's"
    wall_met=$(awk -v a="$w" 'BEGIN { print (a < 1) ? 1 : 0 }')
  else
    wall_target="at most ${cap}x the faster peer's"
    wall_met=$(awk -v a="$w" -v b="$cap" 'BEGIN { print (a <= b) ? 1 : 0 }')
  fi
  printf '  %-10s wall %.3fx, %s: %s, in %d of %d rounds\n' "$volume" "$w" "$wall_target" "$(met "$wall_met")" "$wm" "$ROUNDS"
  if [ -n "${cpu_judged[${volume%-*}]:-}" ]; then
    printf '  %-10s CPU %.3fx, at most the leaner peer'"'"'s: %s, in %d of %d rounds\n' "$volume" "$c" \
      "$(met "$(awk -v a="$c" 'BEGIN { print (a <= 1) ? 1 : 0 }')")" "$cm" "$ROUNDS"
  else
    printf '  %-10s CPU %.3fx the leaner peer'"'"'s (no target here), lower in %d of %d rounds\n' "$volume" "$c" "$cm" "$ROUNDS"
  fi
  printf '  %-10s peak RSS %.1f MiB, under 4 MiB: %s, in %d of %d rounds\n' "$volume" "$rss" \
    "$(met "$(awk -v a="$rss" 'BEGIN { print (a < 4) ? 1 : 0 }')")" "$rm" "$ROUNDS"
  printf '  %-10s against the limit (medians of the ratios): wall %.3fx, CPU %.3fx; wall against the device: %s\n' \
    "$volume" "$lw" "$lc" "$dw"
done
say "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
say "whole benchmark: $((SECONDS - started)) s"
