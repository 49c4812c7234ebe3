# shellcheck shell=bash
# Scratch volumes of the end-to-end suite: image files, loop devices (shared
# ones and the suite's own), mounts and tmpfs, their release on every path,
# the guard that keeps a run off the machine's own disk, and the files a test
# puts on a volume to see that a run leaves them. Sourced by lib.sh.

# shellcheck source=own_loop.sh
source "$E2E_HERE/own_loop.sh"

# Every mount and loop device is written to $E2E_VOLUMES as it is made, so the
# test's exit trap (and the script's sweep after it) can undo it on every path.

e2e_register() { echo "$*" >>"$E2E_VOLUMES"; }

# e2e_image FS IMAGE MIB [MKFS OPTIONS...] : a fresh image file holding a new FS.
e2e_image() {
  local fs=$1 img=$2 mib=$3 dev
  shift 3
  rm -f "$img"
  truncate -s "${mib}M" "$img"
  e2e_attach "$img"
  dev=$LOOP_DEV
  case $fs in
    ext4) mkfs.ext4 -q -F "$@" "$dev" ;;
    xfs) mkfs.xfs -q -f "$@" "$dev" ;;
    btrfs) mkfs.btrfs -q -f "$@" "$dev" >/dev/null ;;
    ntfs) mkntfs -q -F -f "$@" "$dev" ;;
    exfat) mkfs.exfat "$@" "$dev" >/dev/null ;;
  esac || e2e_fail "mkfs of $fs failed"
  e2e_detach "$dev"
}

# e2e_image_mib FS : the size of image the tests give FS, in MiB: XFS refuses
# less than 300 MiB.
e2e_image_mib() { [ "$1" = xfs ] && echo 512 || echo 256; }

# e2e_fsck FS IMAGE : fails unless the file system in IMAGE is still
# consistent after a run.
e2e_fsck() {
  local fs=$1 img=$2 out
  case $fs in
    ext4) out=$(e2fsck -fn "$img" 2>&1) ;;
    xfs) out=$(xfs_repair -n -f "$img" 2>&1) ;;
    btrfs) out=$(btrfs check --readonly "$img" 2>&1) ;;
    ntfs) out=$(ntfsfix -n "$img" 2>&1) ;;
    exfat) out=$(fsck.exfat -n "$img" 2>&1) ;;
  esac || e2e_fail "the $fs file system is damaged after the run: $(echo "$out" | tail -n 5)"
}

# e2e_attach IMAGE : sets LOOP_DEV to a loop device of the test's own, made
# for it and now backed by IMAGE; no test takes a loop device it did not make.
# E2E_DISCARD=off gives one that discards nothing, so that a trim fails as on
# a disk without one; otherwise (E2E_DISCARD=on, or unset) its discard is the
# kernel's own for the image, so that a trim reaches the image (punches holes
# in it).
E2E_ATTACH_TRIES=3
e2e_attach() {
  local try
  for try in $(seq "$E2E_ATTACH_TRIES"); do
    e2e_own_loop "${E2E_DISCARD:-on}" || e2e_fail "could not make a loop device with discard ${E2E_DISCARD:-on}"
    if losetup "$LOOP_DEV" "$1"; then
      e2e_register "loop $LOOP_DEV $1"
      return 0
    fi
    # Another program's losetup --find takes any device that is not bound,
    # this one too in the moment after it was made: it is theirs now, and is
    # left to them.
    if [ -n "$(losetup -n -O BACK-FILE "$LOOP_DEV" 2>/dev/null)" ]; then
      e2e_info "$LOOP_DEV was taken by another program before the test could bind it (try $try)"
      sed -i "/^own-loop ${LOOP_DEV#/dev/loop}\$/d" "$E2E_VOLUMES"
      continue
    fi
    e2e_detach "$LOOP_DEV"
    e2e_fail "losetup of $1 on $LOOP_DEV failed"
  done
  e2e_fail "every loop device made for $1 was taken by another program first ($E2E_ATTACH_TRIES tries)"
}

# e2e_own_loop on|off : a new loop device of the test's own (numbers from
# 200 on), its discard as asked. Linux keeps a discard turned off with the
# device and gives no way back, so such a device is never left for another:
# it is made here, registered, and removed once detached (e2e_detach,
# e2e_release). Sets LOOP_DEV.
E2E_OWN_LOOP_FIRST=200
e2e_own_loop() {
  local n
  n=$(own_loop_add "$E2E_OWN_LOOP_FIRST" "$1") || return 1
  e2e_register "own-loop $n"
  LOOP_DEV=/dev/loop$n
}

