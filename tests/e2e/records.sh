#!/usr/bin/env bash
# Small deleted files and their names: NTFS keeps a small file, names and
# all, inside its record in the master file table, where filling the clusters
# never reaches it. After the fill the program writes small work files into
# the free records, giving back zeros of the fill's last work file where the
# target folder's index needs room to grow. Here, through ntfs-3g and with
# both builds: kept files, and 1,000 small files of 300 to 650 bytes whose
# names and contents each carry a marker of their own, deleted before the
# wipe, once in a folder of their own and once in the root itself, where the
# wipe runs. Afterwards no marker content may be in the image and no marker
# name in sleuthkit's list of deleted names (`fls -r -d`), nor any in the
# image where the folder was deleted; the file table may have grown by at
# most two steps of 16 records; the kept files are unchanged and `ntfsfix -n`
# finds nothing wrong. On file systems that keep no file data in their
# records the phase ends after its first file and the output is that of a
# run without it, while the fill still wipes the deleted files' contents (all
# but a tenth at most, on ext4 all but three quarters); btrfs keeps the
# smallest files inline in its metadata, which no step reaches: its row
# asserts that the files with blocks of their own are gone and states what
# stays inline.
set -uo pipefail
source "$(dirname "$0")/lib.sh"

DELETED_MARKERS=$E2E_HERE/deleted_markers.py
RECORDS_MIB=512
DELETED_FILES=1000
# ntfs-3g adds 16 records at a time to a table whose free ones run low, once
# at times before the last of them are used; the phase stops at the second
# step of growth it sees, so the table grows by two steps at most.
TABLE_GROWTH_RECORDS=32

# records_seed_deleted FOLDER : the small files, each of 300 to 650 bytes of
# its own content marker and named with its own name marker, written in
# FOLDER, synced, deleted (the folder with them unless it is the volume's
# root), synced.
records_seed_deleted() {
  local folder=$1 mnt=$2
  python3 "$DELETED_MARKERS" small "$folder" "$DELETED_FILES" || e2e_fail "writing the small files failed"
  sync
  if [ "$folder" = "$mnt" ]; then rm "$folder"/NMNAME*MARK.txt; else rm -r "$folder"; fi
  sync
}

# records_contents IMAGE [TAG] : how many of the deleted files' content
# markers (TAGnnnnMARK; NMBODY, the small files', by default) are anywhere in
# the image.
records_contents() {
  python3 "$DELETED_MARKERS" contents "$1" "${2:-NMBODY}"
}

# records_image_names IMAGE : how many of the name markers are anywhere in the
# image, in UTF-16 as NTFS keeps names.
records_image_names() {
  python3 "$DELETED_MARKERS" names "$1"
}

# records_listed_names IMAGE : how many of the name markers sleuthkit lists
# among the deleted names of the whole volume.
records_listed_names() {
  fls -r -d "$1" >"$T/fls" 2>"$T/fls.err" || e2e_fail "fls could not read the image: $(head -c 300 "$T/fls.err")"
  grep -o 'NMNAME[0-9]\{4\}MARK' "$T/fls" | sort -u | wc -l
}

# records_table_bytes IMAGE : the size of the master file table's data.
records_table_bytes() {
  ntfsinfo -i 0 "$1" 2>/dev/null | sed -n '/^Dumping attribute \$DATA/,/^Dumping/s/^[[:space:]]*Data size:[[:space:]]*\([0-9]*\).*/\1/p'
}

# records_run BUILD OUT MOUNTPOINT : one wipe of the volume; its summary goes
# to $T/summary.
records_run() {
  e2e_run_on_root "$1" "$2" "$3"
  e2e_check_wipe "$2" "$3"
}

# A figure that must be a number: a failure inside the command that gave it
# is text, and would compare as anything.
records_number() {
  [[ $1 =~ ^[0-9]+$ ]] || e2e_fail "$2 is not a number: '$1'"
}

# records_ntfs_figures IMAGE before|after : sets CONTENTS, NAMES (in the
# image), LISTED (by fls) and TABLE (the file table's bytes), each a number.
records_ntfs_figures() {
  CONTENTS=$(records_contents "$1")
  NAMES=$(records_image_names "$1")
  LISTED=$(records_listed_names "$1")
  TABLE=$(records_table_bytes "$1")
  local figure
  for figure in "$CONTENTS" "$NAMES" "$LISTED" "$TABLE"; do records_number "$figure" "a figure $2 the wipe"; done
}

