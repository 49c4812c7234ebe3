#!/usr/bin/env bash
# Residue: on each file system the kernel offers, the contents of a deleted
# file are in the raw image before a wipe and gone after it, with both builds;
# the files that were on the volume are unchanged and the file system is sound.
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

residue_count() { # IMAGE -> sets BLOCKS and SECTORS
  local line
  line=$(python3 "$MARKER" count "$T/block" "$1") || e2e_fail "counting the marker failed"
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

# residue_case FS BUILD LAYOUT : LAYOUT "half" is a marker file of about half
# the volume; "full" fills all that root can write with it, so that any free
# space the wipe leaves alone is sure to hold marker data.
residue_case() {
  local fs=$1 build=$2 layout=$3
  e2e_need_fs "$fs"
  e2e_need_tool python3
  if [ "$build" = windows ]; then e2e_need_windows_build; else e2e_need_linux_build; fi
  local mib img=$T/$fs.img mnt=$T/mnt
  mib=$(residue_mib "$fs")
  e2e_image "$fs" "$img" "$mib"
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

  e2e_mount "$fs" "$img" "$mnt"
  case $build in
    linux) e2e_run_linux "$T/out" "$mnt" "$mnt" . ;;
    windows)
      e2e_wine_drive N "$mnt"
      e2e_run_windows "$T/out" N "$mnt" N
      e2e_wine_undrive N
      ;;
  esac
  local target='C:\'
  [ "$build" = windows ] && target='N:\'
  cat "$T/out"
  [ "$RC" -eq 0 ] || e2e_fail "the wipe ended with exit code $RC, not 0"
  [ ! -s "$T/out.err" ] || e2e_fail "the wipe wrote to standard error: $(head -c 300 "$T/out.err")"
  python3 "$E2E_HERE/output.py" run "$T/out" "$target" >"$T/summary" || e2e_fail "$(tail -n 1 "$T/summary")"
  cat "$T/summary"
  [ -z "$(e2e_work_files "$mnt")" ] || e2e_fail "work files are left on the volume: $(e2e_work_files "$mnt" | head -n 3)"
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

e2e_init
for layout in half full; do
  for fs in ext4 xfs btrfs ntfs exfat; do
    for build in linux windows; do
      e2e_test "residue/$fs/$build/$layout" residue_case "$fs" "$build" "$layout"
    done
  done
done
