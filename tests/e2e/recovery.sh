#!/usr/bin/env bash
# Recovery tools as judges: on each file system, a folder of real files
# (JPEG, PNG, PDF, ZIP and text, 300 bytes to 5 MiB, recfiles.py) is written,
# synced and deleted; photorec (carving the image) and sleuthkit (fls -r -d
# for deleted names, icat for their contents) are run on the raw image
# before the wipe, after a wipe on a loop device without discard ("fill"),
# and after a wipe on one that discards ("trim", the Linux build as root).
# Each file carries a marker of its own, in its name and its content, and
# every copy of one in the raw image is found and placed (recfiles.py
# places), so that what a wipe leaves is told by where it lies:
#
#   ext4   contents only in free blocks, no more of them unwritten than the
#          clusters ext4 keeps from every writer; names only in the journal
#          or in those free blocks.
#   XFS    contents only in free blocks, no more of them unwritten than XFS
#          withholds (its reserve pool and per-group reservations, measured
#          as the free blocks left once a root dd has filled the volume);
#          names only in the log or in those free blocks.
#   btrfs  contents only of the files kept inline in its metadata (listed
#          by filefrag before the delete), and only in metadata chunks. Its
#          names are in metadata whatever a run does, so nothing is said of
#          them.
#   NTFS   no name fls lists, no content in the image (the small work
#          files take every free file record).
#   exFAT  nothing: no name, no content.
# The row "-root" deletes a few of the files in the root folder, which
# stays: FAT and exFAT keep a deleted file's name in its folder's slots
# until a new entry takes them, so there the run's own names must have
# taken every one (fls lists none). Names deleted in another folder that
# lives on stay; the other files' folder is removed whole.
# A trim leaves no content at all on ext4 and XFS. A run that wrote nothing
# leaves every file in the data blocks, which fails every row.
set -uo pipefail
source "$(dirname "$0")/lib.sh"

RECFILES=$E2E_HERE/recfiles.py
# Debian's own interpreter, the one python3-pil serves (JPEG).
REC_PYTHON=/usr/bin/python3

rec_need() {
  local fs=$1 build=$2
  e2e_need_fs "$fs"
  e2e_need_tool photorec fls icat
  "$REC_PYTHON" -c 'import PIL' 2>/dev/null || e2e_skip "no Pillow for $REC_PYTHON (Debian's python3-pil)"
  if [ "$build" = windows ]; then e2e_need_windows_build; else e2e_need_linux_build; fi
}

# sleuthkit reads neither XFS nor btrfs.
rec_sleuthkit_reads() { case $1 in ext4 | ntfs | exfat) return 0 ;; esac; return 1; }

