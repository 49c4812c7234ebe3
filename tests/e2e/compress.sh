#!/usr/bin/env bash
# Volumes that compress zeros, folder names beyond the ANSI code page, and a
# quoted argument.
#
# compress/*: btrfs mounted with compress=zstd and with compress-force=zstd,
# and ntfs-3g mounted with compression, in a compressed folder and in its
# uncompressed root. On each the run must end within a few work files of
# what the space needs; where the work files could be made uncompressed, a
# deleted marker is gone afterwards. The loop devices take no discard, so
# that no trim after the wipe can empty the marker's blocks in the fill's
# place.
#
# names/*: the Windows build under Wine in "Dāta" beside "Data" and in
# "été 日本": with its manifest (which Wine honours: the ANSI code page is
# UTF-8) it works in that very folder; built without it (the system's code
# page, Windows-1252 here) it refuses the folder with "Not found" and exit 1.
#
# quoted/windows: "N" and "N:\" as an argument, the way a script passes "%1",
# name the drive. quoted/linux: on Linux the argument is a folder path and
# nothing else, so a drive letter, bare or quoted, names no folder there:
# Not found, exit 1, nothing written.
#
# escape/windows: one press of Escape in Wine's terminal console, which
# reports the key without its character, aborts the fill.
set -uo pipefail
source "$(dirname "$0")/lib.sh"

MARKER=$E2E_HERE/marker.py
COMPRESSES='Error: The free space does not fall as work files are written; the volume compresses or deduplicates them.'
# A compressing volume is noticed after two work files; one more is the most a
# lagging figure may add.
MOST_FILES_ON_A_COMPRESSING_VOLUME=3

