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

residue_count() { # IMAGE [BLOCK] -> sets BLOCKS and SECTORS
  local line
  e2e_get line python3 "$MARKER" count "${2:-$T/block}" "$1"
  BLOCKS=${line#blocks=}; BLOCKS=${BLOCKS%% *}
  SECTORS=${line#*sectors=}
  e2e_int "$BLOCKS" "the count of marker blocks"
  e2e_int "$SECTORS" "the count of marker sectors"
}

# residue_places IMAGE OUT BLOCK... : writes to OUT the sectors of IMAGE that
# hold any of the markers (one number a line); sets SECTORS to their count.
residue_places() {
  local img=$1 out=$2 lines
  shift 2
  e2e_get lines python3 "$MARKER" count --places "$out" "$@" "$img"
  SECTORS=$(wc -l <"$out")
  e2e_int "$SECTORS" "the count of marker sectors"
}

# residue_reference_fill FS IMAGE MOUNTPOINT : right after the wipe, root
# fills the volume with zeros with a plain dd in its top folder, where the
# wipe wrote, until nothing more fits. Whatever of a marker is still in the
# image after that lay in blocks that no file could be given. Sets WITHHELD
# to the sectors the file system still counts as free then, by its own tools
# (dumpe2fs, xfs_db): what it withholds from every writer.
residue_reference_fill() {
  local fs=$1 img=$2 mnt=$3
  e2e_mount "$fs" "$img" "$mnt"
  dd if=/dev/zero of="$mnt/reach" bs=1M status=none 2>"$T/reach.err"
  dd if=/dev/zero of="$mnt/reach-tail" bs=4k status=none 2>>"$T/reach.err"
  grep -q 'No space left on device' "$T/reach.err" ||
    e2e_fail "the reference fill did not end on a full volume: $(head -c 300 "$T/reach.err")"
  e2e_unmount "$mnt"
  local blocks size
  case $fs in
    ext4)
      blocks=$(dumpe2fs -h "$img" 2>/dev/null | awk -F: '/^Free blocks:/ {print $2 + 0}')
      size=$(dumpe2fs -h "$img" 2>/dev/null | awk -F: '/^Block size:/ {print $2 + 0}')
      ;;
    xfs)
      blocks=$(xfs_db -r -c 'freesp -s' "$img" | awk '/total free blocks/ {print $4}')
      size=$(xfs_db -r -c 'sb 0' -c 'p blocksize' "$img" | awk '{print $3}')
      ;;
    *) e2e_fail "no reference fill for $fs" ;;
  esac
  e2e_int "$blocks" "the free blocks of $fs after the reference fill"
  e2e_int "$size" "the block size of $fs"
  WITHHELD=$((blocks * size / 512))
}

# residue_hidden FS BUILD IMAGE : the sectors a writer could fill that the
# build is never told of: for the Windows build on ext4 the blocks ext4
# reserves for root (dumpe2fs), since Wine reports statfs's f_bavail, which
# leaves them out; none elsewhere.
residue_hidden() {
  local fs=$1 build=$2 img=$3 reserve size
  if [ "$fs/$build" != ext4/windows ]; then
    echo 0
    return 0
  fi
  reserve=$(dumpe2fs -h "$img" 2>/dev/null | awk -F: '/^Reserved block count:/ {print $2 + 0}')
  size=$(dumpe2fs -h "$img" 2>/dev/null | awk -F: '/^Block size:/ {print $2 + 0}')
  e2e_int "$reserve" "ext4's reserved block count"
  e2e_int "$size" "ext4's block size"
  echo $((reserve * size / 512))
}