# records_ntfs BUILD WHERE SECTOR MIB : WHERE is "folder" (the files deleted
# with a folder of their own) or "root" (deleted from the root, where the wipe
# runs). mkntfs makes 1 KiB records on 512-byte sectors and records of the
# sector size on larger ones, so a sector size of 4096 gives 4 KiB records.
records_ntfs() {
  local build=$1 where=$2 sector=$3 mib=$4
  e2e_need_fs ntfs
  e2e_need_tool python3 ntfsfix ntfsinfo fls
  if [ "$build" = windows ]; then e2e_need_windows_build; else e2e_need_linux_build; fi
  local img=$T/ntfs.img mnt=$T/mnt
  e2e_image ntfs "$img" "$mib" -s "$sector"
  local record
  record=$(ntfsinfo -m "$img" 2>/dev/null | awk -F: '/MFT Record Size/ {print $2 + 0}')
  records_number "$record" "the record size"
  e2e_mount ntfs "$img" "$mnt"
  e2e_seed_files "$mnt"
  local folder=$mnt/documents
  [ "$where" = root ] && folder=$mnt
  records_seed_deleted "$folder" "$mnt"
  e2e_snapshot "$mnt" >"$T/before"
  e2e_unmount "$mnt"
  records_ntfs_figures "$img" before
  local contents=$CONTENTS names=$NAMES listed=$LISTED table=$TABLE
  e2e_info "before the wipe: $contents contents, $names names in the image, $listed listed by fls; table $table bytes"
  # Else the row would prove nothing.
  [ "$contents" -eq "$DELETED_FILES" ] || e2e_fail "only $contents of the $DELETED_FILES deleted contents are in the image before the wipe"
  [ "$listed" -ge $((DELETED_FILES * 9 / 10)) ] || e2e_fail "fls lists only $listed of the $DELETED_FILES deleted names before the wipe"

  e2e_mount ntfs "$img" "$mnt"
  records_run "$build" "$T/out" "$mnt"
  local small
  small=$(e2e_run_field small)
  records_number "$small" "the count of small work files"
  e2e_snapshot "$mnt" >"$T/after"
  diff "$T/before" "$T/after" >&2 || e2e_fail "files on the volume changed during the run"
  e2e_unmount "$mnt"
  ntfsfix -n "$img" >"$T/fsck" 2>&1 || e2e_fail "ntfsfix -n finds the volume damaged: $(tail -n 3 "$T/fsck")"
  records_ntfs_figures "$img" after
  local contents_after=$CONTENTS names_after=$NAMES listed_after=$LISTED table_after=$TABLE
  local growth=$((table_after - table)) bound=$((TABLE_GROWTH_RECORDS * record))
  e2e_info "after the wipe: $contents_after contents, $names_after names in the image, $listed_after listed by fls; table $table_after bytes"
  [ "$contents_after" -eq 0 ] || e2e_fail "$contents_after of the $DELETED_FILES deleted contents are still in the image"
  [ "$listed_after" -eq 0 ] || e2e_fail "fls still lists $listed_after of the $DELETED_FILES deleted names"
  # A deleted folder's index lay in clusters the fill overwrote; the root's
  # index is live and keeps stale copies in its unused part.
  if [ "$where" = folder ]; then
    [ "$names_after" -eq 0 ] || e2e_fail "$names_after of the $DELETED_FILES deleted names are still in the image"
  fi
  [ "$growth" -ge 0 ] && [ "$growth" -le "$bound" ] ||
    e2e_fail "the file table grew by $growth bytes, more than two steps of 16 records ($bound bytes)"
  e2e_note "ntfs/$where/$build, $record-byte records: $small small work files; of $DELETED_FILES deleted files $contents_after contents and $listed_after names (fls) left, $names_after names in the image ($names before); table $table -> $table_after bytes (+$growth)"
}

# records_none FS : a file system that keeps no file data in its records (or
# inodes): the phase ends after one file, which is deleted at once, and the
# output is that of a run without the phase (no line of its own, no dot for
# the file in the restore). The fill still overwrites the deleted files.
records_none() {
  local fs=$1
  e2e_need_fs "$fs"
  e2e_need_tool python3
  e2e_need_linux_build
  local img=$T/$fs.img mnt=$T/mnt
  e2e_image "$fs" "$img" "$(e2e_image_mib "$fs")"
  e2e_mount "$fs" "$img" "$mnt"
  e2e_seed_files "$mnt"
  records_seed_deleted "$mnt/documents" "$mnt"
  e2e_snapshot "$mnt" >"$T/before"
  e2e_unmount "$mnt"
  local contents
  contents=$(records_contents "$img")
  records_number "$contents" "the contents before the wipe"
  [ "$contents" -eq "$DELETED_FILES" ] || e2e_fail "only $contents of the $DELETED_FILES deleted contents are in the image before the wipe"
  e2e_mount "$fs" "$img" "$mnt"
  records_run linux "$T/out" "$mnt"
  e2e_expect_eq "$(e2e_run_field small)" 0 "small work files on $fs"
  e2e_snapshot "$mnt" >"$T/after"
  diff "$T/before" "$T/after" >&2 || e2e_fail "files on the volume changed during the run"
  e2e_unmount "$mnt"
  local left
  left=$(records_contents "$img")
  records_number "$left" "the contents after the wipe"
  # Up to a tenth may stay, which a program that wrote nothing (all of them
  # left) cannot pass. ext4 withholds a few MiB from the fill (its residue
  # rows measure it), where the deleted files stay: between 0 and 505 of them
  # in eleven runs, so there up to three quarters.
  local allowed=$((DELETED_FILES / 10))
  [ "$fs" = ext4 ] && allowed=$((DELETED_FILES * 3 / 4))
  [ "$left" -le "$allowed" ] || e2e_fail "$left of the $DELETED_FILES deleted contents are still in the image, more than $allowed"
  e2e_note "$fs: no small work file kept, the output as without the phase; $left of $DELETED_FILES deleted contents left"
}

