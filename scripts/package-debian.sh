#!/usr/bin/env bash
# Builds the Debian packages from debian/ with dpkg-buildpackage, in a copy of
# the tree under OUTDIR (dpkg-buildpackage writes its results beside the
# source folder, and the tree's parent is not ours to fill):
#
#   bash scripts/package-debian.sh [--check] [OUTDIR]       (default build-deb)
#
# It makes nullmark_VERSION_amd64.deb with its nullmark-dbgsym package, and the
# same for arm64 with the cross compiler (dpkg-buildpackage -aarm64
# -Pcross,nocheck), and runs lintian on both; an error or a warning fails.
# With --check it also checks the packages: their contents and version, the
# arm64 program (an aarch64 executable whose banner qemu-user shows), and the
# amd64 package installed into a scratch root with dpkg, its program run, its
# man page shown by `man nullmark`, and removed again. That install needs
# root; without it the script says so and fails.
#
# Install a package with `apt install ./build-deb/nullmark_*_amd64.deb`.
set -euo pipefail
cd "$(dirname "$0")/.."

check=
if [ "${1:-}" = --check ]; then
  check=1
  shift
fi
out=$(realpath -m "${1:-build-deb}")
fail() { echo "package-debian: $*" >&2; exit 1; }

if [ -n "$check" ] && [ "$(id -u)" -ne 0 ]; then
  fail "the package check installs the package into a scratch root with dpkg, which needs root"
fi
program_version=$(sed -n 's/^project(nullmark VERSION \([0-9]*\) .*/\1/p' CMakeLists.txt)
[ -n "$program_version" ] || fail "no version in CMakeLists.txt"

# The copy: every file git tracks or would track, as it is in the tree now.
# debian/rules reads the commit's date and name through GIT_DIR.
GIT_DIR=$(git rev-parse --absolute-git-dir)
export GIT_DIR
rm -rf "$out"
mkdir -p "$out/nullmark"
git ls-files -z --cached --others --exclude-standard |
  xargs -0 cp --parents -t "$out/nullmark" --
# The same package from the same commit: file times from its date.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH

# build ARCH [dpkg-buildpackage options...]: the packages for ARCH, and
# lintian on them.
build() {
  local arch=$1 log changes
  shift
  log=$out/build-$arch.log
  echo "package-debian: dpkg-buildpackage $* -us -uc -b (log: $log)"
  (cd "$out/nullmark" && dpkg-buildpackage "$@" -us -uc -b) >"$log" 2>&1 ||
    { tail -n 30 "$log" >&2; fail "dpkg-buildpackage failed for $arch"; }
  changes=$(find "$out" -maxdepth 1 -name "nullmark_*_$arch.changes")
  [ -n "$changes" ] || fail "no .changes file for $arch"
  # Errors and warnings both fail; the packages are small enough to have none.
  lintian --fail-on error,warning --tag-display-limit 0 "$changes" || fail "lintian found faults in the $arch packages"
  echo "package-debian: lintian clean for $arch: $(cd "$out" && ls -- *_"$arch".deb | tr '\n' ' ')"
}

build amd64 --host-arch=amd64
build arm64 --host-arch=arm64 -Pcross,nocheck
[ -n "$check" ] || exit 0

# --- the checks ---------------------------------------------------------------
version=$(cd "$out/nullmark" && make -s -f - print-version <<'EOF'
include debian/rules
print-version:
	@echo $(PACKAGE_VERSION)
EOF
)
case $version in
  "$program_version"+git[0-9]*.[0-9]*.[0-9a-f]*) ;;
  *) fail "the package version $version is not the program's $program_version with the commit's date and name" ;;
esac

for arch in amd64 arm64; do
  deb=$out/nullmark_${version}_$arch.deb
  dbg=$out/nullmark-dbgsym_${version}_$arch.deb
  [ -f "$deb" ] || fail "no $deb"
  [ -f "$dbg" ] || fail "no debug symbols package $dbg"
  [ "$(dpkg-deb -f "$deb" Package Version Architecture | tr '\n' ' ')" = "Package: nullmark Version: $version Architecture: $arch " ] ||
    fail "the control fields of $deb are wrong: $(dpkg-deb -f "$deb")"
  contents=$(dpkg-deb -c "$deb" | awk '{print $1, $2, $6}')
  for entry in "-rwxr-xr-x root/root ./usr/bin/nullmark" \
    "-rw-r--r-- root/root ./usr/share/man/man1/nullmark.1.gz" \
    "-rw-r--r-- root/root ./usr/share/doc/nullmark/copyright" \
    "-rw-r--r-- root/root ./usr/share/doc/nullmark/changelog.gz"; do
    grep -qxF -- "$entry" <<<"$contents" || fail "$deb lacks $entry; it holds:"$'\n'"$contents"
  done
  dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/nullmark/copyright | grep -q '^License: Expat' ||
    fail "$deb: the copyright file names no MIT (Expat) licence"
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/nullmark-deb.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# The arm64 program: an aarch64 executable, hardened, that runs under qemu.
dpkg-deb -x "$out/nullmark_${version}_arm64.deb" "$scratch/arm64"
file -b "$scratch/arm64/usr/bin/nullmark" | grep -q 'ELF 64-bit LSB pie executable, ARM aarch64' ||
  fail "the arm64 package's program is not an aarch64 executable: $(file -b "$scratch/arm64/usr/bin/nullmark")"
bash scripts/check-hardening.sh "$scratch/arm64/usr/bin/nullmark" >/dev/null
qemu-aarch64 -L /usr/aarch64-linux-gnu "$scratch/arm64/usr/bin/nullmark" --help </dev/null | head -n 1 |
  grep -qx "Nullmark $program_version" || fail "the arm64 program does not show its banner under qemu"

# The amd64 package, installed into a scratch root of its own with dpkg, and
# removed again.
root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
: >"$root/var/lib/dpkg/status"
: >"$root/var/lib/dpkg/available"
deb=$out/nullmark_${version}_amd64.deb
dpkg --root="$root" --force-depends --force-script-chrootless -i "$deb" >"$scratch/dpkg.log" 2>&1 ||
  fail "dpkg could not install $deb: $(cat "$scratch/dpkg.log")"
[ -x "$root/usr/bin/nullmark" ] || fail "no program after the install"
bash scripts/check-hardening.sh "$root/usr/bin/nullmark" >/dev/null
"$root/usr/bin/nullmark" --help </dev/null | head -n 1 | grep -qx "Nullmark $program_version" || fail "the installed program does not run"
MANPATH=$root/usr/share/man man nullmark 2>/dev/null >"$scratch/man.txt" || true
grep -q 'wipe the free space' "$scratch/man.txt" || fail "man nullmark does not show the installed man page"
# The version is set in CMakeLists.txt; the man page names it too.
grep -q "Nullmark $program_version" "$scratch/man.txt" || fail "the man page does not name Nullmark $program_version"
dpkg --root="$root" --force-depends --force-script-chrootless -r nullmark >/dev/null || fail "dpkg could not remove it"
left=$(find "$root" -path "$root/var" -prune -o ! -type d -print)
[ -z "$left" ] || fail "files left after the removal: $left"
echo "package-debian: $version for amd64 and arm64, with debug symbols, lintian clean;"
echo "package-debian: the arm64 program is aarch64 and runs under qemu; the amd64 package"
echo "package-debian: installs, runs, shows its man page and removes cleanly in a scratch root"
