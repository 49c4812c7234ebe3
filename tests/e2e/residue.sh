#!/usr/bin/env bash
# Residue: on each file system the kernel offers, the contents of a deleted
# file are in the raw image before a wipe and gone after it, with both builds;
# the files that were on the volume are unchanged and the file system is sound.
#
# Two kinds of volume. "half" and "full": one marker file of half the volume,
# or of all of it. "kept": the case a user has, a large file kept and two
# small marker files (1 MiB and 12 KiB) written, synced and deleted among it.
#
# On a loop device a trim alone empties every free block, so the wipes that
# measure the fill alone run on a loop device whose discard is turned off
# ("nodiscard", E2E_DISCARD=off): a trim fails there as on a disk without one,
# whoever asks (dropping CAP_SYS_ADMIN would not do: ntfs-3g trims for
# anyone). The "kept" volume is wiped once more by the Linux build on a loop
# device that discards, as plain root ("trim"), where the trim line must appear
# and nothing of the markers may be left wherever the file system trims.
# The Windows build trims nothing: Windows offers a program no trim.
#
# The marker is one random 4096-byte block repeated to fill about half of the
# volume (marker.py): every cluster of the deleted file then holds whole,
# sector-aligned copies of the block's eight sectors, so counting those sectors
# in the image counts exactly what is left of the file, in whole clusters or
# in part. A file this large is never kept inside metadata (NTFS MFT records,
# btrfs inline extents), so whatever the count finds lies in data clusters that
# the file system reports as free, which is what a wipe must reach.
set -uo pipefail
source "$(dirname "$0")/lib.sh"

MARKER=$E2E_HERE/marker.py

residue_mib() { [ "$1" = xfs ] && echo 512 || echo 256; } # XFS refuses less than 300 MiB

# Checks that a file system is still consistent after a run.
residue_fsck() {
  local fs=$1 img=$2 out
  case $fs in
    ext4) out=$(e2fsck -fn "$img" 2>&1) ;;
    xfs) out=$(xfs_repair -n -f "$img" 2>&1) ;;
    btrfs) out=$(btrfs check --readonly "$img" 2>&1) ;;
    ntfs) out=$(ntfsfix -n "$img" 2>&1) ;;
    exfat) out=$(fsck.exfat -n "$img" 2>&1) ;;
  esac || e2e_fail "the $fs file system is damaged after the run: $(echo "$out" | tail -n 5)"
}

residue_count() { # IMAGE [BLOCK] -> sets BLOCKS and SECTORS
  local line
  line=$(python3 "$MARKER" count "${2:-$T/block}" "$1") || e2e_fail "counting the marker failed"
  BLOCKS=${line#blocks=}; BLOCKS=${BLOCKS%% *}
  SECTORS=${line#*sectors=}
}

# What a file system keeps from every writer, in 512-byte sectors: free
# clusters that no new file can be given, so that what was deleted there is
# beyond any wipe by files. Prints 0 where a writer reaches all free space.
#   XFS: its reserve pool and per-group reservations. Measured: a root `dd`
#   fills the volume, and the free blocks XFS still holds on disk are counted.
#   ext4: the clusters it keeps back from every writer, root included
#   (reserved_clusters, read while mounted: EXT4_KEPT); and under Wine also
#   the blocks reserved for root, since Wine reports a volume's free space as
#   statfs's f_bavail, which leaves them out, so a Windows program never
#   learns of them.
residue_withheld() {
  local fs=$1 build=$2 img=$3 mnt=$4
  case $fs/$build in
    xfs/*)
      e2e_mount xfs "$img" "$mnt"
      dd if=/dev/zero of="$mnt/reach" bs=1M status=none 2>/dev/null
      dd if=/dev/zero of="$mnt/reach-tail" bs=4k status=none 2>/dev/null
      e2e_unmount "$mnt"
      local blocks
      blocks=$(xfs_db -r -c 'freesp -s' "$img" | awk '/total free blocks/ {print $4}')
      echo $((blocks * 8))
      ;;
    ext4/windows)
      dumpe2fs -h "$img" 2>/dev/null | awk -F: -v kept="$EXT4_KEPT" '/^Reserved block count/ {r = $2} /^Block size/ {b = $2} END {print r * b / 512 + kept}'
      ;;
    ext4/linux) echo "$EXT4_KEPT" ;;
    *) echo 0 ;;
  esac
}

# The free space by the rules of the build's own query, in bytes, asked of
# the system now: statfs's available blocks; for the Linux build on ext4 (run
# as root) the free blocks less the clusters ext4 keeps even from root; Wine
# gives a Windows program whole 4 KiB units.
residue_free_now() {
  local fs=$1 build=$2 mnt=$3 free avail bsize kept
  read -r free avail bsize < <(stat -f -c '%f %a %S' "$mnt")
  case $fs/$build in
    ext4/linux)
      kept=$(cat "/sys/fs/ext4/${VOL_DEV#/dev/}/reserved_clusters")
      free=$((free - kept))
      [ "$free" -gt "$avail" ] || free=$avail
      echo $((free * bsize))
      ;;
    */windows) echo $((avail * bsize / 4096 * 4096)) ;;
    *) echo $((avail * bsize)) ;;
  esac
}