# e2e_loop_discards : "loopN BYTES BACKING" for every shared loop device of
# the machine that is bound now: its discard_max_bytes and its backing file.
# The suite notes them at its start and checks at its end
# (e2e_check_loop_discards) that no test lowered the discard of a device it
# did not make: a discard turned off stays off for every later user of the
# device. Devices made for one test (numbers from E2E_OWN_LOOP_FIRST on, here
# or in another run on the machine) come and go with their own discard, and
# are left out; so are devices bound to nothing, whose discard reads 0 until
# some program binds them.
e2e_loop_discards() {
  local dir name backing
  for dir in /sys/block/loop*; do
    name=${dir#/sys/block/}
    [ "${name#loop}" -lt "$E2E_OWN_LOOP_FIRST" ] 2>/dev/null || continue
    backing=$(cat "$dir/loop/backing_file" 2>/dev/null) && [ -n "$backing" ] || continue
    echo "$name $(cat "$dir/queue/discard_max_bytes" 2>/dev/null) $backing"
  done
}

# e2e_check_loop_discards BEFORE : fails, naming each, where a device BEFORE
# (the output of e2e_loop_discards) lists is still bound to the same backing
# file and now discards less than it did. A device unbound since reads 0, and
# one bound since by another program reads what its binding gives: neither
# says anything of the suite, and neither is compared.
e2e_check_loop_discards() {
  local name bytes backing now changed=
  while read -r name bytes backing; do
    [ "$(cat "/sys/block/$name/loop/backing_file" 2>/dev/null)" = "$backing" ] || continue
    now=$(cat "/sys/block/$name/queue/discard_max_bytes" 2>/dev/null) || continue
    [ "$now" -lt "$bytes" ] 2>/dev/null && changed+="$name $bytes -> $now; "
  done <"$1"
  [ -z "$changed" ] || { echo "shared loop devices lost their discard: $changed"; return 1; }
}

# e2e_remove_own_loop NUMBER : removes a device e2e_own_loop made, once it is
# detached (a detach takes a moment to finish).
e2e_remove_own_loop() { own_loop_remove "$1"; }

e2e_detach() {
  blockdev --flushbufs "$1" 2>/dev/null || true
  # A device that is no longer bound is detached, whoever did it (another
  # suite on the same machine that sweeps its own loop devices, say).
  if ! losetup -d "$1"; then
    losetup "$1" >/dev/null 2>&1 && e2e_fail "could not detach $1"
  fi
  # losetup -d only marks the device for release; wait until it is gone.
  for _ in $(seq 50); do
    losetup "$1" >/dev/null 2>&1 || break
    sleep 0.1
  done
  local n=${1#/dev/loop}
  if [ "$n" -ge "$E2E_OWN_LOOP_FIRST" ] 2>/dev/null && grep -qx "own-loop $n" "$E2E_VOLUMES"; then
    e2e_remove_own_loop "$n" || e2e_fail "could not remove $1"
    # Gone: its number may now go to another run's device, which the
    # release at the test's end must not take for this one.
    sed -i "/^own-loop $n\$/d" "$E2E_VOLUMES"
  fi
  return 0
}

# e2e_mount FS IMAGE MOUNTPOINT [ro] : attaches IMAGE to a loop device and
# mounts it. Sets VOL_DEV. Discards are off where the file system has them, so
# that a deleted file's blocks keep their contents until something overwrites
# them (a discard would punch them out of the image, hiding what a wipe does).
e2e_mount() {
  local fs=$1 img=$2 mnt=$3 mode=${4:-rw}
  mkdir -p "$mnt"
  mountpoint -q "$mnt" && e2e_fail "$mnt is already a mount point"
  e2e_attach "$img"
  VOL_DEV=$LOOP_DEV
  e2e_register "mount $mnt"
  case $fs in
    ext4 | xfs | btrfs) mount -t "$fs" -o "$mode,nodiscard" "$VOL_DEV" "$mnt" ;;
    ntfs) ntfs-3g -o "$mode" "$VOL_DEV" "$mnt" ;;
    exfat) mount.exfat-fuse -o "$mode" "$VOL_DEV" "$mnt" >/dev/null ;;
  esac || e2e_fail "mounting $fs from $img failed"
  mountpoint -q "$mnt" || e2e_fail "$mnt is not a mount point after mounting $fs"
}

# e2e_unmount MOUNTPOINT : unmounts and detaches what e2e_mount made there, so
# that the image file holds everything that was written.
e2e_unmount() {
  local mnt=$1 dev
  dev=$(findmnt -n -o SOURCE --target "$mnt" 2>/dev/null)
  sync
  e2e_umount_retry "$mnt" || e2e_fail "could not unmount $mnt"
  case $dev in
    /dev/loop*) e2e_detach "$dev" ;;
  esac
}

# e2e_tmpfs MOUNTPOINT SIZE [OPTIONS]
e2e_tmpfs() {
  local mnt=$1 size=$2 opts=${3:-}
  mkdir -p "$mnt"
  mountpoint -q "$mnt" && e2e_fail "$mnt is already a mount point"
  e2e_register "mount $mnt"
  mount -t tmpfs -o "size=$size,mode=0755${opts:+,$opts}" nullmark-e2e "$mnt" || e2e_fail "mounting a tmpfs at $mnt failed"
  mountpoint -q "$mnt" || e2e_fail "$mnt is not a mount point"
}