# residue_judge FS BUILD IMAGE MOUNTPOINT MARKED BLOCK... : after the wipe
# (IMAGE unmounted, its file system checked), what is left of the markers
# (BLOCK...) of which the image held MARKED sectors before the wipe. Sets
# JUDGED to what was allowed, and why that is less than the markers.
#   btrfs, NTFS, exFAT: a writer can be given every free cluster, so nothing
#   may be left.
#   ext4, XFS: they keep free blocks that no file can be given (ext4's
#   reserved clusters; XFS's reserve pool and per-group reservations). Right
#   after the wipe root fills the volume with a plain dd
#   (residue_reference_fill), which tells how much that is (WITHHELD): what
#   is left may be no more, and the markers must be more, so that a wipe that
#   wrote nothing, or lost most of its zeros, fails. The Windows build may
#   leave besides on ext4 the blocks reserved for root, as Wine does not tell
#   it of them (residue_hidden). What the file systems withhold is a count,
#   not a place: which blocks stay free depends on the writer and on timing
#   (measured: the Linux build on ext4 left 8 to 2,328 sectors in blocks
#   root's dd then filled in some runs and none in others, and the Windows
#   build on XFS 1,776 of a 1 MiB marker), so how many of the sectors left lay
#   in blocks root's dd filled is reported, not held to.
residue_judge() {
  local fs=$1 build=$2 img=$3 mnt=$4 marked=$5
  shift 5
  e2e_int "$marked" "the marker sectors before the wipe"
  residue_places "$img" "$T/left" "$@"
  local left=$SECTORS
  case $fs in
    ext4 | xfs) ;;
    *)
      [ "$left" -eq 0 ] ||
        e2e_fail "$((left / 2)) KiB ($left sectors) of the deleted markers are still in the image after the wipe; $fs withholds nothing from a writer"
      JUDGED="none of $marked marker sectors left; allowed: none, as $fs withholds nothing from a writer"
      return 0
      ;;
  esac
  local hidden allowed
  e2e_get hidden residue_hidden "$fs" "$build" "$img"
  residue_reference_fill "$fs" "$img" "$mnt"
  allowed=$((WITHHELD + hidden))
  e2e_info "after root's dd filled the volume, $fs still counts $WITHHELD sectors free; $hidden sectors are hidden from the build"
  [ "$marked" -gt "$allowed" ] ||
    e2e_fail "the markers ($marked sectors) are no more than the $allowed sectors that may be left: a wipe that writes nothing would pass"
  residue_places "$img" "$T/unreached" "$@"
  local reached
  reached=$(comm -23 <(sort "$T/left") <(sort "$T/unreached") | wc -l)
  e2e_int "$reached" "the marker sectors the reference fill reached"
  [ "$left" -le "$allowed" ] ||
    e2e_fail "$left marker sectors left after the wipe ($reached of them in blocks root's dd filled right after it), more than the $allowed sectors that may be left ($WITHHELD that $fs withholds, $hidden hidden from the build)"
  local why="the $WITHHELD sectors $fs withholds"
  [ "$hidden" -eq 0 ] || why+=" and the $hidden it reserves for root, which Wine does not tell the build of"
  JUDGED="$left of $marked marker sectors left, $reached of them in blocks root's dd filled right after the wipe; allowed: at most $why, less than the $marked of the markers"
}

# The free space by the system's own rules, in bytes, asked of it now and
# derived apart from the program's rule: statfs's available blocks, which is
# what a process without rights may fill; for the Linux build on ext4 (run
# as root) those and the blocks ext4 reserves for root, whose count dumpe2fs
# reads from the superblock (ext4's statfs gives f_bavail as the free blocks
# less that reserve and less the clusters it keeps from everyone, so root may
# fill f_bavail plus the reserve); Wine gives a Windows program whole 4 KiB
# units of f_bavail.
residue_free_now() {
  local fs=$1 build=$2 mnt=$3 avail bsize reserve
  read -r avail bsize < <(stat -f -c '%a %S' "$mnt")
  e2e_int "$avail" "statfs's available blocks"
  case $fs/$build in
    ext4/linux)
      reserve=$(dumpe2fs -h "$VOL_DEV" 2>/dev/null | awk -F: '/^Reserved block count:/ {print $2 + 0}')
      e2e_int "$reserve" "ext4's reserved block count"
      [ "$avail" -gt 0 ] || e2e_fail "the volume is too full to tell root's free space from statfs"
      echo $(((avail + reserve) * bsize))
      ;;
    */windows) echo $((avail * bsize / 4096 * 4096)) ;;
    *) echo $((avail * bsize)) ;;
  esac
}