# residue_run BUILD OUT MOUNTPOINT : one wipe of the volume, which must end
# with exit code 0, its output in order and no work file left; the summary of
# the output goes to OUT.summary.
residue_run() {
  local build=$1 out=$2 mnt=$3
  case $build in
    linux) e2e_run_linux "$out" "$mnt" "$mnt" . ;;
    windows)
      e2e_wine_drive N "$mnt"
      e2e_run_windows "$out" N "$mnt" N
      e2e_wine_undrive N
      ;;
  esac
  cat "$out"
  [ "$RC" -eq 0 ] || e2e_fail "the wipe ended with exit code $RC, not 0"
  [ ! -s "$out.err" ] || e2e_fail "the wipe wrote to standard error: $(head -c 300 "$out.err")"
  local target='C:\'
  [ "$build" = windows ] && target='N:\'
  python3 "$E2E_HERE/output.py" run "$out" "$target" >"$out.summary" || e2e_fail "$(tail -n 1 "$out.summary")"
  cat "$out.summary"
  [ -z "$(e2e_work_files "$mnt")" ] || e2e_fail "work files are left on the volume: $(e2e_work_files "$mnt" | head -n 3)"
}

# residue_count_markers IMAGE : sets LEFT_1M and LEFT_12K, the sectors of
# each small marker in the image.
residue_count_markers() {
  local lines
  lines=$(python3 "$MARKER" count "$T/block-1m" "$T/block-12k" "$1") || e2e_fail "counting the markers failed"
  LEFT_1M=$(sed -n '1s/.*sectors=//p' <<<"$lines")
  LEFT_12K=$(sed -n '2s/.*sectors=//p' <<<"$lines")
}

residue_word() { sed -n "s/.*\<$1=\([^ ]*\).*/\1/p" "$2"; }

