#!/usr/bin/env bash
# The offline wipe (nullmark DEVICE, the Linux build): an unmounted ext2/3/4
# volume, given as an image file or as a loop device, has every free block
# overwritten with zeros, reserves included, which no fill of the mounted
# volume reaches.
#
#   offline/recovery/*   the recovery fixture (recfiles.py) on ext4 of 4 KiB
#                        blocks (the image file) and of 1 KiB blocks (a loop
#                        device of the test's own), every fourth file kept
#                        among the deleted ones, with marker files deleted
#                        among them too: after the wipe photorec brings back
#                        no deleted file, no copy of a deleted file's
#                        marker and no sector of a marker file is left
#                        anywhere in the image, e2fsck -fn is clean and the
#                        kept files' checksums are unchanged. A second run
#                        writes nothing: every free block holds zeros.
#                        The online wipe of a copy of the same fixture is
#                        judged too, and noted beside it.
#   offline/sparse       a sparse image stays sparse: what du counts does
#                        not grow, and the holes are counted as skipped.
#   offline/stop/*       SIGTERM, SIGHUP or SIGINT during the walk ends the
#                        run by the signal, after its line, with the file
#                        system sound.
#   offline/device/*     a write or the flush the device fails (EIO, by
#                        strace): exit code 3 and the line that says so.
#   offline/refuse/*     what must never be written: a mounted image (and
#                        its loop device), an image bound to a loop device,
#                        a journal that needs recovery, XFS, a whole disk
#                        with a partition table (a loop device made with -P,
#                        and the image itself), an image the user may only
#                        read; each ends with its line and exit code, and
#                        the image's bytes are unchanged. The partition in
#                        that disk is wiped.
#
# Every image lies on a scratch tmpfs of the test's own (at most 8 GiB,
# checked with mountpoint -q before each run), every loop device is one the
# test made; both are removed in the test's trap.
set -uo pipefail
source "$(dirname "$0")/lib.sh"

RECFILES=$E2E_HERE/recfiles.py
MARKER=$E2E_HERE/marker.py
REC_PYTHON=/usr/bin/python3
OFF_SCRATCH_SIZE=2G
OFF_MARKERS="1m:1048576 12k:12288"

off_need() {
  e2e_need_fs ext4
  e2e_need_linux_build
  e2e_need_tool e2fsck debugfs dumpe2fs python3 "$@"
}

# off_scratch : the test's tmpfs, where its images go. Sets SCRATCH.
off_scratch() {
  SCRATCH=$T/scratch
  e2e_tmpfs "$SCRATCH" "$OFF_SCRATCH_SIZE"
}

# off_guard TARGET : refuses to go on unless TARGET is an image on the test's
# scratch tmpfs, or a loop device (or a partition of one) the test made.
off_guard() {
  local target=$1 disk
  if [ -b "$target" ]; then
    disk=$target
    [[ $target =~ ^(/dev/loop[0-9]+)p[0-9]+$ ]] && disk=${BASH_REMATCH[1]}
    grep -q "^own-loop ${disk#/dev/loop}\$" "$E2E_VOLUMES" ||
      e2e_fail "$target is no loop device of this test's own: refusing to run there"
  else
    mountpoint -q "$SCRATCH" || e2e_fail "$SCRATCH is not a mount point: refusing to run there"
    [ "$(stat -c %d "$target")" = "$(stat -c %d "$SCRATCH")" ] ||
      e2e_fail "$target is not on the scratch tmpfs $SCRATCH: refusing to run there"
  fi
}

# off_run OUT TARGET : the Linux build's offline wipe of TARGET, every line
# (standard output and error) in OUT, as root or as OFF_AS says (a command
# prefix). Sets RC.
off_run() {
  local out=$1 target=$2
  off_guard "$target"
  # shellcheck disable=SC2086
  (exec setsid timeout -k 5 "${E2E_RUN_TIMEOUT:-240}" ${OFF_AS:-} "$NULLMARK" "$target") </dev/null >"$out" 2>&1 &
  e2e_wait_run $!
  e2e_info "linux: nullmark $target: exit $RC"
  cat "$out"
}