# No discard for the loop device behind VOL_DEV: a trim would punch the free
# blocks out of the image and hide what the fill did or did not reach. The
# device is one of the test's own (E2E_DISCARD=off), made with its discard
# off and removed afterwards, since Linux keeps a discard turned off with a
# shared device for every later user.
compress_no_discard() {
  [ "$(cat "/sys/block/${VOL_DEV#/dev/}/queue/discard_max_bytes")" = 0 ] ||
    e2e_fail "the test's own loop device $VOL_DEV discards"
}

# compress_marker IMAGE FS OPTIONS MOUNTPOINT FOLDER : a deleted marker of
# about 40 % of the volume in FOLDER (below the mount point); leaves the
# volume unmounted and sets FOUND to its sectors in the image. The marker is
# one block repeated, which compresses well, so on btrfs it is made
# uncompressed first (chattr +m) to lie on the disk as written; NTFS
# compresses each 4 KiB on its own and cannot shrink a random block.
compress_marker() {
  local img=$1 fs=$2 options=$3 mnt=$4 folder=$5 free size line
  e2e_mount "$fs" "$img" "$mnt" "$options"
  free=$(df -B1 --output=avail "$mnt" | tail -n 1)
  size=$((free * 4 / 10 / 4096 * 4096))
  python3 "$MARKER" block "$T/block"
  if [ "$fs" = btrfs ]; then
    : >"$folder/marker"
    chattr +m "$folder/marker" || e2e_fail "could not make the marker uncompressed"
  fi
  python3 "$MARKER" write "$T/block" "$folder/marker" "$size" >/dev/null || e2e_fail "writing the marker failed"
  sync
  rm "$folder/marker"
  sync
  e2e_unmount "$mnt"
  line=$(python3 "$MARKER" count "$T/block" "$img") || e2e_fail "counting the marker failed"
  FOUND=${line#*sectors=}
  [ "$FOUND" -gt 0 ] || e2e_fail "the deleted marker is not in the image before the wipe: the test would prove nothing"
}

compress_count() {
  local line
  line=$(python3 "$MARKER" count "$T/block" "$1") || e2e_fail "counting the marker failed"
  echo "${line#*sectors=}"
}

# compress_case FS OPTIONS BUILD EXPECTED [compressed-folder] : one run on a
# fresh volume. EXPECTED is the exit code the run must end with: 0 where the
# work files take their space (the marker must then be gone), 5 where the
# volume stores their zeros in almost no space.
compress_case() {
  local fs=$1 options=$2 build=$3 expected=$4 where=${5:-root}
  e2e_need_fs "$fs"
  e2e_need_tool python3 chattr
  if [ "$build" = windows ]; then e2e_need_windows_build; else e2e_need_linux_build; fi
  local img=$T/$fs.img mnt=$T/mnt mib=512 folder
  [ "$fs" = ntfs ] && mib=256
  e2e_image "$fs" "$img" "$mib"
  folder=$mnt
  if [ "$where" = compressed-folder ]; then
    # NTFS's compressed attribute (0x800) on a folder of its own: ntfs-3g
    # then compresses every file made in it.
    e2e_mount "$fs" "$img" "$mnt" "$options"
    mkdir "$mnt/Packed"
    python3 "$E2E_HERE/ntfs_compressed.py" "$mnt/Packed" || e2e_fail "could not mark the folder compressed"
    e2e_unmount "$mnt"
    folder=$mnt/Packed
  fi
  # compress-force compresses every file whatever its flags, the marker too:
  # nothing of it would lie on the disk as written.
  FOUND=-
  case $options in
    *compress-force*) ;;
    *) compress_marker "$img" "$fs" "$options" "$mnt" "$folder" ;;
  esac
  E2E_DISCARD=off e2e_mount "$fs" "$img" "$mnt" "$options"
  compress_no_discard
  case $build in
    linux) e2e_run_linux "$T/out" "$folder" "$mnt" . ;;
    windows)
      [ "$where" = root ] || e2e_fail "the Windows build runs on the drive's root here"
      e2e_wine_drive N "$mnt"
      e2e_run_windows "$T/out" N "$mnt" N
      e2e_wine_undrive N
      ;;
  esac
  cat "$T/out"
  local files
  files=$(grep -c '^Writing ' "$T/out")
  e2e_no_work_files "$folder"
  e2e_unmount "$mnt"
  local left=-
  [ "$FOUND" = - ] || left=$(compress_count "$img")
  e2e_info "$files work files, exit $RC after ${ELAPSED}s; marker sectors $FOUND before, $left after"
  [ "$RC" -eq "$expected" ] || e2e_fail "the run ended with exit code $RC, not $expected"
  if [ "$expected" -eq "$EXIT_ZEROS_TAKE_NO_SPACE" ]; then
    cat "$T/out" "$T/out.err" | grep -qF "$COMPRESSES" || e2e_fail "no line saying that the volume compresses"
    [ "$files" -le "$MOST_FILES_ON_A_COMPRESSING_VOLUME" ] ||
      e2e_fail "$files work files before the fill noticed the volume compresses"
    local residue="$left of $FOUND marker sectors left"
    [ "$FOUND" = - ] && residue="no marker (nothing lies on the disk as written there)"
    e2e_note "$fs $options $build $where: ended after $files work files and ${ELAPSED}s with exit 5; $residue"
  else
    cat "$T/out" "$T/out.err" | grep -qF "$COMPRESSES" && e2e_fail "took a volume whose work files take their space for one that compresses"
    [ "$left" -eq 0 ] || e2e_fail "$left of $FOUND marker sectors are still in the image after the wipe"
    e2e_note "$fs $options $build $where: $files work files, ${ELAPSED}s, $FOUND marker sectors before, none after"
  fi
}

# ------------------------------------------------------------ Wine and names

# compress_run_wine OUT FOLDER MOUNTPOINT EXE [ARGS...] : runs EXE under Wine
# with FOLDER (on the volume at MOUNTPOINT) as its current folder.
compress_run_wine() {
  local out=$1 folder=$2 mnt=$3 exe=$4; shift 4
  e2e_guard "$folder" "$mnt"
  local start=$SECONDS
  (cd "$folder" && exec setsid timeout -k 5 "${E2E_RUN_TIMEOUT:-240}" wine "$exe" "$@") </dev/null >"$out" 2>"$out.err" &
  e2e_wait_run $!
  ELAPSED=$((SECONDS - start))
  e2e_info "wine $(basename "$exe") $* in $folder: exit $RC after ${ELAPSED}s"
}