# residue_case FS BUILD LAYOUT : LAYOUT "half" is a marker file of about half
# the volume; "full" fills all that root can write with it, so that any free
# space the wipe leaves alone is sure to hold marker data.
residue_case() {
  local fs=$1 build=$2 layout=$3
  e2e_need_fs "$fs"
  e2e_need_tool python3
  if [ "$build" = windows ]; then e2e_need_windows_build; else e2e_need_linux_build; fi
  local mib img=$T/$fs.img mnt=$T/mnt opts=()
  mib=$(residue_mib "$fs")
  # ext4 of 4 KiB blocks, as on any volume of 512 MiB or more. The Windows
  # build under Wine, run as root here as no Windows user is, sees none of
  # the blocks ext4 keeps for root, fills them after its fill with small
  # work files, and on 1 KiB blocks needs four times as many of them.
  [ "$fs" = ext4 ] && opts=(-b 4096)
  e2e_image "$fs" "$img" "$mib" "${opts[@]}"
  e2e_mount "$fs" "$img" "$mnt"
  e2e_seed_files "$mnt"

  local free size
  if [ "$layout" = full ]; then
    size=full
  else
    free=$(df -B1 --output=avail "$mnt" | tail -n 1)
    size=$((mib * 1024 * 1024 / 2))
    [ "$size" -lt $((free * 9 / 10)) ] || size=$((free * 9 / 10))
    size=$((size / 4096 * 4096))
  fi
  python3 "$MARKER" block "$T/block"
  size=$(python3 "$MARKER" write "$T/block" "$mnt/marker" "$size") || e2e_fail "writing the marker file failed"
  sync
  rm "$mnt/marker"
  sync
  e2e_snapshot "$mnt" >"$T/before"
  e2e_unmount "$mnt"
  residue_count "$img"
  local written=$((size / 4096)) found=$BLOCKS
  e2e_info "marker: $written blocks written; after the delete the image holds $BLOCKS whole blocks, $SECTORS sectors"
  [ "$SECTORS" -gt 0 ] || e2e_fail "the deleted marker is not in the image before the wipe: the test would prove nothing"

  E2E_DISCARD=off e2e_mount "$fs" "$img" "$mnt"
  residue_run "$build" "$T/out" "$mnt"
  [ "$(residue_word trimmed "$T/out.summary")" = - ] || e2e_fail "a trim line on a device without discard"
  e2e_snapshot "$mnt" >"$T/after"
  diff "$T/before" "$T/after" >&2 || e2e_fail "files on the volume changed during the run"
  EXT4_KEPT=0
  if [ "$fs" = ext4 ]; then
    EXT4_KEPT=$(($(cat "/sys/fs/ext4/${VOL_DEV#/dev/}/reserved_clusters") * $(stat -f -c %S "$mnt") / 512))
  fi
  e2e_unmount "$mnt"
  residue_fsck "$fs" "$img"
  residue_count "$img"
  e2e_info "after the wipe the image holds $BLOCKS whole marker blocks, $SECTORS marker sectors"
  if [ "$SECTORS" -eq 0 ]; then
    e2e_note "$fs/$build/$layout: $found of $written marker blocks before the wipe, none after it"
    return 0
  fi
  local left=$SECTORS withheld
  withheld=$(residue_withheld "$fs" "$build" "$img" "$mnt")
  e2e_info "the file system withholds $withheld sectors from every writer"
  if [ "$left" -gt "$withheld" ]; then
    local why=''
    if [ "$fs/$build" = ext4/linux ]; then
      # What a Linux build that reads the free space as f_bavail leaves: the
      # blocks ext4 reserves for root, which a run as root can fill.
      local reserve
      reserve=$(dumpe2fs -h "$img" 2>/dev/null | awk -F: '/^Reserved block count/ {r = $2} /^Block size/ {b = $2} END {print r * b / 512}')
      [ "$left" -le $((withheld + reserve)) ] &&
        why=" (about the $((reserve / 2)) KiB ext4 reserves for root, which a run as root can fill)"
    fi
    e2e_fail "$((left / 2)) KiB ($left sectors) of the deleted marker are still in the image after the wipe; $fs withholds only $((withheld / 2)) KiB from every writer$why"
  fi
  e2e_note "$fs/$build/$layout: $((left / 2)) KiB of the marker left after the wipe, within the $((withheld / 2)) KiB that $fs withholds (see residue_withheld)"
}