# residue_run BUILD OUT MOUNTPOINT : one wipe of the volume, which must end
# with exit code 0, its output in order and no work file left; the summary of
# the output goes to OUT.summary.
residue_run() {
  e2e_run_on_root "$1" "$2" "$3"
  e2e_check_wipe "$2" "$3" "$2.summary"
}

# residue_count_markers IMAGE NAME... : sets LEFT_<NAME> to the sectors of
# each marker ($T/block-NAME) in the image, and MARKED to all of them.
residue_count_markers() {
  local img=$1 lines name i=1 n
  shift
  local blocks=()
  for name in "$@"; do blocks+=("$T/block-$name"); done
  e2e_get lines python3 "$MARKER" count "${blocks[@]}" "$img"
  MARKED=0
  for name in "$@"; do
    n=$(sed -n "${i}s/.*sectors=//p" <<<"$lines")
    e2e_int "$n" "the count of the $name marker"
    printf -v "LEFT_$name" '%s' "$n"
    MARKED=$((MARKED + n))
    i=$((i + 1))
  done
}

# residue_case FS BUILD LAYOUT : LAYOUT "half" is a marker file of about half
# the volume; "full" fills all that root can write with it, so that any free
# space the wipe leaves alone is sure to hold marker data.
residue_case() {
  local fs=$1 build=$2 layout=$3
  e2e_need_fs "$fs"
  e2e_need_tool python3
  if [ "$build" = windows ]; then e2e_need_windows_build; else e2e_need_linux_build; fi
  local mib img=$T/$fs.img mnt=$T/mnt opts=()
  mib=$(e2e_image_mib "$fs")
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
    e2e_int "$free" "df's available bytes"
    size=$((mib * 1024 * 1024 / 2))
    [ "$size" -lt $((free * 9 / 10)) ] || size=$((free * 9 / 10))
    size=$((size / 4096 * 4096))
  fi
  python3 "$MARKER" block "$T/block" || e2e_fail "making the marker block failed"
  e2e_get size python3 "$MARKER" write "$T/block" "$mnt/marker" "$size"
  e2e_int "$size" "the marker file's size"
  sync
  rm "$mnt/marker"
  sync
  e2e_snapshot "$mnt" >"$T/before"
  e2e_unmount "$mnt"
  residue_count "$img"
  local written=$((size / 4096)) found=$BLOCKS marked=$SECTORS
  e2e_info "marker: $written blocks written; after the delete the image holds $BLOCKS whole blocks, $SECTORS sectors"
  [ "$SECTORS" -gt 0 ] || e2e_fail "the deleted marker is not in the image before the wipe: the test would prove nothing"

  E2E_DISCARD=off e2e_mount "$fs" "$img" "$mnt"
  residue_run "$build" "$T/out" "$mnt"
  [ "$(e2e_run_field trimmed "$T/out.summary")" = - ] || e2e_fail "a trim line on a device without discard"
  e2e_snapshot "$mnt" >"$T/after"
  diff "$T/before" "$T/after" >&2 || e2e_fail "files on the volume changed during the run"
  e2e_unmount "$mnt"
  e2e_fsck "$fs" "$img"
  residue_judge "$fs" "$build" "$img" "$mnt" "$marked" "$T/block"
  e2e_note "$fs/$build/$layout: $found of $written marker blocks before the wipe; $JUDGED"
}

# The markers of the "kept" volume, name and size: the two small files of a
# user's case; and on ext4 and XFS, which withhold free blocks from every
# writer, one larger than that (ext4 of 160 MiB: 3,276 KiB from root,
# 11.2 MiB from others; XFS of 320 MiB: about 18 MiB), so that a wipe that
# leaves it all cannot pass on the count alone. Where the file system
# withholds nothing, no sector of the small ones may be left.
RESIDUE_KEPT_MARKERS="1m:1048576 12k:12288"
RESIDUE_KEPT_LARGE="48m:50331648"