# names_case NAME : the folder NAME beside "Data" on drive N:, "." run in it
# with and without the manifest.
names_case() {
  local name=$1
  e2e_need_root
  e2e_need_windows_build
  local plain=${NULLMARK_EXE%/*}/nullmark-system-code-page.exe
  [ -f "$plain" ] || e2e_fail "no build without the manifest at $plain"
  e2e_own_wine_prefix
  local mnt=$T/vol
  e2e_tmpfs "$mnt" 32M
  mkdir "$mnt/Data" "$mnt/$name"
  e2e_wine_map N "$mnt"

  compress_run_wine "$T/out" "$mnt/$name" "$mnt" "$NULLMARK_EXE" .
  cat "$T/out"
  [ "$RC" -eq "$EXIT_DONE" ] || e2e_fail "with the manifest the run ended with exit code $RC, not $EXIT_DONE"
  local folder="N:\\$name\\"
  grep -qF "Writing ${folder}00000001.NM! " "$T/out" || e2e_fail "with the manifest the run did not write in $folder"
  e2e_no_work_files --below "$mnt"

  compress_run_wine "$T/out-plain" "$mnt/$name" "$mnt" "$plain" .
  cat "$T/out-plain"
  [ "$RC" -eq "$EXIT_FOLDER_NOT_FOUND" ] || e2e_fail "without the manifest the run ended with exit code $RC, not $EXIT_FOLDER_NOT_FOUND"
  {
    printf 'Nullmark 20160712\r\nNot found: "N:\\' &&
      python3 "$E2E_HERE/codepage.py" "$name" &&
      printf '\\"\r\n'
  } >"$T/expected-plain" || e2e_fail "could not write the name in the code page"
  cmp -s "$T/out-plain" "$T/expected-plain" ||
    e2e_fail "without the manifest the refusal is not the Not found line of the name's code page bytes: $(od -c "$T/out-plain" | head -n 6)"
  e2e_no_work_files --below "$mnt" "the refused run left a file"
  e2e_note "names '$name': with the manifest exit 0 in N:\\$name; without it exit 1, Not found"
}

# ------------------------------------------------------------ quoted argument

quoted_linux() {
  e2e_need_root
  e2e_need_linux_build
  local mnt=$T/vol argument
  e2e_tmpfs "$mnt" 16M
  for argument in C c: 'C:\' '"C"' '"C:\"' '"c:\"'; do
    e2e_run_linux "$T/out" "$mnt" "$mnt" "$argument"
    cat "$T/out" "$T/out.err"
    [ "$RC" -eq "$EXIT_FOLDER_NOT_FOUND" ] || e2e_fail "nullmark '$argument' ended with exit code $RC, not $EXIT_FOLDER_NOT_FOUND"
    e2e_expect_eq "$(cat "$T/out.err")" "Not found: \"$mnt/$argument/\"" "the error line of nullmark '$argument'"
    [ -z "$(ls -A "$mnt")" ] || e2e_fail "nullmark '$argument' wrote in the folder: $(ls -A "$mnt")"
  done
}

# A batch file passes its argument the way scripts do, "%1", and cmd hands the
# program that command line as it stands.
quoted_windows() {
  e2e_need_root
  e2e_need_windows_build
  e2e_own_wine_prefix
  local mnt=$T/vol argument
  e2e_tmpfs "$mnt" 16M
  mkdir -p "$T/bin"
  cp "$NULLMARK_EXE" "$T/bin/nullmark.exe"
  printf '@B:\\nullmark.exe "%%1"\r\n' >"$T/bin/wipe.bat"
  e2e_wine_map N "$mnt"
  e2e_wine_map B "$T/bin"
  for argument in 'N' 'N:\'; do
    compress_run_wine "$T/out" "$mnt" "$mnt" cmd /c 'B:\wipe.bat' "$argument"
    cat "$T/out"
    [ "$RC" -eq "$EXIT_DONE" ] || e2e_fail "wipe.bat $argument ended with exit code $RC"
    grep -qF 'Size of N:\ ' "$T/out" || e2e_fail "nullmark \"$argument\" did not wipe drive N"
  done
}

# ------------------------------------------------------------ Escape

# Wine's terminal console reports the Escape key with no character (only its
# virtual-key code says Escape); one press must still abort the fill.
escape_windows() {
  e2e_need_fs tmpfs
  e2e_need_tool tmux
  e2e_need_windows_build
  e2e_own_wine_prefix
  local mnt=$T/vol sock=$T/tmux.sock
  # 3 GiB: a first work file of 2 GiB in 40 writes, long enough to press a key in.
  e2e_tmpfs "$mnt" 3G
  e2e_wine_map N "$mnt"
  e2e_guard "$mnt" "$mnt"
  {
    echo "export WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all"
    echo "wine '$NULLMARK_EXE' N"
    echo "echo \$? >'$T/rc'"
    echo "touch '$T/done'"
    echo "exec sleep 600"
  } >"$T/pane.sh"
  printf 'set -g escape-time 0\nset -g history-limit 10000\nset -g default-terminal screen\n' >"$T/tmux.conf"
  e2e_on_exit "tmux -S '$sock' kill-server"
  tmux -S "$sock" -f "$T/tmux.conf" new-session -d -s e2e -x 200 -y 60 "bash '$T/pane.sh'" || e2e_fail "tmux did not start"
  for _ in $(seq 600); do
    tmux -S "$sock" capture-pane -p -t e2e | grep -q '^Writing N:' && break
    [ -e "$T/done" ] && break
    sleep 0.05
  done
  [ -e "$T/done" ] && e2e_fail "the run ended before Escape could be pressed"
  tmux -S "$sock" send-keys -t e2e Escape
  for _ in $(seq 300); do
    [ -e "$T/done" ] && break
    sleep 0.1
  done
  tmux -S "$sock" capture-pane -p -J -t e2e -S - -E - | grep -v '^$' >"$T/screen"
  cat "$T/screen"
  [ -e "$T/done" ] || e2e_fail "the run did not end within 30 seconds of Escape"
  [ "$(cat "$T/rc")" = "$EXIT_STOPPED" ] || e2e_fail "exit code $(cat "$T/rc"), not $EXIT_STOPPED"
  grep -qF 'User pressed Escape key! Aborting, please be patient while free space is restored.' "$T/screen" ||
    e2e_fail "one press of Escape did not abort the fill"
  e2e_no_work_files "$mnt"
}

e2e_init
e2e_test "compress/btrfs-zstd/linux" compress_case btrfs rw,compress=zstd linux "$EXIT_DONE"
e2e_test "compress/btrfs-force/linux" compress_case btrfs rw,compress-force=zstd linux "$EXIT_ZEROS_TAKE_NO_SPACE"
e2e_test "compress/btrfs-zstd/windows" compress_case btrfs rw,compress=zstd windows "$EXIT_ZEROS_TAKE_NO_SPACE"
e2e_test "compress/ntfs-folder/linux" compress_case ntfs rw,compression linux "$EXIT_ZEROS_TAKE_NO_SPACE" compressed-folder
e2e_test "compress/ntfs-root/linux" compress_case ntfs rw,compression linux "$EXIT_DONE"
e2e_test "names/windows/Dāta" names_case "Dāta"
e2e_test "names/windows/été_日本" names_case "été 日本"
e2e_test "quoted/linux" quoted_linux
e2e_test "quoted/windows" quoted_windows
e2e_test "escape/windows" escape_windows