# residue_kept_case FS BUILD MODE : a large file kept and the two small
# markers deleted among it, then the wipe, on a device without discard
# (MODE nodiscard) or with it (trim). The last line must be the free space
# the system reports after the run.
residue_kept_case() {
  local fs=$1 build=$2 mode=$3
  e2e_need_fs "$fs"
  e2e_need_tool python3
  if [ "$build" = windows ]; then e2e_need_windows_build; else e2e_need_linux_build; fi
  local mib=160 img=$T/$fs.img mnt=$T/mnt opts=()
  [ "$fs" = xfs ] && mib=320  # XFS refuses less than 300 MiB
  # ext4 of 4 KiB blocks, as on any volume of 512 MiB or more. On the 1 KiB
  # blocks mkfs gives a small volume, a trim misses the ends of free stretches
  # that do not fill a 4 KiB discard unit of the loop device.
  [ "$fs" = ext4 ] && opts=(-b 4096)
  e2e_image "$fs" "$img" "$mib" "${opts[@]}"
  e2e_mount "$fs" "$img" "$mnt"
  e2e_seed_files "$mnt"
  # The kept file leaves about 32 MiB free: the markers' clusters lie among
  # the file system's other free ones, not alone in an empty volume.
  local free
  free=$(df -B1 --output=avail "$mnt" | tail -n 1)
  dd if=/dev/zero of="$mnt/kept" bs=1M count=$(((free >> 20) - 32)) conv=fsync status=none ||
    e2e_fail "writing the kept file failed"
  local name size
  for name in 1m 12k; do
    python3 "$MARKER" block "$T/block-$name"
    size=$([ $name = 1m ] && echo 1048576 || echo 12288)
    python3 "$MARKER" write "$T/block-$name" "$mnt/marker-$name" "$size" >/dev/null || e2e_fail "writing the $name marker failed"
  done
  sync
  rm "$mnt/marker-1m" "$mnt/marker-12k"
  sync
  e2e_snapshot "$mnt" >"$T/before"
  e2e_unmount "$mnt"
  residue_count_markers "$img"
  local before_1m=$LEFT_1M before_12k=$LEFT_12K
  [ "$before_1m" -gt 0 ] && [ "$before_12k" -gt 0 ] ||
    e2e_fail "a deleted marker is not in the image before the wipe ($before_1m, $before_12k sectors): the test would prove nothing"
  e2e_info "before the wipe: $before_1m sectors of the 1 MiB marker, $before_12k of the 12 KiB one"

  local discard=off
  [ "$mode" = trim ] && discard=on
  E2E_DISCARD=$discard e2e_mount "$fs" "$img" "$mnt"
  residue_run "$build" "$T/out" "$mnt"
  e2e_snapshot "$mnt" | diff "$T/before" - >&2 || e2e_fail "files on the volume changed during the run"
  # The last line is the free space the system reports once the run is over.
  local final now trimmed
  final=$(residue_word final "$T/out.summary")
  now=$(residue_free_now "$fs" "$build" "$mnt")
  [ "$final" = "$now" ] || e2e_fail "the last line says $final bytes free, the system says $now right after the run"
  trimmed=$(residue_word trimmed "$T/out.summary")
  case $mode in
    trim) [ "$trimmed" != - ] || e2e_fail "no trim line from root on a loop device" ;;
    *) [ "$trimmed" = - ] || e2e_fail "a trim line ($trimmed bytes) on a device without discard" ;;
  esac
  EXT4_KEPT=0
  if [ "$fs" = ext4 ]; then
    EXT4_KEPT=$(($(cat "/sys/fs/ext4/${VOL_DEV#/dev/}/reserved_clusters") * $(stat -f -c %S "$mnt") / 512))
  fi
  e2e_unmount "$mnt"
  residue_fsck "$fs" "$img"

  residue_count_markers "$img"
  local withheld=0 report=" 1m: $LEFT_1M of $before_1m sectors left; 12k: $LEFT_12K of $before_12k sectors left;"
  # Where the trim reached the free space nothing may be left; elsewhere no
  # more than the file system keeps from every writer (measured after the
  # count: for XFS it fills the volume).
  [ "$trimmed" != - ] || withheld=$(residue_withheld "$fs" "$build" "$img" "$mnt")
  e2e_info "after the wipe:$report the file system withholds $withheld sectors from every writer"
  [ "$((LEFT_1M + LEFT_12K))" -le "$withheld" ] ||
    e2e_fail "$fs/$build/$mode:$report more than the $withheld sectors $fs withholds from every writer"
  e2e_note "$fs/$build/kept/$mode:$report trimmed ${trimmed/#-/nothing}; withheld $((withheld / 2)) KiB"
}

# btrfs counts a file's data as taken only once it is on the disk, and the
# space of deleted files as free only from its next commit. On a volume of
# 1 GiB (smaller ones mix data and metadata, and behave otherwise) with
# 256 MiB free: the first work file must take the free space it fills, the
# last line must be what the system reports after the run, and a second run
# right after the first must find that much and fill all of it. The Windows
# build is held to the first only: under Wine it cannot have the volume
# commit (no volume device to flush, and a flush of a folder commits nothing
# on btrfs), so its last line may come before btrfs has counted the space.
residue_btrfs_again() {
  local build=$1
  e2e_need_fs btrfs
  e2e_need_tool python3
  if [ "$build" = windows ]; then e2e_need_windows_build; else e2e_need_linux_build; fi
  local img=$T/btrfs.img mnt=$T/mnt free
  e2e_image btrfs "$img" 1024
  e2e_mount btrfs "$img" "$mnt"
  e2e_seed_files "$mnt"
  free=$(df -B1 --output=avail "$mnt" | tail -n 1)
  dd if=/dev/zero of="$mnt/kept" bs=1M count=$(((free >> 20) - 256)) conv=fsync status=none ||
    e2e_fail "writing the kept file failed"
  residue_run "$build" "$T/out" "$mnt"
  local initial first final now
  initial=$(residue_word initial "$T/out.summary")
  first=$(residue_word frees "$T/out.summary")
  first=${first%%,*}
  [ "$first" -lt $((initial / 2)) ] ||
    e2e_fail "after the first work file btrfs still reports $first of $initial bytes free: the file's data was not on the disk"
  final=$(residue_word final "$T/out.summary")
  if [ "$build" = windows ]; then
    e2e_note "btrfs/windows: $initial bytes free, $first after the first work file; last line $final"
    return 0
  fi
  now=$(residue_free_now btrfs "$build" "$mnt")
  [ "$final" = "$now" ] || e2e_fail "the last line says $final bytes free, the system says $now right after the run"
  residue_run "$build" "$T/again" "$mnt"
  local again frees
  again=$(residue_word initial "$T/again.summary")
  frees=$(residue_word frees "$T/again.summary")
  [ "$again" = "$final" ] || e2e_fail "a second run right after the first found $again bytes free, not the $final the first ended with"
  [ "${frees##*,}" = 0 ] || e2e_fail "the second run did not fill the volume: its last work file left ${frees##*,} bytes"
  e2e_note "btrfs/$build: $initial bytes free, $first after the first work file; the second run found $again and filled it in $(residue_word files "$T/again.summary") work files"
}