e2e_umount_retry() {
  mountpoint -q "$1" || return 0
  for _ in $(seq 20); do
    umount "$1" 2>/dev/null && return 0
    mountpoint -q "$1" || return 0
    sleep 0.25
  done
  umount "$1"
}

# e2e_release REGISTRY : undoes, newest first, every mount and loop device of a
# test that is still there.
e2e_release() {
  local registry=$1 kind what img ok=0
  [ -f "$registry" ] || return 0
  while read -r kind what img; do
    case $kind in
      mount)
        if mountpoint -q "$what"; then
          e2e_umount_retry "$what" || { umount -l "$what"; echo "released $what lazily: it was busy"; ok=1; }
        fi
        ;;
      loop)
        # Only the device that still has our image behind it.
        if [ "$(losetup -n -O BACK-FILE "$what" 2>/dev/null | sed 's/ *$//')" = "$img" ]; then
          losetup -d "$what" || ok=1
        fi
        ;;
      own-loop)
        # Made by e2e_own_loop and not removed yet. Attached to an image
        # that is not this test's, the number has gone to another run's
        # device since, and that one is left alone.
        if [ -e "/sys/block/loop$what" ]; then
          img=$(losetup -n -O BACK-FILE "/dev/loop$what" 2>/dev/null | sed 's/ *$//')
          if [ -z "$img" ] || grep -qxF "loop /dev/loop$what $img" "$registry"; then
            losetup -d "/dev/loop$what" 2>/dev/null
            e2e_remove_own_loop "$what" || ok=1
          fi
        fi
        ;;
    esac
  done < <(tac "$registry")
  : >"$registry"
  return $ok
}

# e2e_sweep ROOT [OWNER] : the last net: unmounts everything below ROOT and
# detaches every loop device whose image lies below it; the OWNER of ROOT
# (anything non-empty) also ends the Wine server of its prefix.
e2e_sweep() {
  local root=$1 owner=${2:-} mnt dev
  [ -n "$root" ] && [ -d "$root" ] || return 0
  while read -r mnt; do
    umount "$mnt" 2>/dev/null || umount -l "$mnt" 2>/dev/null || true
  done < <(findmnt -rn -o TARGET | grep -F "$root/" | sort -r)
  while read -r dev; do
    losetup -d "$dev" 2>/dev/null || true
  done < <(losetup -n -l -O NAME,BACK-FILE 2>/dev/null | awk -v r="$root/" 'index($2, r) == 1 { print $1 }')
  if [ -n "$owner" ] && [ -d "$root/wineprefix" ] && command -v wineserver >/dev/null 2>&1; then
    WINEPREFIX=$root/wineprefix wineserver -k >/dev/null 2>&1 || true
  fi
}

# Removes a temporary tree, never crossing into a file system still mounted in it.
e2e_remove_tree() {
  if findmnt -rn -o TARGET | grep -qF "$1/"; then
    echo "e2e: left $1 in place: something is still mounted below it" >&2
    return 1
  fi
  rm -rf --one-file-system "$1"
}

# e2e_guard FOLDER MOUNTPOINT : refuses to go on unless MOUNTPOINT really is a
# mount point and FOLDER lies on that file system. Called before every run of
# the program: a run outside the scratch volume would fill the machine's disk.
e2e_guard() {
  mountpoint -q "$2" || e2e_fail "$2 is not a mount point: refusing to run there"
  [ "$(stat -c %d "$1")" = "$(stat -c %d "$2")" ] || e2e_fail "$1 is not on the volume mounted at $2: refusing to run there"
}

# e2e_random_file PATH BYTES : a file of random bytes.
e2e_random_file() {
  head -c "$2" /dev/urandom >"$1"
}

# Checksums of every file and folder on a volume except the work files, to be
# compared after a run.
e2e_snapshot() {
  (cd "$1" && find . -xdev \( -name 'lost+found' -prune \) -o -type f ! -name '*.NM!' -print0 | sort -z | xargs -0 -r sha256sum
   cd "$1" && find . -xdev \( -name 'lost+found' -prune \) -o -type d -print | sort)
}

# Puts a few files of different sizes on a volume, the ones that a run must
# leave as they are.
e2e_seed_files() {
  mkdir -p "$1/keep/deeper"
  e2e_random_file "$1/keep/one-byte" 1
  e2e_random_file "$1/keep/small" 700
  e2e_random_file "$1/keep/deeper/middle" 100000
  e2e_random_file "$1/keep/large" 3000000
  : >"$1/keep/empty"
  e2e_random_file "$1/top level file.bin" 5000
}
