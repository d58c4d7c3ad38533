#!/usr/bin/env bash
# The Debian package made from this build: unpacked into a throwaway root,
# its files where a desktop, man and the program itself look for them, its
# dependencies named, the installed program answering --version, and
# lintian finding no errors.
#   package-test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1 version=$2
fail() { echo "package test: $*" >&2; exit 1; }

rm -f "$build"/package/tarnwell_*.deb
out=$(cd "$build" && cpack -G DEB 2>&1) || { echo "$out"; fail "cpack failed"; }
deb=$(ls "$build"/package/tarnwell_"$version"_*.deb) || fail "no package made"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"

for f in usr/bin/tarnwell usr/share/applications/com.veltrane.Tarnwell.desktop \
  usr/share/icons/hicolor/scalable/apps/tarnwell.svg usr/share/man/man1/tarnwell.1.gz \
  usr/share/tarnwell/help/index.html usr/share/tarnwell/help/wizard.html \
  usr/share/doc/tarnwell/copyright usr/share/doc/tarnwell/changelog.gz \
  usr/share/metainfo/com.veltrane.Tarnwell.metainfo.xml; do
  [ -s "$root/$f" ] || fail "missing $f"
done
[ -x "$root/usr/bin/tarnwell" ] || fail "the program is not executable"
got=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/tarnwell" --version | head -n1)
[ "$got" = "tarnwell $version" ] || fail "installed --version says '$got'"
grep -qx 'Exec=tarnwell' "$root/usr/share/applications/com.veltrane.Tarnwell.desktop" || fail "desktop entry runs something else"
grep -qx 'Icon=tarnwell' "$root/usr/share/applications/com.veltrane.Tarnwell.desktop" || fail "desktop entry names another icon"
# The manual page is the --help text and the session keys.
page=$(zcat "$root/usr/share/man/man1/tarnwell.1.gz")
for part in '^\.TH TARNWELL 1' 'mongo_password_file=FILE' 'postgres_conninfo=TEXT' '^\.SH EXIT CODES' \
  '^\.SH SESSION FILES' 'ConnInfo'; do
  grep -q -- "$part" <<<"$page" || fail "manual page lacks $part"
done
grep -q 'GPL-3+' "$root/usr/share/doc/tarnwell/copyright" || fail "the copyright file names no licence"
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$root/usr/share/metainfo/com.veltrane.Tarnwell.metainfo.xml" >/dev/null 2>&1 ||
    fail "the AppStream metainfo does not validate"
fi
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libqscintilla2-qt6 libmongoc-1.0-0 libpq5 libssh-4 libnettle8 libpcre2-8-0; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" >/dev/null 2>&1 || { lintian "$deb" >&2 || true; fail "lintian reports errors"; }
else
  echo "package test: lintian is not installed; its check is left out"
fi
echo "package test: ok ($deb)"