# residue_kept_case FS BUILD MODE [MIB] : a large file kept and the markers
# deleted among it, then the wipe, on a device without discard (MODE
# nodiscard) or with it (trim), on a volume of MIB MiB (by default the least
# the file system takes). On ext4 the trim must reach every free byte ext4
# counts: on a volume over 1 GiB (kept/trim-2g) the free stretches beside the
# kept file lie beyond the first GiB, which a trim of a shorter range misses. The last line must be the free space the system reports
# after the run. A trim on a loop device empties every free block by itself,
# so a trim row proves the trim; the nodiscard row beside it proves the fill.
residue_kept_case() {
  local fs=$1 build=$2 mode=$3
  e2e_need_fs "$fs"
  e2e_need_tool python3
  if [ "$build" = windows ]; then e2e_need_windows_build; else e2e_need_linux_build; fi
  local mib=${4:-160} img=$T/$fs.img mnt=$T/mnt opts=()
  [ "$fs" = xfs ] && [ -z "${4:-}" ] && mib=320  # XFS refuses less than 300 MiB
  # ext4 of 4 KiB blocks, as on any volume of 512 MiB or more. On the 1 KiB
  # blocks mkfs gives a small volume, a trim misses the ends of free stretches
  # that do not fill a 4 KiB discard unit of the loop device.
  [ "$fs" = ext4 ] && opts=(-b 4096)
  e2e_image "$fs" "$img" "$mib" "${opts[@]}"
  e2e_mount "$fs" "$img" "$mnt"
  e2e_seed_files "$mnt"
  # The kept file leaves about 32 MiB free besides the markers: their
  # clusters lie among the file system's other free ones, not alone in an
  # empty volume.
  local free names=() name size marker markers=$RESIDUE_KEPT_MARKERS room=33
  case $fs in ext4 | xfs) markers+=" $RESIDUE_KEPT_LARGE" room=$((room + ${RESIDUE_KEPT_LARGE#*:} / 1048576)) ;; esac
  free=$(df -B1 --output=avail "$mnt" | tail -n 1)
  e2e_int "$free" "df's available bytes"
  [ $((free >> 20)) -gt "$room" ] || e2e_fail "only $((free >> 20)) MiB free: no room for the markers and 32 MiB more"
  dd if=/dev/zero of="$mnt/kept" bs=1M count=$(((free >> 20) - room)) conv=fsync status=none ||
    e2e_fail "writing the kept file failed"
  for marker in $markers; do
    name=${marker%%:*} size=${marker#*:}
    names+=("$name")
    python3 "$MARKER" block "$T/block-$name" || e2e_fail "making the $name marker block failed"
    python3 "$MARKER" write "$T/block-$name" "$mnt/marker-$name" "$size" >/dev/null || e2e_fail "writing the $name marker failed"
  done
  sync
  for name in "${names[@]}"; do rm "$mnt/marker-$name"; done
  sync
  e2e_snapshot "$mnt" >"$T/before"
  e2e_unmount "$mnt"
  residue_count_markers "$img" "${names[@]}"
  local marked=$MARKED var
  local -A before
  for name in "${names[@]}"; do
    var=LEFT_$name
    [ "${!var}" -gt 0 ] || e2e_fail "the deleted $name marker is not in the image before the wipe: the test would prove nothing"
    before[$name]=${!var}
  done
  e2e_info "before the wipe: $marked marker sectors"

  local discard=off
  [ "$mode" = trim ] && discard=on
  E2E_DISCARD=$discard e2e_mount "$fs" "$img" "$mnt"
  residue_run "$build" "$T/out" "$mnt"
  e2e_snapshot "$mnt" | diff "$T/before" - >&2 || e2e_fail "files on the volume changed during the run"
  # The last line is the free space the system reports once the run is over.
  local final now trimmed
  final=$(e2e_run_field final "$T/out.summary")
  if [ "$fs/$build" = btrfs/windows ]; then
    # Under Wine the build cannot have btrfs commit (see residue_btrfs_again),
    # so its last line may come before btrfs counted the space of the work
    # files: never more than btrfs reports once it has committed.
    sync -f "$mnt"
    e2e_get now residue_free_now "$fs" "$build" "$mnt"
    e2e_int "$final" "the last free-space figure"
    [ "$final" -le "$now" ] || e2e_fail "the last line says $final bytes free, more than the $now btrfs reports once it has committed"
  else
    e2e_get now residue_free_now "$fs" "$build" "$mnt"
    [ "$final" = "$now" ] || e2e_fail "the last line says $final bytes free, the system says $now right after the run"
  fi
  trimmed=$(e2e_run_field trimmed "$T/out.summary")
  case $mode in
    trim) [ "$trimmed" != - ] || e2e_fail "no trim line from root on a loop device" ;;
    *) [ "$trimmed" = - ] || e2e_fail "a trim line ($trimmed bytes) on a device without discard" ;;
  esac
  if [ "$fs" = ext4 ] && [ "$trimmed" != - ]; then
    # ext4 trims what its allocator holds free, and counts as free also the
    # part of a stretch it set aside for small files that no file took: a
    # stretch the run left there the trim passed over, deleted data and all
    # (the markers do not always lie in it, so their count alone would miss
    # it). Read before the unmount, which gives such a stretch up.
    local counted
    counted=$(stat -f -c '%f %S' "$mnt" | awk '{ print $1 * $2 }')
    e2e_int "$counted" "the free bytes ext4 counts"
    [ "$trimmed" = "$counted" ] || e2e_fail "the trim reached $trimmed bytes of the $counted ext4 counts free"
  fi
  e2e_unmount "$mnt"
  e2e_fsck "$fs" "$img"

  residue_count_markers "$img" "${names[@]}"
  local report=""
  for name in "${names[@]}"; do
    var=LEFT_$name
    report+=" $name: ${!var} of ${before[$name]} sectors left;"
  done
  e2e_info "after the wipe:$report"
  local blocks=()
  for name in "${names[@]}"; do blocks+=("$T/block-$name"); done
  if [ "$trimmed" != - ]; then
    # Where the trim reached the free space nothing may be left.
    [ "$MARKED" -eq 0 ] || e2e_fail "$fs/$build/$mode:$report though the free space was trimmed"
    e2e_note "$fs/$build/kept/$mode:$report trimmed $trimmed bytes; allowed: nothing, as the trim reaches every free block (this row proves the trim; residue/$fs/linux/kept/nodiscard proves the fill)"
    return 0
  fi
  residue_judge "$fs" "$build" "$img" "$mnt" "$marked" "${blocks[@]}"
  e2e_note "$fs/$build/kept/$mode:$report no trim; $JUDGED"
}

# btrfs counts a file's data as taken only once it is on the disk, and the
# space of deleted files as free only from its next commit. On a volume of
# 1 GiB (smaller ones mix data and metadata, and behave otherwise) with
# 256 MiB free and a marker of 128 MiB deleted in it: the last line must be
# what the system reports after the run, a second run right after the first
# must find that much and fill all of it, and no sector of the marker may be
# left (btrfs withholds nothing from a writer). The free space after the
# first work file is reported, not held to: right after a flushed work file
# btrfs now and then still reports all of it free (measured: in most runs
# under load, and in every run here with a file deleted just before), which
# says when btrfs counts, not whether the zeros are on the disk. The Windows
# build is held to the marker only: under Wine it cannot have the volume
# commit (no volume device to flush, and a flush of a folder commits nothing
# on btrfs), so its last line may come before btrfs has counted the space.
residue_btrfs_again() {
  local build=$1
  e2e_need_fs btrfs
  e2e_need_tool python3
  if [ "$build" = windows ]; then e2e_need_windows_build; else e2e_need_linux_build; fi
  local img=$T/btrfs.img mnt=$T/mnt free size
  e2e_image btrfs "$img" 1024
  e2e_mount btrfs "$img" "$mnt"
  e2e_seed_files "$mnt"
  free=$(df -B1 --output=avail "$mnt" | tail -n 1)
  e2e_int "$free" "df's available bytes"
  dd if=/dev/zero of="$mnt/kept" bs=1M count=$(((free >> 20) - 256)) conv=fsync status=none ||
    e2e_fail "writing the kept file failed"
  python3 "$MARKER" block "$T/block" || e2e_fail "making the marker block failed"
  e2e_get size python3 "$MARKER" write "$T/block" "$mnt/marker" $((128 << 20))
  e2e_int "$size" "the marker file's size"
  sync
  rm "$mnt/marker"
  sync
  residue_run "$build" "$T/out" "$mnt"
  local initial first final now note
  initial=$(e2e_run_field initial "$T/out.summary")
  first=$(e2e_run_field frees "$T/out.summary")
  first=${first%%,*}
  final=$(e2e_run_field final "$T/out.summary")
  note="btrfs/$build: $initial bytes free, $first after the first work file, in $(e2e_run_field files "$T/out.summary") work files"
  if [ "$build" = linux ]; then
    e2e_get now residue_free_now btrfs "$build" "$mnt"
    [ "$final" = "$now" ] || e2e_fail "the last line says $final bytes free, the system says $now right after the run"
    residue_run "$build" "$T/again" "$mnt"
    local again frees
    again=$(e2e_run_field initial "$T/again.summary")
    frees=$(e2e_run_field frees "$T/again.summary")
    [ "$again" = "$final" ] || e2e_fail "a second run right after the first found $again bytes free, not the $final the first ended with"
    [ "${frees##*,}" = 0 ] || e2e_fail "the second run did not fill the volume: its last work file left ${frees##*,} bytes"
    note+="; the second run found $again and filled it in $(e2e_run_field files "$T/again.summary") work files"
  else
    note+="; last line $final"
  fi
  e2e_unmount "$mnt"
  e2e_fsck btrfs "$img"
  residue_judge btrfs "$build" "$img" "$mnt" $((size / 512)) "$T/block"
  e2e_note "$note; $JUDGED"
}

# Root without CAP_SYS_ADMIN, on a device that discards: the trim is refused
# and there is no trim line (the kept/trim cases show the line with the
# right); the fill alone must have reached a marker of half the volume, and
# root can trim the volume (the test would prove nothing otherwise).
residue_no_right() {
  e2e_need_fs ext4
  e2e_need_tool setpriv python3
  e2e_need_linux_build
  local img=$T/ext4.img mnt=$T/mnt size
  e2e_image ext4 "$img" 64 -b 4096
  E2E_DISCARD=on e2e_mount ext4 "$img" "$mnt"
  e2e_seed_files "$mnt"
  python3 "$MARKER" block "$T/block" || e2e_fail "making the marker block failed"
  e2e_get size python3 "$MARKER" write "$T/block" "$mnt/marker" $((32 << 20))
  sync
  rm "$mnt/marker"
  sync
  E2E_AS=$E2E_NO_TRIM residue_run linux "$T/out" "$mnt"
  [ "$(e2e_run_field trimmed "$T/out.summary")" = - ] || e2e_fail "a trim line without the right to trim"
  e2e_unmount "$mnt"
  e2e_fsck ext4 "$img"
  residue_judge ext4 linux "$img" "$mnt" $((size / 512)) "$T/block"
  E2E_DISCARD=on e2e_mount ext4 "$img" "$mnt"
  fstrim "$mnt" || e2e_fail "root cannot trim this volume either: the test would prove nothing"
  e2e_note "ext4/linux/no-right: no trim line; $JUDGED"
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
  e2e_fsck ntfs "$img"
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
e2e_test residue/ext4/linux/kept/trim-2g residue_kept_case ext4 linux trim 2048
for layout in half full; do
  for fs in ext4 xfs btrfs ntfs exfat; do
    for build in linux windows; do
      e2e_test "residue/$fs/$build/$layout" residue_case "$fs" "$build" "$layout"
    done
  done
done