# records_btrfs_contents IMAGE before|after : sets INLINE and BLOCKS, how
# many of the small (inline) and the 8 KiB deleted files' contents are in the
# image.
records_btrfs_contents() {
  INLINE=$(records_contents "$1")
  BLOCKS=$(records_contents "$1" NMBLOCK)
  records_number "$INLINE" "the inline contents $2 the wipe"
  records_number "$BLOCKS" "the block contents $2 the wipe"
}

# btrfs keeps files of up to 2 KiB inline in its metadata, where the fill
# never reaches and where no small work file goes on a full volume: the phase
# ends after its first file there too, the deleted files that had blocks of
# their own are overwritten, and what stays of the inline ones is stated.
records_btrfs() {
  e2e_need_fs btrfs
  e2e_need_tool python3
  e2e_need_linux_build
  local img=$T/btrfs.img mnt=$T/mnt
  e2e_image btrfs "$img" "$RECORDS_MIB"
  e2e_mount btrfs "$img" "$mnt"
  e2e_seed_files "$mnt"
  records_seed_deleted "$mnt/documents" "$mnt"
  # Beyond the inline limit: 100 files of 8 KiB, each with a marker of its own.
  python3 "$DELETED_MARKERS" blocks "$mnt/blocks" || e2e_fail "writing the 8 KiB files failed"
  sync
  rm -r "$mnt/blocks"
  sync
  e2e_snapshot "$mnt" >"$T/before"
  e2e_unmount "$mnt"
  records_btrfs_contents "$img" before
  local inline=$INLINE blocks=$BLOCKS
  [ "$blocks" -eq 100 ] || e2e_fail "only $blocks of the 100 deleted 8 KiB files are in the image before the wipe"
  e2e_mount btrfs "$img" "$mnt"
  records_run linux "$T/out" "$mnt"
  e2e_expect_eq "$(e2e_run_field small)" 0 "small work files on btrfs"
  e2e_snapshot "$mnt" >"$T/after"
  diff "$T/before" "$T/after" >&2 || e2e_fail "files on the volume changed during the run"
  e2e_unmount "$mnt"
  records_btrfs_contents "$img" after
  local inline_after=$INLINE blocks_after=$BLOCKS
  [ "$blocks_after" -eq 0 ] || e2e_fail "$blocks_after of the 100 deleted 8 KiB files are still in the image"
  e2e_note "btrfs $RECORDS_MIB MiB: no small work file; of 100 deleted 8 KiB files 0 left; of $DELETED_FILES deleted files of 300 to 650 bytes, inline in the metadata, $inline in the image before and $inline_after after (without a trim)"
}

# records_small_size : the size of the small work files as the volume has
# them, looked at while the restore is held at its first renames (the small
# files are emptied before their deletes, so the image keeps no size): each
# is 640 bytes, what a 1 KiB record holds beside the file's own entries.
records_small_size() {
  e2e_need_fs ntfs
  e2e_need_linux_build
  e2e_need_tool strace
  local img=$T/ntfs.img mnt=$T/mnt
  e2e_image ntfs "$img" 512
  e2e_mount ntfs "$img" "$mnt"
  e2e_start_held_restore "$mnt" "$mnt" renameat
  local sizes
  # Not the empty one: the phase's last file, refused and being deleted.
  sizes=$(find "$mnt" -maxdepth 1 -name '[0-9]*.NM!' -size -4096c -size +0c -printf '%s\n' | sort | uniq -c)
  wait "$JOB"
  RC=$?
  cat "$T/out"
  [ "$RC" -eq "$EXIT_DONE" ] || e2e_fail "exit code $RC, not $EXIT_DONE"
  e2e_check_run "$T/out" "$mnt/"
  local small count size
  small=$(e2e_run_field small)
  records_number "$small" "the count of small work files"
  [ "$small" -ge 10 ] || e2e_fail "only $small small work files: the row would prove little"
  read -r count size <<<"$sizes"
  [ "$(wc -l <<<"$sizes")" -eq 1 ] && [ "${size:-}" = 640 ] ||
    e2e_fail "the small work files on the volume are of these sizes (count size): $sizes"
  [ "$count" -ge $((small - 2)) ] || e2e_fail "only $count of the $small small work files were seen"
  e2e_no_work_files "$mnt"
  e2e_note "ntfs: $count of $small small work files seen in the restore, each of 640 bytes"
}

