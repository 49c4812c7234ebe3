#!/usr/bin/env bash
# Makes the Debian package of the Linux build: nullmark_VERSION_ARCH.deb with
# the program, its man page, the copyright file and the changelog, built
# with Debian's hardening flags.
#
#   bash scripts/package-debian.sh [OUTDIR]           the package, in OUTDIR (default build-deb)
#   bash scripts/package-debian.sh --check [OUTDIR]   the same, then lintian, the
#                                                     contents, and an install and
#                                                     a removal in a scratch root
#
# Install it with `apt install ./build-deb/nullmark_*.deb`, remove it with
# `apt remove nullmark`. Needs cmake, g++, dpkg-dev and (for --check) lintian
# and man-db; scripts/install-deps.sh brings them.
set -euo pipefail
cd "$(dirname "$0")/.."

check=
if [ "${1:-}" = --check ]; then
  check=1
  shift
fi
out=$(realpath -m "${1:-build-deb}")
mkdir -p "$out"

version=$(sed -n 's/^project(nullmark VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "package-debian: no version in CMakeLists.txt" >&2; exit 1; }
arch=$(dpkg --print-architecture)
maintainer="Nullmark developers <dev@nullmark.invalid>"
# The date of the last commit, so that the same tree makes the same package.
date=$(git log -1 --format=%cD 2>/dev/null || date -R)
export SOURCE_DATE_EPOCH=$(date -d "$date" +%s)

# --- the build, with the flags Debian builds its packages with ---------------
build=$out/build
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS)
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $CPPFLAGS"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DNULLMARK_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$CXXFLAGS" -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" >/dev/null
cmake --build "$build" -j "$(nproc)" --target nullmark >/dev/null

# --- the tree of the package ---------------------------------------------------
root=$out/root
rm -rf "$root"
DESTDIR=$root cmake --install "$build" >/dev/null
strip --remove-section=.comment --remove-section=.note --strip-unneeded "$root/usr/bin/nullmark"
gzip -9n "$root/usr/share/man/man1/nullmark.1"
doc=$root/usr/share/doc/nullmark
mkdir -p "$doc"
cat >"$doc/copyright" <<EOF
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: nullmark
Upstream-Contact: $maintainer

Files: *
Copyright: 2016-$(date -d "$date" +%Y) Nullmark developers
License: unstated
 The authors have not yet stated a license for Nullmark. Until they do,
 this package may be installed and used, and no other right is granted.
EOF
cat <<EOF | gzip -9n >"$doc/changelog.gz"
nullmark ($version) unstable; urgency=medium

  * The Linux build of Nullmark $version, with its man page.

 -- $maintainer  $date
EOF
find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f -exec chmod 0644 {} +
chmod 0755 "$root/usr/bin/nullmark"

# The libraries the program links, as the package's dependencies.
shlibs=$out/shlibs
rm -rf "$shlibs"
mkdir -p "$shlibs/debian"
printf 'Source: nullmark\n\nPackage: nullmark\nArchitecture: any\n' >"$shlibs/debian/control"
depends=$(cd "$shlibs" && dpkg-shlibdeps -O "$root/usr/bin/nullmark" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "package-debian: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

mkdir -p "$root/DEBIAN"
cat >"$root/DEBIAN/control" <<EOF
Package: nullmark
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $(du -k -s --exclude=DEBIAN "$root" | cut -f1)
Depends: $depends
Section: utils
Priority: optional
Description: wipe the free space of a volume with zero bytes
 Deleting a file only marks its blocks as free; their old contents stay on
 the disk until something else is written over them. nullmark fills all of
 the free space of a file system with numbered work files made only of zero
 bytes, then deletes them again, so the free space is handed back with the
 old contents gone. It never reads, moves or changes any other file.
 .
 Give it a folder (nullmark /media/stick) or run it in the folder to wipe
 (nullmark .); see the man page for what it cannot reach.
EOF

(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/md5sums"

deb=$out/nullmark_${version}_${arch}.deb
rm -f "$deb"
dpkg-deb --root-owner-group --build "$root" "$deb" >/dev/null
echo "package-debian: $deb"
[ -n "$check" ] || exit 0

# --- the checks ------------------------------------------------------------------
fail() { echo "package-debian: $*" >&2; exit 1; }
contents=$(dpkg-deb -c "$deb" | awk '{print $1, $2, $6}')
for entry in "-rwxr-xr-x root/root ./usr/bin/nullmark" \
  "-rw-r--r-- root/root ./usr/share/man/man1/nullmark.1.gz" \
  "-rw-r--r-- root/root ./usr/share/doc/nullmark/copyright" \
  "-rw-r--r-- root/root ./usr/share/doc/nullmark/changelog.gz"; do
  grep -qxF -- "$entry" <<<"$contents" || fail "the package lacks $entry; it holds:"$'\n'"$contents"
done
[ "$(dpkg-deb -f "$deb" Package Version Architecture | tr '\n' ' ')" = "Package: nullmark Version: $version Architecture: $arch " ] ||
  fail "the control fields are wrong: $(dpkg-deb -f "$deb")"
# Errors and warnings both fail; the package is small enough to have none.
lintian --fail-on error,warning --tag-display-limit 0 "$deb" || fail "lintian found faults"

# Installed into a scratch root of its own with dpkg, and removed again.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/nullmark-deb.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/var/lib/dpkg/info" "$scratch/var/lib/dpkg/updates" "$scratch/var/lib/dpkg/triggers"
: >"$scratch/var/lib/dpkg/status"
: >"$scratch/var/lib/dpkg/available"
dpkg --root="$scratch" --force-depends --force-script-chrootless -i "$deb" >/dev/null 2>&1 || fail "dpkg could not install it"
[ -x "$scratch/usr/bin/nullmark" ] || fail "no program after the install"
"$scratch/usr/bin/nullmark" </dev/null | head -n 1 | grep -qx $'Nullmark 20160712\r' || fail "the installed program does not run"
man -l "$scratch/usr/share/man/man1/nullmark.1.gz" 2>/dev/null | grep -q 'wipe the free space' || fail "the installed man page does not show"
dpkg --root="$scratch" --force-depends --force-script-chrootless -r nullmark >/dev/null || fail "dpkg could not remove it"
left=$(find "$scratch" -path "$scratch/var" -prune -o ! -type d -print)
[ -z "$left" ] || fail "files left after the removal: $left"
echo "package-debian: lintian clean; installs and removes cleanly in a scratch root"