# rec_judge FS IMAGE DIR : what the tools find in IMAGE, one marker a line:
# DIR/photorec (files carved whole), DIR/names (deleted names fls lists),
# DIR/icat (deleted entries whose contents icat gives whole), DIR/places
# (every copy of a marker in the raw image: offset, marker, content or name).
rec_judge() {
  local fs=$1 img=$2 dir=$3 mode pid pids=()
  mkdir -p "$dir/carved"
  # Free space as the file system's bitmap gives it (text is found there
  # only: scanning all, photorec runs it on into whatever it carved before),
  # and the whole image (metadata too); photorec reads the bitmaps of ext4
  # and NTFS only, and scans all of any other. Both only read the image.
  # Each in a folder of its own, where it writes its log (photorec.log).
  for mode in freespace wholespace; do
    mkdir -p "$dir/carved/$mode"
    (cd "$dir/carved/$mode" && exec photorec /log /d "$dir/carved/$mode/recup" /cmd "$img" "partition_none,fileopt,everything,enable,$mode,search") >/dev/null 2>&1 &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || e2e_fail "photorec failed on $img"; done
  for mode in freespace wholespace; do
    grep -q 'PhotoRec exited normally' "$dir/carved/$mode/photorec.log" ||
      e2e_fail "photorec did not end normally on $img ($mode): $(tail -n 3 "$dir/carved/$mode/photorec.log")"
    mv "$dir/carved/$mode/photorec.log" "$dir/photorec-$mode.log"
  done
  "$REC_PYTHON" "$RECFILES" judge "$T/manifest" "$dir/carved" >"$dir/photorec" || e2e_fail "judging photorec's files failed"
  : >"$dir/names"
  : >"$dir/icat"
  if rec_sleuthkit_reads "$fs"; then
    fls -r -d -p "$img" >"$dir/fls" 2>"$dir/fls.err" || e2e_fail "fls failed on $img: $(head -c 300 "$dir/fls.err")"
    "$REC_PYTHON" "$RECFILES" names "$T/manifest" "$dir/fls" >"$dir/names" || e2e_fail "reading fls's names failed"
    mkdir -p "$dir/icat.files"
    local addr n=0
    # Every deleted entry fls lists, named or not (ext4 lists them as orphans).
    while read -r addr; do
      n=$((n + 1))
      icat "$img" "$addr" >"$dir/icat.files/$n" 2>/dev/null || true
    done < <(sed -n 's/^[^ ]* \* \([0-9][0-9-]*\)\((realloc)\)\?:.*/\1/p' "$dir/fls")
    "$REC_PYTHON" "$RECFILES" judge "$T/manifest" "$dir/icat.files" >"$dir/icat" || e2e_fail "judging icat's files failed"
  fi
  "$REC_PYTHON" "$RECFILES" places "$T/manifest" "$img" >"$dir/places" || e2e_fail "finding the markers in $img failed"
  awk '$3 == "content" {print $2}' "$dir/places" | sort -u >"$dir/contents"
  awk '$3 == "name" {print $2}' "$dir/places" | sort -u >"$dir/image-names"
  rm -rf "$dir/carved" "$dir/icat.files"
}

rec_count() { wc -l <"$1" | tr -d ' '; }

# rec_summary DIR : one line of what the tools found.
rec_summary() {
  local d=$1 sk=
  rec_sleuthkit_reads "$REC_FS" || sk=" (sleuthkit reads no $REC_FS)"
  echo "photorec $(rec_count "$d/photorec") whole, fls $(rec_count "$d/names") names, icat $(rec_count "$d/icat") whole$sk; in the image $(rec_count "$d/contents") contents, $(rec_count "$d/image-names") names"
}

# rec_wipe FS BUILD DISCARD IMAGE OUT : one wipe of IMAGE on a loop device
# whose discard is DISCARD; it must end with exit code 0, its output in
# order and no work file left, and the file system sound. On ext4 writes
# the clusters ext4 keeps from every writer to OUT.kept.
rec_wipe() {
  local fs=$1 build=$2 discard=$3 img=$4 out=$5
  local mnt=$T/mnt-$discard
  E2E_DISCARD=$discard e2e_mount "$fs" "$img" "$mnt"
  e2e_run_on_root "$build" "$out" "$mnt"
  cat "$out"
  [ "$RC" -eq "$EXIT_DONE" ] || e2e_fail "the wipe ended with exit code $RC, not $EXIT_DONE"
  e2e_check_run "$out" "$TARGET" "$out.summary"
  e2e_no_work_files "$mnt" "work files are left on the volume"
  [ "$fs" != ext4 ] || cat "/sys/fs/ext4/${VOL_DEV#/dev/}/reserved_clusters" >"$out.kept"
  e2e_unmount "$mnt"
  e2e_fsck "$fs" "$img"
}

# rec_outside RANGES DIR KIND : the places of KIND in DIR that lie outside
# the byte ranges of RANGES ("first length" a line).
rec_outside() { "$REC_PYTHON" "$RECFILES" outside "$1" "$2/places" "$3"; }