# records_flushed : every work file, the fill's and the small ones, is
# flushed (an fsync the system answers with 0, as strace sees it on the
# file's descriptor) before the run ends: a work file deleted unflushed can
# take its zeros with it, and a run that never flushes must fail here, not
# only in a unit test of the page cache.
records_flushed() {
  e2e_need_fs ntfs
  e2e_need_linux_build
  e2e_need_tool strace
  local img=$T/ntfs.img mnt=$T/mnt
  e2e_image ntfs "$img" 512
  e2e_mount ntfs "$img" "$mnt"
  E2E_AS="strace -f -qq -y -o $T/trace -e trace=fsync" e2e_run_linux "$T/out" "$mnt" "$mnt" .
  records_run_checked
  local files small last n missing=()
  files=$(e2e_run_field files)
  small=$(e2e_run_field small)
  records_number "$small" "the count of small work files"
  [ "$small" -ge 10 ] || e2e_fail "only $small small work files: the row would prove little"
  last=$((files + small))
  for n in $(seq 1 "$last"); do
    grep -q "^[0-9]* *fsync([0-9]*<[^>]*/$(printf '%08d' "$n")\.NM!>) *= 0" "$T/trace" || missing+=("$n")
  done
  [ ${#missing[@]} -eq 0 ] || e2e_fail "work files never flushed: ${missing[*]} (of 1 to $last)"
  e2e_note "ntfs: all $last work files ($files of the fill, $small small) flushed"
}

# records_run_checked : the run of $T/out wiped the volume at $T/mnt.
records_run_checked() {
  cat "$T/out"
  [ "$RC" -eq "$EXIT_DONE" ] || e2e_fail "exit code $RC, not $EXIT_DONE"
  e2e_check_run "$T/out" "$T/mnt/"
  e2e_no_work_files "$T/mnt"
}

# records_root_blocks_wine : ext4 as root under Wine, whose free figure is
# the other users' (f_bavail) while the Windows build's small files may take
# the blocks ext4 keeps for root, a cluster each: the phase must end at its
# first file, delete it and print nothing of its own, and the root folder
# must not grow by more than one block. Before, it wrote a small file into
# every inode left (2,000 here; 16,368 on 64 MiB with the default inodes).
records_root_blocks_wine() {
  e2e_need_fs ext4
  e2e_need_windows_build
  local img=$T/ext4.img mnt=$T/mnt
  e2e_image ext4 "$img" 64 -N 2048 -b 4096
  e2e_mount ext4 "$img" "$mnt"
  e2e_seed_files "$mnt"
  e2e_snapshot "$mnt" >"$T/before"
  local folder_before folder_after block
  folder_before=$(stat -c %s "$mnt")
  block=$(stat -f -c %S "$mnt")
  records_run windows "$T/out" "$mnt"
  e2e_expect_eq "$(e2e_run_field small)" 0 "small work files under Wine on ext4"
  e2e_snapshot "$mnt" >"$T/after"
  diff "$T/before" "$T/after" >&2 || e2e_fail "files on the volume changed during the run"
  folder_after=$(stat -c %s "$mnt")
  [ $((folder_after - folder_before)) -le "$block" ] ||
    e2e_fail "the root folder grew from $folder_before to $folder_after bytes, more than one block"
  e2e_note "ext4 under Wine as root: no small work file kept, the root folder $folder_before -> $folder_after bytes, ${ELAPSED}s"
}

e2e_init
for build in linux windows; do
  for where in folder root; do
    e2e_test "records/ntfs/$where/$build" records_ntfs "$build" "$where" 512 "$RECORDS_MIB"
  done
done
# Smaller, to keep the suite short: the records do not depend on the size.
e2e_test "records/ntfs-4k-records/linux" records_ntfs linux folder 4096 256
for fs in ext4 xfs exfat; do
  e2e_test "records/$fs/linux" records_none "$fs"
done
e2e_test "records/btrfs/linux" records_btrfs
e2e_test "records/ext4/windows-root-blocks" records_root_blocks_wine
e2e_test "records/ntfs/small-file-size" records_small_size
e2e_test "records/ntfs/every-file-flushed" records_flushed
