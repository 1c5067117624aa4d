#!/usr/bin/env bash
# Makes the Debian package of orvane from a build folder that is already built (it builds
# nothing itself), and checks it with lintian, desktop-file-validate and appstreamcli.
#   scripts/package.sh [build-folder] [output-folder]
# The package goes to the output folder (the build folder by default) as
# orvane_<version>_<architecture>.deb; its path is the last line printed.
# ORVANE_MAINTAINER overrides the Maintainer field.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
out="${2:-$build}"
maintainer="${ORVANE_MAINTAINER:-Velmora Translator developers <maintainers@velmora-translator.example>}"

fail() {
    echo "package: $*" >&2
    exit 1
}

cache="$build/CMakeCache.txt"
[ -f "$cache" ] || fail "$build is not a build folder (no CMakeCache.txt); build first"
[ -x "$build/bin/orvane" ] || fail "$build/bin/orvane is missing; build first"
if grep -q '^ORVANE_SANITIZE:BOOL=ON' "$cache"; then
    fail "$build is a sanitizer build; package a plain build"
fi
for tool in dpkg-deb dpkg-shlibdeps lintian desktop-file-validate appstreamcli; do
    command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing (scripts/install-deps.sh installs it)"
done

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$cache")"
[ -n "$version" ] || fail "no project version in $cache"
arch="$(dpkg --print-architecture)"

# The documents that name the version must agree with the build.
changelog_version="$(sed -n '1s/^orvane (\([^)]*\)).*/\1/p' "$root/packaging/changelog")"
[ "$changelog_version" = "$version" ] ||
    fail "packaging/changelog begins with $changelog_version, the build is $version: add an entry"
metainfo="$root/data/desktop/org.velmora.orvane.metainfo.xml"
release="$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -n 1)"
[ "$release" = "$version" ] ||
    fail "the newest release in $metainfo is $release, the build is $version: add a release"

umask 022
stage="$(mktemp -d "${TMPDIR:-/tmp}/orvane-package.XXXXXX")"
trap 'rm -rf "$stage"' EXIT
pkg="$stage/root"

echo "== installing $build into the package (version $version, $arch)"
DESTDIR="$pkg" cmake --install "$build" --prefix /usr --strip >"$stage/install.log" ||
    { cat "$stage/install.log" >&2; fail "cmake --install failed"; }
[ -x "$pkg/usr/bin/orvane" ] || fail "the installation holds no usr/bin/orvane"
# What Debian's own packaging also strips from programs: the compiler's notes.
find "$pkg/usr/bin" -type f -exec strip --remove-section=.comment --remove-section=.note {} +

# Manual pages and the changelog are shipped compressed, without time stamps.
find "$pkg/usr/share/man" -type f -name '*.[1-9]' -exec gzip -9n {} +
gzip -9n "$pkg/usr/share/doc/orvane/changelog"
chmod -R u+rwX,go+rX,go-w "$pkg"

# Dependencies from the libraries the programs link; the Qt platform plugins are loaded at
# run time, so the library scan cannot see them.
mkdir -p "$stage/shlibs/debian"
printf 'Source: orvane\n\nPackage: orvane\nArchitecture: any\n' >"$stage/shlibs/debian/control"
mapfile -t programs < <(find "$pkg/usr/bin" -type f -perm -u+x | sort)
shlibs="$(cd "$stage/shlibs" && dpkg-shlibdeps -O "${programs[@]/#/-e}" 2>"$stage/shlibs.log")" ||
    { cat "$stage/shlibs.log" >&2; fail "dpkg-shlibdeps failed"; }
depends="${shlibs#shlibs:Depends=}"
[ -n "$depends" ] || fail "dpkg-shlibdeps found no dependencies"
depends="$depends, qt6-qpa-plugins"

# The package's tools, each named in the description when this build has it.
tool_lines=" The package also holds:"
declare -A tool_text=(
    [orvane-sendkeys]="a keyboard self-test: types a keystroke string"
    [orvane-import]="imports an item file into the translation table"
    [orvane-virtual-scanner]="plays a scanner on a pseudo-terminal"
)
for tool in orvane-sendkeys orvane-import orvane-virtual-scanner; do
    if [ -x "$pkg/usr/bin/$tool" ]; then
        tool_lines+=$'\n'"  - $tool: ${tool_text[$tool]}"
    fi
done

installed_size="$(du -sk --apparent-size "$pkg" | cut -f1)"
mkdir -p "$pkg/DEBIAN"
cat >"$pkg/DEBIAN/control" <<EOF
Package: orvane
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $installed_size
Depends: $depends
Section: utils
Priority: optional
Description: barcode scanner translator that types scans as keystrokes
 Velmora Translator turns a serial barcode scanner into a smart keyboard: each
 scan is looked up in a translation table built from an accounting system's
 item list, and the result is typed, inside a keystroke pattern of your
 choosing, into whatever window has the keyboard focus.
 .
 It lives in the notification area and can start with the desktop session.
$tool_lines
EOF
(cd "$pkg" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$pkg/DEBIAN/md5sums"
chmod 644 "$pkg/DEBIAN/control" "$pkg/DEBIAN/md5sums"

mkdir -p "$out"
deb="$(cd "$out" && pwd)/orvane_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$pkg" "$deb" >/dev/null

echo "== checking the desktop entry and the software centre metadata"
desktop-file-validate "$pkg/usr/share/applications/org.velmora.orvane.desktop"
appstreamcli validate --no-net --explain \
    "$pkg/usr/share/metainfo/org.velmora.orvane.metainfo.xml" >"$stage/appstream.log" 2>&1 ||
    { cat "$stage/appstream.log" >&2; fail "appstreamcli found faults in the metadata"; }

echo "== lintian"
# Errors fail the package; warnings are shown.
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reported errors"

echo "$deb"