# off_expect_line OUT TEXT : fails unless a line of OUT holds TEXT.
off_expect_line() {
  grep -qF -- "$2" "$1" || e2e_fail "no line with '$2' in the output: $(tr -d '\r' <"$1" | tr '\n' '|')"
}

# off_field OUT NAME : the number after "NAME " on the closing line
# (written or skipped), without its separators.
off_field() {
  tr -d '\r' <"$1" | sed -n "s/^ Blocks written \([0-9,]*\), skipped \([0-9,]*\) .*/\1 \2/p" |
    awk -v n="$2" '{ gsub(",", ""); print (n == "written" ? $1 : $2) }'
}

# off_fixture IMAGE BLOCK : an ext4 image of 256 MiB with BLOCK-byte blocks:
# the seed files kept, the recovery files written with every fourth one
# kept, and the marker files; then the others deleted. Writes $T/manifest
# (the deleted files), $T/before (the kept files' checksums) and the marker
# blocks $T/block-NAME.
off_fixture() {
  local img=$1 block=$2 mnt=$T/mnt name size marker
  e2e_image ext4 "$img" 256 -b "$block"
  e2e_mount ext4 "$img" "$mnt"
  e2e_seed_files "$mnt"
  "$REC_PYTHON" "$RECFILES" make "$mnt/Documents" "$T/all" 1 || e2e_fail "making the files failed"
  for marker in $OFF_MARKERS; do
    name=${marker%%:*} size=${marker#*:}
    python3 "$MARKER" block "$T/block-$name" || e2e_fail "making the $name marker block failed"
    python3 "$MARKER" write "$T/block-$name" "$mnt/Documents/marker-$name" "$size" >/dev/null ||
      e2e_fail "writing the $name marker failed"
  done
  sync
  # Every fourth file stays, between the deleted ones on the disk.
  mkdir -p "$mnt/Kept"
  awk 'NR % 4 == 0 { print $5 }' "$T/all" | while read -r name; do mv "$mnt/Documents/$name" "$mnt/Kept/"; done
  awk 'NR % 4 != 0' "$T/all" >"$T/manifest"
  rm -r "$mnt/Documents"
  sync
  e2e_snapshot "$mnt" >"$T/before"
  e2e_unmount "$mnt"
}

# off_judge IMAGE DIR : what photorec carves whole of the deleted files
# (DIR/photorec), every copy of a deleted file's marker in the raw image
# (DIR/contents) and the marker files' sectors left (DIR/sectors).
off_judge() {
  local img=$1 dir=$2 mode pid pids=()
  mkdir -p "$dir/carved"
  for mode in freespace wholespace; do
    mkdir -p "$dir/carved/$mode"
    (cd "$dir/carved/$mode" && exec photorec /log /d "$dir/carved/$mode/recup" /cmd "$img" "partition_none,fileopt,everything,enable,$mode,search") >/dev/null 2>&1 &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || e2e_fail "photorec failed on $img"; done
  for mode in freespace wholespace; do
    grep -q 'PhotoRec exited normally' "$dir/carved/$mode/photorec.log" || e2e_fail "photorec did not end normally on $img ($mode)"
  done
  "$REC_PYTHON" "$RECFILES" judge "$T/manifest" "$dir/carved" >"$dir/photorec" || e2e_fail "judging photorec's files failed"
  "$REC_PYTHON" "$RECFILES" places "$T/manifest" "$img" >"$dir/places" || e2e_fail "finding the markers in $img failed"
  awk '$3 == "content" { print $2 }' "$dir/places" | sort -u >"$dir/contents"
  local blocks=() marker lines
  for marker in $OFF_MARKERS; do blocks+=("$T/block-${marker%%:*}"); done
  e2e_get lines python3 "$MARKER" count "${blocks[@]}" "$img"
  sed 's/.*sectors=//' <<<"$lines" | awk '{ n += $1 } END { print n + 0 }' >"$dir/sectors"
  rm -rf "$dir/carved"
}

off_count() { wc -l <"$1" | tr -d ' '; }
off_summary() { echo "photorec $(off_count "$1/photorec") whole, $(off_count "$1/contents") deleted files' markers and $(cat "$1/sectors") marker sectors in the image"; }

# off_recovery_case BLOCK WHERE : the fixture on BLOCK-byte blocks, wiped as
# an image file (WHERE image) or through a loop device (device).
off_recovery_case() {
  local block=$1 where=$2
  off_need photorec
  "$REC_PYTHON" -c 'import PIL' 2>/dev/null || e2e_skip "no Pillow for $REC_PYTHON (Debian's python3-pil)"
  off_scratch
  local img=$SCRATCH/ext4.img total target
  off_fixture "$img" "$block"
  total=$(off_count "$T/manifest")
  off_judge "$img" "$T/judged-before"
  e2e_info "before the wipe, of $total deleted files: $(off_summary "$T/judged-before")"
  [ "$(off_count "$T/judged-before/contents")" -eq "$total" ] ||
    e2e_fail "only $(off_count "$T/judged-before/contents") of the $total deleted files are in the image before the wipe"
  [ "$(off_count "$T/judged-before/photorec")" -gt 0 ] || e2e_fail "photorec finds nothing before the wipe: the test would prove nothing"
  [ "$(cat "$T/judged-before/sectors")" -gt 0 ] || e2e_fail "no marker sector before the wipe: the test would prove nothing"

  # What the online wipe (the fill of the mounted volume, as root, no trim)
  # leaves of the same fixture, for the record beside the offline wipe's.
  local copy=$SCRATCH/online.img
  cp --sparse=always "$img" "$copy"
  E2E_DISCARD=off e2e_mount ext4 "$copy" "$T/mnt-online"
  e2e_run_on_root linux "$T/out-online" "$T/mnt-online"
  [ "$RC" -eq "$EXIT_DONE" ] || e2e_fail "the online wipe of the copy ended with exit code $RC"
  e2e_unmount "$T/mnt-online"
  off_judge "$copy" "$T/judged-online"
  rm -f "$copy"
  e2e_info "after the online wipe of a copy: $(off_summary "$T/judged-online")"

  target=$img
  if [ "$where" = device ]; then
    E2E_DISCARD=off e2e_attach "$img"
    target=$LOOP_DEV
  fi
  off_run "$T/out" "$target"
  [ "$RC" -eq "$EXIT_DONE" ] || e2e_fail "the offline wipe ended with exit code $RC, not $EXIT_DONE"
  off_expect_line "$T/out" "Writing zeros over the free blocks .........."
  local written
  written=$(off_field "$T/out" written)
  e2e_int "$written" "the blocks written"
  [ "$written" -gt 0 ] || e2e_fail "the wipe wrote no block"
  # Everything free holds zeros now: a second run finds nothing to write.
  off_run "$T/again" "$target"
  [ "$RC" -eq "$EXIT_DONE" ] || e2e_fail "the second offline wipe ended with exit code $RC"
  e2e_expect_eq "$(off_field "$T/again" written)" 0 "blocks the second run wrote"
  [ "$where" != device ] || e2e_detach "$LOOP_DEV"

  e2e_fsck ext4 "$img"
  off_judge "$img" "$T/judged-after"
  e2e_info "after the offline wipe: $(off_summary "$T/judged-after")"
  e2e_note "offline ext4 ${block}-byte blocks ($where), $total deleted files among kept ones: before $(off_summary "$T/judged-before"); after the online wipe of a copy $(off_summary "$T/judged-online"); after the offline wipe $(off_summary "$T/judged-after"); $written blocks written"
  e2e_mount ext4 "$img" "$T/mnt" ro
  e2e_snapshot "$T/mnt" | diff "$T/before" - >&2 || e2e_fail "the kept files changed"
  e2e_unmount "$T/mnt"
  local what
  for what in photorec contents; do
    [ ! -s "$T/judged-after/$what" ] ||
      e2e_fail "$(off_count "$T/judged-after/$what") deleted files left in '$what' after the offline wipe: $(head -n 3 "$T/judged-after/$what" | tr '\n' ' ')"
  done
  e2e_expect_eq "$(cat "$T/judged-after/sectors")" 0 "marker sectors left after the offline wipe"
}

# A sparse image: the kept files, a deleted file of random bytes, holes
# elsewhere. The wipe writes the deleted file's blocks and no others.
off_sparse() {
  off_need
  off_scratch
  local img=$SCRATCH/sparse.img mnt=$T/mnt before after
  e2e_image ext4 "$img" 1024 -b 4096
  e2e_mount ext4 "$img" "$mnt"
  e2e_seed_files "$mnt"
  e2e_random_file "$mnt/deleted" 20000000
  sync
  rm "$mnt/deleted"
  e2e_unmount "$mnt"
  before=$(du -k "$img" | cut -f1)
  off_run "$T/out" "$img"
  [ "$RC" -eq "$EXIT_DONE" ] || e2e_fail "the offline wipe ended with exit code $RC"
  after=$(du -k "$img" | cut -f1)
  e2e_info "du: $before KiB before, $after KiB after"
  [ "$after" -le "$before" ] || e2e_fail "the image grew from $before KiB to $after KiB: holes were written"
  local written skipped
  written=$(off_field "$T/out" written) skipped=$(off_field "$T/out" skipped)
  e2e_int "$written" "the blocks written"
  e2e_int "$skipped" "the blocks skipped"
  # The deleted file's 4,883 blocks, give or take the blocks of its extent
  # tree; the rest of the free space was never written.
  [ "$written" -ge 4883 ] && [ "$written" -le 4900 ] || e2e_fail "$written blocks written, not the deleted file's 4,883"
  [ "$skipped" -gt 200000 ] || e2e_fail "only $skipped blocks skipped on a volume of 262,144 mostly empty ones"
  e2e_fsck ext4 "$img"
  e2e_note "sparse image of 1 GiB: du $before KiB before the wipe, $after KiB after; $written blocks written, $skipped skipped"
}

# off_stop SIGNAL STATUS : a stop asked by SIGNAL (TERM, HUP, INT: Ctrl+C)
# while the walk writes: the run ends after the run
# of blocks in hand, by the signal, with its line; the blocks written stay
# zeros and the file system is sound. The program is held (SIGSTOP) as soon
# as it begins the walk, over a deleted file of 900 MB that takes it a
# while, so that the signal lands in the walk.
off_stop() {
  local signal=$1 status=$2
  off_need
  off_scratch
  local img=$SCRATCH/stop.img mnt=$T/mnt fifo=$T/fifo line pid
  e2e_image ext4 "$img" 1024 -b 4096
  e2e_mount ext4 "$img" "$mnt"
  e2e_random_file "$mnt/deleted" 900000000
  sync
  rm "$mnt/deleted"
  e2e_unmount "$mnt"
  off_guard "$img"
  mkfifo "$fifo"
  (exec setsid timeout -k 5 "${E2E_RUN_TIMEOUT:-240}" "$NULLMARK" "$img") </dev/null >"$fifo" 2>&1 &
  local job=$!
  e2e_on_exit "e2e_end_run $job"
  exec 3<"$fifo"
  : >"$T/out"
  while IFS= read -r line <&3; do
    echo "$line" >>"$T/out"
    [[ $line == *"reserves included"* ]] && break
  done
  pid=$(ps -o pid= --ppid "$job" | tr -d ' ')
  e2e_int "$pid" "the program's process id"
  kill -STOP "$pid"
  kill "-$signal" "$pid"
  kill -CONT "$pid"
  cat <&3 >>"$T/out"
  exec 3<&-
  wait "$job"
  RC=$?
  cat "$T/out"
  e2e_expect_eq "$RC" "$status" "the exit status of a run stopped by SIG$signal"
  off_expect_line "$T/out" "Stop requested! Aborting; the blocks written so far hold zeros."
  local written
  written=$(off_field "$T/out" written)
  e2e_int "$written" "the blocks written"
  [ "$written" -lt 219727 ] || e2e_fail "$written blocks written: the walk was not stopped before the deleted file's end"
  e2e_fsck ext4 "$img"
  e2e_note "stopped by SIG$signal after $written of the deleted file's 219,727 blocks"
}

# off_device_fault CALL TEXT : the offline wipe under strace, which makes
# CALL (pwrite64, fsync) fail with EIO, over an image with a deleted file to
# write: the run ends with exit code 3 and TEXT, after the closing line.
off_device_fault() {
  local call=$1 text=$2
  off_need strace
  off_scratch
  local img=$SCRATCH/fault.img mnt=$T/mnt
  e2e_image ext4 "$img" 64
  e2e_mount ext4 "$img" "$mnt"
  e2e_random_file "$mnt/deleted" 2000000
  sync
  rm "$mnt/deleted"
  e2e_unmount "$mnt"
  off_guard "$img"
  (exec setsid timeout -k 5 120 strace -qq -o /dev/null -e "trace=$call" -e "inject=$call:error=EIO" "$NULLMARK" "$img") </dev/null >"$T/out" 2>&1 &
  e2e_wait_run $!
  cat "$T/out"
  e2e_expect_eq "$RC" "$EXIT_NOT_WIPED" "exit code with $call failing"
  off_expect_line "$T/out" " Blocks written "
  off_expect_line "$T/out" "$text"
  e2e_fsck ext4 "$img"
}

# off_unchanged IMAGE SUM : fails unless IMAGE's checksum is still SUM.
off_unchanged() {
  [ "$(sha256sum <"$1")" = "$2" ] || e2e_fail "the refused run changed $1"
}

# off_refusal OUT CODE TEXT : the run OUT ended with CODE and TEXT, and
# wrote nothing (no walk began).
off_refusal() {
  [ "$RC" -eq "$2" ] || e2e_fail "the run ended with exit code $RC, not $2"
  off_expect_line "$1" "$3"
  ! grep -q 'Writing zeros' "$1" || e2e_fail "the refused run began to write"
}

off_refuse_mounted() {
  off_need
  off_scratch
  local img=$SCRATCH/ext4.img
  e2e_image ext4 "$img" 64
  e2e_mount ext4 "$img" "$T/mnt"
  off_run "$T/image" "$img"
  off_refusal "$T/image" "$EXIT_NOT_WIPED" "is mounted or in use; unmount it"
  off_run "$T/device" "$VOL_DEV"
  off_refusal "$T/device" "$EXIT_NOT_WIPED" "is mounted or in use; unmount it"
  e2e_unmount "$T/mnt"
}

off_refuse_bound() {
  off_need
  off_scratch
  local img=$SCRATCH/ext4.img sum
  e2e_image ext4 "$img" 64
  sum=$(sha256sum <"$img")
  e2e_attach "$img"
  off_run "$T/out" "$img"
  off_refusal "$T/out" "$EXIT_NOT_WIPED" "is mounted or in use; unmount it"
  e2e_detach "$LOOP_DEV"
  off_unchanged "$img" "$sum"
}

off_refuse_journal() {
  off_need
  off_scratch
  local img=$SCRATCH/ext4.img sum
  e2e_image ext4 "$img" 64
  debugfs -w -R 'feature needs_recovery' "$img" >/dev/null 2>&1 || e2e_fail "debugfs could not mark the journal"
  sum=$(sha256sum <"$img")
  off_run "$T/out" "$img"
  off_refusal "$T/out" "$EXIT_NOT_WIPED" "its journal needs recovery); run e2fsck on it first."
  off_unchanged "$img" "$sum"
}

off_refuse_xfs() {
  off_need mkfs.xfs
  off_scratch
  local img=$SCRATCH/xfs.img sum
  e2e_image xfs "$img" 320
  sum=$(sha256sum <"$img")
  off_run "$T/out" "$img"
  off_refusal "$T/out" "$EXIT_FOLDER_NOT_FOUND" "Not found: an ext2, ext3 or ext4 file system in \"$img\"; it holds XFS."
  off_expect_line "$T/out" "Mount it and give its folder"
  off_unchanged "$img" "$sum"
}

# A user who may only read the image: a file that holds no volume is not
# found, as for the online wipe; an ext4 image is refused for the right to
# write, and neither changes.
off_refuse_no_right() {
  off_need
  off_scratch
  local text=$SCRATCH/notes.txt img=$SCRATCH/ext4.img sum
  echo "a file of text" >"$text"
  e2e_image ext4 "$img" 64
  chmod 644 "$text" "$img"
  sum=$(sha256sum <"$img")
  OFF_AS="${E2E_NOBODY[*]}" off_run "$T/text" "$text"
  off_refusal "$T/text" "$EXIT_FOLDER_NOT_FOUND" "Not found: \"$text/\""
  OFF_AS="${E2E_NOBODY[*]}" off_run "$T/image" "$img"
  off_refusal "$T/image" "$EXIT_NOT_WIPED" "Error: No right to write to \"$img\"."
  off_unchanged "$img" "$sum"
}

# A disk image with a partition table and ext4 in its partition, on a loop
# device made with -P: the whole disk is refused, its partition is wiped.
off_refuse_whole_disk() {
  off_need
  off_scratch
  local img=$SCRATCH/disk.img sum
  truncate -s 96M "$img"
  # One Linux partition from sector 2048 to the end, in a DOS table.
  python3 - "$img" <<'PY' || e2e_fail "writing the partition table failed"
import struct, sys
with open(sys.argv[1], "r+b") as disk:
    disk.seek(446)
    disk.write(struct.pack("<B3sB3sII", 0, b"\0\0\0", 0x83, b"\0\0\0", 2048, 96 * 2048 - 2048))
    disk.seek(510)
    disk.write(b"\x55\xaa")
PY
  e2e_own_loop off || e2e_fail "could not make a loop device"
  losetup -P "$LOOP_DEV" "$img" || e2e_fail "losetup -P of $img on $LOOP_DEV failed"
  e2e_register "loop $LOOP_DEV $img"
  for _ in $(seq 20); do [ -b "${LOOP_DEV}p1" ] && break; sleep 0.1; done
  # A kernel built without the DOS table's reader (CONFIG_MSDOS_PARTITION)
  # finds no partition by itself: partx tells it the one the table holds.
  [ -b "${LOOP_DEV}p1" ] || partx -a "$LOOP_DEV" || e2e_fail "partx -a $LOOP_DEV failed"
  for _ in $(seq 50); do [ -b "${LOOP_DEV}p1" ] && break; sleep 0.1; done
  [ -b "${LOOP_DEV}p1" ] || e2e_fail "no partition device ${LOOP_DEV}p1"
  mkfs.ext4 -q -F "${LOOP_DEV}p1" || e2e_fail "mkfs.ext4 of ${LOOP_DEV}p1 failed"
  sum=$(sha256sum <"$LOOP_DEV")
  off_run "$T/disk" "$LOOP_DEV"
  off_refusal "$T/disk" "$EXIT_FOLDER_NOT_FOUND" "a whole disk with partitions."
  off_unchanged "$LOOP_DEV" "$sum"
  off_run "$T/partition" "${LOOP_DEV}p1"
  [ "$RC" -eq "$EXIT_DONE" ] || e2e_fail "the wipe of the partition ended with exit code $RC"
  off_expect_line "$T/partition" " Blocks written "
  local fsck
  fsck=$(e2fsck -fn "${LOOP_DEV}p1" 2>&1) || e2e_fail "the partition's file system is damaged after the wipe: $(tail -n 5 <<<"$fsck")"
  partx -d "$LOOP_DEV" 2>/dev/null
  e2e_detach "$LOOP_DEV"
  # The same disk as an image file: its partition table is no file system.
  sum=$(sha256sum <"$img")
  off_run "$T/image" "$img"
  off_refusal "$T/image" "$EXIT_FOLDER_NOT_FOUND" "it holds a partition table."
  off_unchanged "$img" "$sum"
}

e2e_init
e2e_test offline/recovery/ext4-4k-image off_recovery_case 4096 image
e2e_test offline/recovery/ext4-1k-device off_recovery_case 1024 device
e2e_test offline/sparse off_sparse
for stop in TERM:143 HUP:129 INT:130; do
  e2e_test "offline/stop/${stop%:*}" off_stop "${stop%:*}" "${stop#*:}"
done
e2e_test offline/device/write-eio off_device_fault pwrite64 "Error: The device refused the zeros at byte "
e2e_test offline/device/flush-eio off_device_fault fsync "Error: The device did not take the zeros written to "
e2e_test offline/refuse/mounted off_refuse_mounted
e2e_test offline/refuse/bound-loop off_refuse_bound
e2e_test offline/refuse/journal off_refuse_journal
e2e_test offline/refuse/xfs off_refuse_xfs
e2e_test offline/refuse/no-right off_refuse_no_right
e2e_test offline/refuse/whole-disk off_refuse_whole_disk