# The byte ranges of each file system's own metadata, where stale copies of
# names stay after any wipe: the ext4 journal, the XFS log, btrfs's metadata
# and system chunks (each copy).
rec_ranges_journal() {
  local img=$1 bs
  bs=$(dumpe2fs -h "$img" 2>/dev/null | awk -F: '/^Block size/ {print $2 + 0}')
  debugfs -R 'blocks <8>' "$img" 2>/dev/null | tr ' ' '\n' | awk -v bs="$bs" 'NF {print $1 * bs, bs}'
}
rec_ranges_xfs_log() {
  xfs_db -r -c 'sb 0' -c 'p logstart logblocks agblocks agblklog blocksize' "$1" |
    awk '{v[$1] = $3} END {ag = int(v["logstart"] / 2 ^ v["agblklog"]); b = v["logstart"] - ag * 2 ^ v["agblklog"]
      print (ag * v["agblocks"] + b) * v["blocksize"], v["logblocks"] * v["blocksize"]}'
}
rec_ranges_btrfs_meta() {
  btrfs inspect-internal dump-tree -t chunk "$1" |
    awk '/CHUNK_ITEM/ {meta = 0} /length .* type/ {len = $2; meta = ($0 ~ /type (METADATA|SYSTEM)/)}
      meta && /stripe [0-9]+ devid/ {print $6, len}'
}

# The free blocks of the volume ("first count" in blocks) and their size.
rec_free_ext4() { blkls -l "$1" | awk -F'|' '$2 == "f" {print $1, 1}'; }
rec_free_xfs() {
  local ag
  ag=$(xfs_db -r -c 'sb 0' -c 'p agblocks' "$1" | awk '{print $3}')
  xfs_db -r -c 'freesp -d' "$1" | awk -v ag="$ag" '$1 ~ /^[0-9]+$/ && NF == 3 {print $1 * ag + $2, $3}'
}

# What XFS keeps from every writer, in blocks: the free blocks left once a
# root dd has filled the volume (the image is spent after this).
rec_xfs_withheld() {
  local img=$1 mnt=$T/mnt-reach
  e2e_mount xfs "$img" "$mnt"
  dd if=/dev/zero of="$mnt/reach" bs=1M status=none 2>/dev/null
  dd if=/dev/zero of="$mnt/reach-tail" bs=4k status=none 2>/dev/null
  e2e_unmount "$mnt"
  xfs_db -r -c 'freesp -s' "$img" | awk '/total free blocks/ {print $4}'
}

# rec_unreached FS IMAGE DIR : sets UNREACHED, the free blocks of IMAGE that
# are not all zeros, and fails if a content copy lies outside the free blocks.
rec_unreached() {
  local fs=$1 img=$2 dir=$3 bs out
  case $fs in
    ext4) bs=$(dumpe2fs -h "$img" 2>/dev/null | awk -F: '/^Block size/ {print $2 + 0}'); rec_free_ext4 "$img" >"$dir/free" ;;
    xfs) bs=$(xfs_db -r -c 'sb 0' -c 'p blocksize' "$img" | awk '{print $3}'); rec_free_xfs "$img" >"$dir/free" ;;
  esac
  [ -s "$dir/free" ] || e2e_fail "no free blocks read from $img"
  awk -v bs="$bs" '{print $1 * bs, $2 * bs}' "$dir/free" >"$dir/free-bytes"
  out=$("$REC_PYTHON" "$RECFILES" unreached "$img" "$bs" "$dir/free" "$dir/places") || e2e_fail "reading the free blocks failed"
  UNREACHED=$(sed -n 's/^nonzero //p' <<<"$out")
  if grep -q '^outside' <<<"$out"; then
    e2e_fail "$fs: contents left outside the free blocks: $(grep '^outside' <<<"$out" | head -n 3 | tr '\n' ' ')"
  fi
}

# rec_only_in RANGES DIR KIND WHERE : fails unless every copy of KIND in DIR
# lies in RANGES.
rec_only_in() {
  local left
  left=$(rec_outside "$1" "$2" "$3") || e2e_fail "placing the markers failed"
  [ -z "$left" ] || e2e_fail "$(wc -l <<<"$left") $3 copies outside $4 after the wipe ($(basename "$2")), such as at byte $(head -n 1 <<<"$left")"
}

