#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package: built by CPack from the same install rules, it names the Qt runtime
# packages, holds the same files under /usr, lintian passes it, and its velmor starts and
# closes cleanly.
set -eu
build=$1 work=$2 src=$3 version=$4
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"

rm -rf "$work"
mkdir -p "$work"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack -G DEB"; }
deb="$work/pkg/velmor_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { ls "$work/pkg"; fail "no $deb"; }

[ "$(dpkg-deb -f "$deb" Package)" = velmor ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
depends=$(dpkg-deb -f "$deb" Depends)
for p in libqt6core6 libqt6gui6 libqt6widgets6 libqt6svg6 libqt6serialport6 libqt6sql6 libqt6sql6-sqlite libqt6sql6-psql; do
  echo "$depends" | grep -q "\\b$p\\b" || fail "Depends lacks $p: $depends"
done
echo "size $(stat -c %s "$deb") bytes; Depends: $depends"

dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/||' | LC_ALL=C sort \
  >"$work/files.txt"
diff -u "$here/expected-files.txt" "$work/files.txt" || fail "package files differ"

# Debian's own checker: no error and no warning (its notes of the lower levels are listed).
lintian --allow-root --display-info --pedantic --fail-on error,warning "$deb" \
  >"$work/lintian.txt" 2>&1 || { cat "$work/lintian.txt"; fail "lintian"; }
cat "$work/lintian.txt"

root="$work/root"
dpkg-deb -x "$deb" "$root"
entry="$root/usr/share/applications/org.velmor.Velmor.desktop"
out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $out"
[ "$(exec_path "$entry")" = /usr/libexec/velmor/velmor-start ] ||
  fail "entry starts '$(exec_path "$entry")'"
cmp "$src/README.md" "$root/usr/share/doc/velmor/README.md" || fail "README differs"
"$root/usr/bin/velmor-sim" --help >/dev/null 2>&1 || fail "velmor-sim --help"

run="$work/run"
mkdir -p "$run"
start_and_close "$run" "$run" "$root/usr/bin/velmor"
echo "install.deb: ok"