# Root without CAP_SYS_ADMIN, on a device that discards: the trim is refused
# and there is no trim line (the kept/trim cases show the line with the right).
residue_no_right() {
  e2e_need_fs ext4
  e2e_need_tool setpriv python3
  e2e_need_linux_build
  local img=$T/ext4.img mnt=$T/mnt
  e2e_image ext4 "$img" 64 -b 4096
  E2E_DISCARD=on e2e_mount ext4 "$img" "$mnt"
  e2e_seed_files "$mnt"
  E2E_AS=$E2E_NO_TRIM residue_run linux "$T/out" "$mnt"
  [ "$(residue_word trimmed "$T/out.summary")" = - ] || e2e_fail "a trim line without the right to trim"
  fstrim "$mnt" || e2e_fail "root cannot trim this volume either: the test would prove nothing"
}

# Freed file records: small files written, synced and deleted on a small
# NTFS volume, so that the small work files of the fill take their records
# and fill them with data. Each must be deleted by the restore, and the run's
# own folder with them: nothing of the run is left and the exit code is 0.
# (ntfs-3g moves an entry by giving its record a second name first, and a
# record full of data has no room for one on a full volume.)
RESIDUE_RECORDS_MIB=32
RESIDUE_RECORDS_FILES=30

residue_records() {
  e2e_need_fs ntfs
  e2e_need_linux_build
  local img=$T/ntfs.img mnt=$T/mnt i small
  e2e_image ntfs "$img" "$RESIDUE_RECORDS_MIB"
  e2e_mount ntfs "$img" "$mnt"
  mkdir "$mnt/gone"
  for i in $(seq "$RESIDUE_RECORDS_FILES"); do
    head -c $((300 + i * 997)) /dev/urandom >"$mnt/gone/$i" || e2e_fail "writing a small file failed"
  done
  sync
  rm -r "$mnt/gone"
  sync
  residue_run linux "$T/out" "$mnt"
  small=$(sed -n 's/^Writing small work files .* \([0-9,]*\) files\r\?$/\1/p' "$T/out")
  [ -n "$small" ] && [ "${small//,/}" -gt 0 ] || e2e_fail "the run wrote no small work files: the row would prove nothing"
  e2e_unmount "$mnt"
  residue_fsck ntfs "$img"
  e2e_note "ntfs/linux: $small small work files in freed records, every one deleted"
}

e2e_init
e2e_test residue/ntfs/linux/records residue_records
e2e_test residue/ext4/linux/no-right residue_no_right
for build in linux windows; do
  e2e_test "residue/btrfs/$build/again" residue_btrfs_again "$build"
done
# exfat-fuse has no trim, so its volume is wiped without one only.
for fs in ext4 xfs btrfs ntfs exfat; do
  for run in linux/nodiscard linux/trim windows/nodiscard; do
    [ "$fs/$run" = exfat/linux/trim ] && continue
    e2e_test "residue/$fs/${run%/*}/kept/${run#*/}" residue_kept_case "$fs" "${run%/*}" "${run#*/}"
  done
done
for layout in half full; do
  for fs in ext4 xfs btrfs ntfs exfat; do
    for build in linux windows; do
      e2e_test "residue/$fs/$build/$layout" residue_case "$fs" "$build" "$layout"
    done
  done
done