# rec_none DIR WHAT... : fails unless each list WHAT of DIR is empty.
rec_none() {
  local dir=$1 what; shift
  for what in "$@"; do
    [ ! -s "$dir/$what" ] || e2e_fail "$REC_FS/$(basename "$dir"): $(rec_count "$dir/$what") files left in '$what' after the wipe, none expected: $(head -n 3 "$dir/$what" | tr '\n' ' ')"
  done
}

# rec_subset A B WHY : fails unless every line of A is in B.
rec_subset() {
  local extra
  extra=$(comm -23 "$1" "$2")
  [ -z "$extra" ] || e2e_fail "$(wc -l <<<"$extra") files left in $(basename "$(dirname "$1")")/$(basename "$1") that are not $3: $(head -n 3 <<<"$extra" | tr '\n' ' ')"
}

# rec_check FS STATE : what may be left after the wipe in $T/STATE (fill or
# trim), by file system.
rec_check() {
  local fs=$1 state=$2 dir=$T/$2
  case $fs/$state in
    ext4/fill)
      rec_unreached ext4 "$T/$REC_IMG_FILL" "$dir"
      local kept
      kept=$(cat "$T/out.kept")
      e2e_note "ext4: $UNREACHED free blocks not zeros after the wipe, ext4 keeps $kept from every writer"
      [ "$UNREACHED" -le "$kept" ] || e2e_fail "ext4: $UNREACHED free blocks still hold data after the wipe; ext4 keeps only $kept from every writer"
      # A block of the deleted folder's entries may be one of the free
      # blocks no writer gets, held to ext4's count above with the rest.
      rec_ranges_journal "$T/$REC_IMG_FILL" | cat - "$dir/free-bytes" >"$dir/meta"
      rec_only_in "$dir/meta" "$dir" name "the journal and the free blocks"
      ;;
    ext4/trim | xfs/trim)
      rec_none "$dir" contents photorec
      if [ "$fs" = ext4 ]; then
        rec_ranges_journal "$T/trim.img" >"$dir/meta"
        rec_only_in "$dir/meta" "$dir" name "the journal"
      else
        rec_ranges_xfs_log "$T/trim.img" >"$dir/meta"
        rec_only_in "$dir/meta" "$dir" name "the log"
      fi
      ;;
    xfs/fill)
      rec_unreached xfs "$T/$REC_IMG_FILL" "$dir"
      rec_ranges_xfs_log "$T/$REC_IMG_FILL" | cat - "$dir/free-bytes" >"$dir/meta"
      rec_only_in "$dir/meta" "$dir" name "the log and the free blocks"
      local withheld
      withheld=$(rec_xfs_withheld "$T/$REC_IMG_FILL")
      e2e_note "xfs: $UNREACHED free blocks not zeros after the wipe, XFS withholds $withheld from every writer"
      [ "$UNREACHED" -le "$withheld" ] || e2e_fail "xfs: $UNREACHED free blocks still hold data after the wipe; XFS withholds only $withheld from every writer"
      ;;
    btrfs/*)
      rec_subset "$dir/contents" "$T/inline" "kept inline in metadata"
      rec_subset "$dir/photorec" "$T/inline" "kept inline in metadata"
      rec_ranges_btrfs_meta "$T/$([ "$state" = fill ] && echo "$REC_IMG_FILL" || echo trim.img)" >"$dir/meta"
      [ -s "$dir/meta" ] || e2e_fail "no metadata chunks read"
      rec_only_in "$dir/meta" "$dir" content "btrfs's metadata"
      ;;
    ntfs/*) rec_none "$dir" names icat photorec contents ;;
    exfat/*) rec_none "$dir" names icat photorec contents image-names ;;
  esac
}

# How many of the files the "-root" rows delete in the root folder.
REC_ROOT_FILES=20

# rec_case FS[-root] BUILD : the row of one file system: the files written,
# deleted and judged, then the wipe without a trim and (Linux build, where
# the file system trims) with one, each judged again.
rec_case() {
  local fs=${1%-root} build=$2 in_root=
  [ "$1" = "$fs" ] || in_root=$REC_ROOT_FILES
  REC_FS=$fs
  rec_need "$fs" "$build"
  local img=$T/$fs.img mnt=$T/mnt opts=()
  REC_IMG_FILL=$fs.img
  [ "$fs" = ext4 ] && opts=(-b 4096)
  e2e_image "$fs" "$img" "$(e2e_image_mib "$fs")" "${opts[@]}"
  e2e_mount "$fs" "$img" "$mnt"
  e2e_seed_files "$mnt"
  "$REC_PYTHON" "$RECFILES" make "$mnt/Documents" "$T/manifest" 1 || e2e_fail "making the files failed"
  sync
  : >"$T/inline"
  if [ "$fs" = btrfs ]; then
    local f
    for f in "$mnt"/Documents/*; do
      filefrag -v "$f" | grep -q 'inline' && echo "NMREC-$(basename "${f%.*}" | sed 's/^[a-z]*-//')"
    done | sort >"$T/inline"
  fi
  if [ -n "$in_root" ]; then
    local moved
    find "$mnt/Documents" -maxdepth 1 -type f -print | sort | head -n "$in_root" >"$T/in-root"
    while read -r moved; do mv "$moved" "$mnt/" || e2e_fail "moving $moved to the root failed"; done <"$T/in-root"
    sync
    while read -r moved; do rm "$mnt/$(basename "$moved")"; done <"$T/in-root"
  fi
  rm -r "$mnt/Documents"
  sync
  e2e_unmount "$mnt"
  local total trim=1
  total=$(rec_count "$T/manifest")
  # Windows offers a program no trim, and exfat-fuse has none.
  [ "$build" = windows ] || [ "$fs" = exfat ] && trim=
  [ -z "$trim" ] || cp --sparse=always "$img" "$T/trim.img"

  rec_judge "$fs" "$img" "$T/before"
  e2e_info "before the wipe, of $total files: $(rec_summary "$T/before")"
  # Every file is in the image before: otherwise the test proves nothing.
  [ "$(rec_count "$T/before/contents")" -eq "$total" ] ||
    e2e_fail "only $(rec_count "$T/before/contents") of the $total deleted files are in the image before the wipe"
  [ "$(rec_count "$T/before/photorec")" -gt 0 ] || e2e_fail "photorec finds nothing before the wipe: the test would prove nothing"
  # The root's deleted names are there for fls before: otherwise the row
  # proves nothing of them.
  if [ -n "$in_root" ] && [ "$(rec_count "$T/before/names")" -lt "$in_root" ]; then
    e2e_fail "fls lists $(rec_count "$T/before/names") deleted names before the wipe, not the $in_root of the root folder"
  fi
  rec_wipe "$fs" "$build" off "$img" "$T/out"
  rec_judge "$fs" "$img" "$T/fill"
  e2e_info "after the wipe without a trim: $(rec_summary "$T/fill")"
  local note
  note="$fs/$build, $total files: before $(rec_summary "$T/before"); wiped $(rec_summary "$T/fill")"
  [ "$fs" != btrfs ] || note="$note; $(rec_count "$T/inline") kept inline"
  e2e_note "$note"
  if [ -n "$trim" ]; then
    rec_wipe "$fs" "$build" on "$T/trim.img" "$T/out-trim"
    rec_judge "$fs" "$T/trim.img" "$T/trim"
    e2e_info "after the wipe with a trim: $(rec_summary "$T/trim")"
    e2e_note "$fs/$build with a trim: $(rec_summary "$T/trim")"
  fi
  # Judged once both wipes are measured, so that a row that fails still
  # shows the figures of both.
  rec_check "$fs" fill
  if [ -n "$trim" ]; then
    [ "$(e2e_run_field trimmed "$T/out-trim.summary")" != - ] || e2e_fail "no trim line from root on a loop device"
    rec_check "$fs" trim
  fi
}

e2e_init
for row in ext4/linux xfs/linux btrfs/linux ntfs/linux ntfs/windows exfat/linux exfat-root/linux; do
  e2e_test "recovery/$row" rec_case "${row%/*}" "${row#*/}"
done
