#!/usr/bin/env bash
# Windows and Linux agree: the two builds, run on the same volume, print the
# same lines and end with the same exit codes. What differs, and why:
# - how each names the target and ends its lines: the Linux build by the
#   folder's path (/mnt/x/), with LF, and its error lines on standard error;
#   the Windows build by the letter the test maps (N:\), with CR LF, every
#   line on standard output. The comparison reads both targets as one and
#   the Linux build's error lines after its other lines;
# - the help: each build has its own text, for its own form of argument; of a
#   call without an argument only the banner and the exit code must agree;
# - on ext4, two byte figures (agree_figures checks both): Wine tells a
#   Windows program a volume's size and free space in whole 4 KiB units,
#   rounded down, while the Linux build gives the file system's own blocks
#   (1 KiB on the small volumes mkfs.ext4 makes); and the Linux build run as
#   root counts the blocks ext4 reserves for root as free, since root can fill
#   them, while Wine reports statfs's f_bavail, which leaves them out. Either
#   changes the work files too, so the wipes compared line by line run on an
#   ext4 volume of 4 KiB blocks without a root reserve.
# - the trim line: the Linux build trims the free space after the wipe where
#   the system lets it (as root on a loop device, and on ntfs-3g, which trims
#   for anyone), Windows offers a program no trim; so one " Trimmed " line
#   after the last free-space line is taken out of the Linux output, and only
#   that line.
# - the count of small work files on NTFS: a small file the Windows build
#   makes under Wine takes two file records through ntfs-3g (seen in the
#   image: one with the file, which has a security descriptor of its own, and
#   one left empty), the Linux build's one, so fewer fit in the free records;
#   both builds must print the line, and its count is left out.
# - on ext4 under Wine, one cluster at the end of the fill: once work files
#   are flushed before they are closed, the free space Wine reports right
#   after the last full work file is now and then 4,096 bytes where the Linux
#   build reads 0 (measured: in about half of the runs under Wine, in none of
#   the Linux build's), and the Windows build fills that cluster with one more
#   small work file. Such a file (a progress line ending in 0 after one ending
#   in 4,096, and its dot in the restore line) is the one difference allowed;
#   the comparison says when it saw one.
# - under the Linux build, the same the other way round: the folder of its
#   own in which the Linux build checks each work file before its delete is
#   made with the first work file and takes a block on ext4 and exFAT, so the
#   first work file, sized to the free space before it, leaves a little
#   (measured: 4,096 bytes on ext4, 20,480 on exFAT); the build fills it with
#   one more small work file. The allowance for the Linux build takes such a
#   rest of up to 65,536 bytes; the folder is gone before the last
#   free-space line, which must agree as before.
set -uo pipefail
source "$(dirname "$0")/lib.sh"

# agree_compare LINUX_OUT LINUX_TARGET WINDOWS_OUT WINDOWS_TARGET : the same
# lines, once each build's target is read as one.
agree_compare() {
  python3 "$E2E_HERE/agree.py" "$@"
}

# agree_case KIND [FS] : prepares a volume for KIND, runs both builds on it
# with the arguments of KIND, and compares. A tmpfs takes both runs one after
# the other; a file system in an image is copied before the first run and each
# build runs on its own copy, so that both start from the very same volume
# (runs in a row on one volume would not: ext4 and XFS change their metadata
# as a run creates and deletes its files, so the second run would start from
# other figures).
agree_case() {
  local kind=$1 fs=${2:-tmpfs} mnt=$T/mnt
  e2e_need_fs "$fs"
  e2e_need_linux_build
  e2e_need_windows_build
  if [ "$fs" = tmpfs ]; then
    e2e_tmpfs "$mnt" 64M
    e2e_seed_files "$mnt"
  else
    local opts=()
    [ "$fs" = ext4 ] && opts=(-b 4096 -m 0)
    e2e_image "$fs" "$T/linux.img" "$(e2e_image_mib "$fs")" "${opts[@]}"
    e2e_mount "$fs" "$T/linux.img" "$mnt"
    e2e_seed_files "$mnt"
    e2e_unmount "$mnt"
    cp --sparse=always "$T/linux.img" "$T/windows.img"
    e2e_mount "$fs" "$T/linux.img" "$mnt"
  fi
  local args_linux=(.) args_windows=(N) target_linux=$mnt/ target_windows='N:\'
  case $kind in
    help) args_linux=() args_windows=() ;;
    not-found) args_linux=(@) args_windows=(@) target_linux=$mnt/@/ target_windows='@:\' ;;
    work-files-present) e2e_random_file "$mnt/00000001.NM!" 10 ;;
    read-only) mount -o remount,ro "$mnt" || e2e_fail "could not remount read-only" ;;
    wipe) ;;
  esac
  e2e_run_linux "$T/linux" "$mnt" "$mnt" "${args_linux[@]}"
  local linux_rc=$RC
  if [ "$fs" != tmpfs ]; then
    e2e_unmount "$mnt"
    e2e_mount "$fs" "$T/windows.img" "$mnt"
  fi
  e2e_wine_drive N "$mnt"
  e2e_run_windows "$T/windows" N "$mnt" "${args_windows[@]}"
  local windows_rc=$RC
  e2e_wine_undrive N
  echo "linux (exit $linux_rc):"; cat "$T/linux" "$T/linux.err"
  echo "windows (exit $windows_rc):"; cat "$T/windows"
  [ "$linux_rc" = "$windows_rc" ] || e2e_fail "exit codes differ: Linux $linux_rc, Windows $windows_rc"
  if [ "$kind" = help ]; then
    e2e_expect_eq "$(head -n 1 "$T/linux")" "$(head -n 1 "$T/windows" | tr -d '\r')" "the banners"
    e2e_note "help: the banner alike, exit code $linux_rc on both"
    return 0
  fi
  agree_compare "$T/linux" "$target_linux" "$T/windows" "$target_windows" >"$T/compared"
  local same=$?
  cat "$T/compared"
  [ "$same" -eq 0 ] || e2e_fail "the outputs differ (above)"
  e2e_note "$kind${2:+ on $fs}: $(wc -l <"$T/linux") lines alike, exit code $linux_rc on both"
}

