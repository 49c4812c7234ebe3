#!/usr/bin/env bash
# Small deleted files and their names: NTFS keeps a small file, names and
# all, inside its record in the master file table, where filling the clusters
# never reaches it. After the fill the program writes small work files into
# the free records. Here, through ntfs-3g and with both builds: 200 small files
# of 500 bytes, each with a token of its own, and a folder of 50 files whose
# names carry a token, all deleted before the wipe; afterwards none of the
# small files' contents may be left in the image, and the names left are
# counted and reported. On file systems that keep no data in their records the
# phase ends after its first file and the output is that of a run without it;
# btrfs, which keeps small files inline in its metadata, reports what the
# phase did there.
set -uo pipefail
source "$(dirname "$0")/lib.sh"

RECORDS_MIB=512
SMALL_FILES=200
NAMED_FILES=50

# records_tokens IMAGE : prints "contents=N names=M": how many of the small
# files' tokens are in the image, and how often a name token is (in UTF-16, as
# NTFS keeps names).
records_tokens() {
  python3 - "$1" <<'EOF'
import mmap, re, sys
with open(sys.argv[1], "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as d:
    contents = len(set(re.findall(rb"NMSMALL([0-9]{4})TOKEN", d)))
    digit = b"[0-9]\x00"
    name = re.escape("NMNAME".encode("utf-16-le")) + digit + digit + re.escape("TOKEN".encode("utf-16-le"))
    names = len(re.findall(name, d))
print("contents=%d names=%d" % (contents, names))
EOF
}

# The small files, each 500 bytes of its own token, and the folder of named
# files; written, synced, deleted, synced.
records_seed_deleted() {
  local mnt=$1
  python3 - "$mnt" "$SMALL_FILES" "$NAMED_FILES" <<'EOF'
import os, sys
mnt, small, named = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for i in range(small):
    token = b"NMSMALL%04dTOKEN" % i
    with open(os.path.join(mnt, "small%03d.txt" % i), "wb") as f:
        f.write((token * (500 // len(token) + 1))[:500])
os.mkdir(os.path.join(mnt, "names"))
for i in range(named):
    with open(os.path.join(mnt, "names", "NMNAME%02dTOKEN.txt" % i), "wb") as f:
        f.write(b"x")
EOF
  sync
  rm -r "$mnt"/small*.txt "$mnt/names"
  sync
}

# records_run BUILD OUT MOUNTPOINT : one wipe of the volume; sets TARGET to
# the folder as the program names it.
records_run() {
  local build=$1 out=$2 mnt=$3
  case $build in
    linux)
      e2e_run_linux "$out" "$mnt" "$mnt" .
      TARGET='C:\'
      ;;
    windows)
      e2e_wine_drive N "$mnt"
      e2e_run_windows "$out" N "$mnt" N
      e2e_wine_undrive N
      TARGET='N:\'
      ;;
  esac
  cat "$out"
  [ "$RC" -eq 0 ] || e2e_fail "the wipe ended with exit code $RC, not 0"
  [ ! -s "$out.err" ] || e2e_fail "the wipe wrote to standard error: $(head -c 300 "$out.err")"
  python3 "$E2E_HERE/output.py" run "$out" "$TARGET" >"$T/summary" || e2e_fail "$(tail -n 1 "$T/summary")"
  cat "$T/summary"
  [ -z "$(e2e_work_files "$mnt")" ] || e2e_fail "work files are left on the volume: $(e2e_work_files "$mnt" | head -n 3)"
}

summary_field() { tr ' ' '\n' <"$T/summary" | sed -n "s/^$1=//p"; }

# records_ntfs BUILD SECTOR MIB : mkntfs makes 1 KiB records on 512-byte
# sectors and records of the sector size on larger ones, so a sector size of
# 4096 gives 4 KiB records.
records_ntfs() {
  local build=$1 sector=$2 mib=$3
  e2e_need_fs ntfs
  e2e_need_tool python3 ntfsfix ntfsinfo
  if [ "$build" = windows ]; then e2e_need_windows_build; else e2e_need_linux_build; fi
  local img=$T/ntfs.img mnt=$T/mnt
  e2e_image ntfs "$img" "$mib" -s "$sector"
  local record
  record=$(ntfsinfo -m "$img" 2>/dev/null | awk -F: '/MFT Record Size/ {print $2 + 0}')
  e2e_info "MFT records of $record bytes"
  e2e_mount ntfs "$img" "$mnt"
  e2e_seed_files "$mnt"
  records_seed_deleted "$mnt"
  e2e_snapshot "$mnt" >"$T/before"
  e2e_unmount "$mnt"
  local before
  before=$(records_tokens "$img")
  e2e_info "before the wipe: $before"
  [ "${before%% *}" = "contents=$SMALL_FILES" ] || e2e_fail "the deleted small files are not all in the image before the wipe ($before): the test would prove nothing"

  e2e_mount ntfs "$img" "$mnt"
  records_run "$build" "$T/out" "$mnt"
  local small
  small=$(summary_field small)
  [ "$small" -gt 0 ] || e2e_fail "no small work files on NTFS"
  e2e_snapshot "$mnt" >"$T/after"
  diff "$T/before" "$T/after" >&2 || e2e_fail "files on the volume changed during the run"
  e2e_unmount "$mnt"
  ntfsfix -n "$img" >"$T/fsck" 2>&1 || e2e_fail "ntfsfix -n finds the volume damaged: $(tail -n 3 "$T/fsck")"
  local after
  after=$(records_tokens "$img")
  e2e_info "after the wipe: $after"
  [ "${after%% *}" = "contents=0" ] || e2e_fail "deleted small files are still in the image after the wipe: $after of $SMALL_FILES"
  e2e_note "ntfs/$build, $record-byte records: $small small work files; small files' contents ${before%% *} before, ${after%% *} after; name tokens ${before#* } before, ${after#* } after"
}

# records_none FS : a file system that keeps no file data in its records (or
# inodes): the phase ends after one file, which is deleted at once, and the
# output is that of a run without the phase (no line of its own, no dot for
# the file in the restore).
records_none() {
  local fs=$1
  e2e_need_fs "$fs"
  e2e_need_tool python3
  e2e_need_linux_build
  local img=$T/$fs.img mnt=$T/mnt mib=256
  [ "$fs" = xfs ] && mib=512 # XFS refuses less than 300 MiB
  e2e_image "$fs" "$img" "$mib"
  e2e_mount "$fs" "$img" "$mnt"
  e2e_seed_files "$mnt"
  e2e_snapshot "$mnt" >"$T/before"
  records_run linux "$T/out" "$mnt"
  e2e_expect_eq "$(summary_field small)" 0 "small work files on $fs"
  e2e_snapshot "$mnt" >"$T/after"
  diff "$T/before" "$T/after" >&2 || e2e_fail "files on the volume changed during the run"
  e2e_note "$fs: no small work file kept, the output as without the phase"
}

# btrfs keeps files of up to a page inline in its metadata: the phase goes on
# there until the metadata is full, and its count and time are reported.
records_btrfs() {
  e2e_need_fs btrfs
  e2e_need_tool python3
  e2e_need_linux_build
  local img=$T/btrfs.img mnt=$T/mnt
  e2e_image btrfs "$img" "$RECORDS_MIB"
  e2e_mount btrfs "$img" "$mnt"
  e2e_seed_files "$mnt"
  e2e_snapshot "$mnt" >"$T/before"
  # Each line stamped as it comes, to time the phase.
  (cd "$mnt" && exec setsid timeout -k 5 "${E2E_RUN_TIMEOUT:-240}" "$NULLMARK" .) </dev/null 2>"$T/out.err" |
    python3 -c '
import sys, time
start = time.monotonic()
out = open(sys.argv[1], "wb")
for chunk in iter(lambda: sys.stdin.buffer.read1(65536), b""):
    out.write(chunk)
    out.flush()
    if b"Writing small work files" in chunk:
        print("small-start %.3f" % (time.monotonic() - start), flush=True)
    if b"Restoring free space" in chunk:
        print("restore-start %.3f" % (time.monotonic() - start), flush=True)
' "$T/out" >"$T/stamps"
  RC=${PIPESTATUS[0]}
  cat "$T/out" "$T/stamps"
  [ "$RC" -eq 0 ] || e2e_fail "the wipe ended with exit code $RC, not 0"
  python3 "$E2E_HERE/output.py" run "$T/out" 'C:\' >"$T/summary" || e2e_fail "$(tail -n 1 "$T/summary")"
  [ -z "$(e2e_work_files "$mnt")" ] || e2e_fail "work files are left on the volume"
  e2e_snapshot "$mnt" >"$T/after"
  diff "$T/before" "$T/after" >&2 || e2e_fail "files on the volume changed during the run"
  local small from to
  small=$(summary_field small)
  from=$(sed -n 's/^small-start //p' "$T/stamps")
  to=$(sed -n 's/^restore-start //p' "$T/stamps")
  if [ "$small" -gt 0 ] && [ -n "$from" ] && [ -n "$to" ]; then
    e2e_note "btrfs $RECORDS_MIB MiB: $small small work files in about $(python3 -c "print('%.1f' % ($to - $from))") s"
  else
    e2e_note "btrfs $RECORDS_MIB MiB: $small small work files"
  fi
}

e2e_init
for build in linux windows; do
  e2e_test "records/ntfs/$build" records_ntfs "$build" 512 "$RECORDS_MIB"
done
# Smaller, to keep the suite short: the records do not depend on the size.
e2e_test "records/ntfs-4k-records/linux" records_ntfs linux 4096 256
for fs in ext4 xfs exfat; do
  e2e_test "records/$fs/linux" records_none "$fs"
done
e2e_test "records/btrfs/linux" records_btrfs