# The two figures that differ on a default ext4 volume (1 KiB blocks, 5 %
# reserved for root), each as its reason gives it: the size, in Wine's whole
# 4 KiB units; the first free space, the Linux build's with the root reserve
# and Wine's without it, in 4 KiB units. Both runs are on the volume mounted
# read-only: the figures are read before the fill, and the Windows build
# would otherwise spend minutes under Wine filling the root reserve it does
# not see with 1 KiB small work files.
agree_figures() {
  local mnt=$T/mnt
  e2e_need_fs ext4
  e2e_need_linux_build
  e2e_need_windows_build
  [ "$(id -u)" -eq 0 ] || e2e_skip "needs root"
  e2e_image ext4 "$T/linux.img" 256
  cp --sparse=always "$T/linux.img" "$T/windows.img"
  e2e_mount ext4 "$T/linux.img" "$mnt" ro
  local bs total bavail reserve
  read -r bs total bavail < <(stat -f -c '%S %b %a' "$mnt")
  reserve=$(dumpe2fs -h "$VOL_DEV" 2>/dev/null | awk -F: '/^Reserved block count/ {print $2 + 0}')
  e2e_run_linux "$T/linux" "$mnt" "$mnt" .
  e2e_unmount "$mnt"
  e2e_mount ext4 "$T/windows.img" "$mnt" ro
  e2e_wine_drive N "$mnt"
  e2e_run_windows "$T/windows" N "$mnt" N
  e2e_wine_undrive N
  cat "$T/linux" "$T/windows"
  local figure='s/.*\(Size of [^ ]* \| Free space \)\([0-9,]*\) bytes.*/\2/p'
  local ls lf ws wf
  ls=$(sed -n 3p "$T/linux" | sed -n "$figure" | tr -d ,)
  lf=$(sed -n 4p "$T/linux" | sed -n "$figure" | tr -d ,)
  ws=$(sed -n 3p "$T/windows" | sed -n "$figure" | tr -d ,)
  wf=$(sed -n 4p "$T/windows" | sed -n "$figure" | tr -d ,)
  e2e_info "block size $bs, $total blocks, $bavail available, $reserve reserved for root"
  e2e_expect_eq "$ls" $((total * bs)) "the Linux build's size"
  e2e_expect_eq "$ws" $((total * bs / 4096 * 4096)) "Wine's size"
  e2e_expect_eq "$lf" $(((bavail + reserve) * bs)) "the Linux build's free space (with the root reserve)"
  e2e_expect_eq "$wf" $((bavail * bs / 4096 * 4096)) "Wine's free space (without it)"
  e2e_note "ext4 of $bs-byte blocks: size $ls (Linux) and $ws (Wine), free space $lf and $wf"
}

e2e_init
for kind in help not-found work-files-present read-only; do
  e2e_test "agree/$kind" agree_case "$kind"
done
e2e_test agree/figures/ext4 agree_figures
# Not btrfs and XFS: the free space a run reads there right after a work file
# depends on timing rather than on the platform (btrfs counts written data as
# used only once it has gone to the disk; XFS converts delayed allocations
# and trims its speculative preallocations when it gets to them), and with it
# the figures of the progress lines and the number of work files.
for fs in tmpfs ext4 ntfs exfat; do
  e2e_test "agree/wipe/$fs" agree_case wipe "$fs"
done
