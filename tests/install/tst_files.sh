#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# cmake --install into a temporary prefix (with a blank in its name): exactly the expected
# files, a desktop entry the validator accepts whose launcher starts Velmor in ~/Velmor, manual
# pages that man renders without a warning, AppStream metadata the validator passes, and a
# working velmor-sim.
set -eu
build=$1 work=$2 src=$3 version=$4
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"

rm -rf "$work"
mkdir -p "$work"
prefix="$work/pre fix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }

(cd "$prefix" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort) >"$work/files.txt"
diff -u "$here/expected-files.txt" "$work/files.txt" || fail "installed files differ"
while IFS= read -r f; do
  case $f in "$prefix"/*) ;; *) fail "installed outside the prefix: $f" ;; esac
done <"$build/install_manifest.txt"
for f in bin/velmor bin/velmor-sim libexec/velmor/velmor-start; do
  [ -x "$prefix/$f" ] || fail "$f is not executable"
done
cmp "$src/README.md" "$prefix/share/doc/velmor/README.md" || fail "README differs"
grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/velmor.svg" || fail "icon is no SVG"

entry="$prefix/share/applications/org.velmor.Velmor.desktop"
out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"
grep -qx 'Name=Velmor' "$entry" || fail "entry has no Name=Velmor"
grep -qx 'Categories=Science;Electronics;' "$entry" || fail "entry categories"
grep -qx 'Icon=velmor' "$entry" || fail "entry icon"
grep -q '^Comment=.' "$entry" || fail "entry has no comment"
[ "$(exec_path "$entry")" = "$prefix/libexec/velmor/velmor-start" ] ||
  fail "entry starts '$(exec_path "$entry")'"

"$prefix/bin/velmor-sim" --help >"$work/sim-help.txt" 2>&1 || { cat "$work/sim-help.txt"; fail "velmor-sim --help"; }
grep -q -- '--tube' "$work/sim-help.txt" || fail "velmor-sim --help does not list --tube"

# Each program names the one version, without a display (Qt would refuse the platform).
for p in velmor velmor-cli velmor-sim; do
  v=$(QT_QPA_PLATFORM=none "$prefix/bin/$p" --version 2>"$work/version.err" | head -n 1) ||
    { cat "$work/version.err"; fail "$p --version"; }
  [ "$v" = "$p $version" ] || fail "$p --version says '$v'"
done
QT_QPA_PLATFORM=none "$prefix/bin/velmor" --help >"$work/help.txt" 2>&1 || { cat "$work/help.txt"; fail "velmor --help"; }

# The manual pages: rendered without a warning, and velmor-cli's names every command and every
# option of its help and of each command's help.
for p in velmor velmor-cli velmor-sim; do
  page="$prefix/share/man/man1/$p.1.gz"
  LC_ALL=C MANWIDTH=80 man --warnings -l "$page" >"$work/$p.txt" 2>"$work/man.err" || fail "man -l $page"
  [ ! -s "$work/man.err" ] || { cat "$work/man.err"; fail "man -l $page warns"; }
  grep -q "^NAME" "$work/$p.txt" || fail "$p.1 has no NAME"
  grep -q "$p $version" "$work/$p.txt" || fail "$p.1 is not about version $version"
done
cli=$prefix/bin/velmor-cli
commands=$("$cli" --help 2>/dev/null | sed -n 's/^  velmor-cli \([a-z]*\).*/\1/p')
[ -n "$commands" ] || fail "velmor-cli --help lists no command"
{
  "$cli" --help
  for c in $commands; do "$cli" "$c" --help; done
} 2>/dev/null | grep -o -- '--[a-z][a-z-]*' | sort -u >"$work/cli-options.txt"
for c in $commands; do
  grep -q "^   Command $c:" "$work/velmor-cli.txt" || fail "man velmor-cli has no part on $c"
done
# Each usage line of a command starts a line of its own in the page.
for u in "library list" "library export" "library report" "library types"; do
  grep -q "^ *velmor-cli \[OPTIONS\] $u" "$work/velmor-cli.txt" || fail "man velmor-cli runs the usage of $u into another line"
done
grep -q "^ *STAGE: common-cathode" "$work/velmor-cli.txt" || fail "man velmor-cli breaks the design STAGE text"
for o in $(cat "$work/cli-options.txt"); do
  grep -q -- "$o" "$work/velmor-cli.txt" || fail "man velmor-cli does not name $o"
done

# AppStream: the metadata passes the validator without a warning and names the desktop entry.
metainfo="$prefix/share/metainfo/org.velmor.Velmor.metainfo.xml"
appstreamcli validate --no-net "$metainfo" >"$work/appstream.txt" 2>&1 ||
  { cat "$work/appstream.txt"; fail "appstreamcli validate"; }
! grep -q '^[EW]:' "$work/appstream.txt" || { cat "$work/appstream.txt"; fail "appstreamcli validate warns"; }
grep -q "<launchable type=\"desktop-id\">$(basename "$entry")</launchable>" "$metainfo" ||
  fail "the metadata does not launch $(basename "$entry")"
grep -q "<release version=\"$version\" date=\"[0-9-]*\"/>" "$metainfo" || fail "the metadata's release"

# From the menu: a fresh home, started in the home folder as many desktops do; the calibration
# file must land in ~/Velmor and not in the home folder's top.
home="$work/home"
mkdir -p "$home"
HOME=$home start_and_close "$home" "$home/Velmor" "$(exec_path "$entry")"
[ ! -e "$home/Velmor_3p10.cal" ] || fail "calibration file written into the home folder's top"
# A second start uses the folder that is already there.
rm "$home/Velmor/Velmor_3p10.cal"
HOME=$home start_and_close "$home" "$home/Velmor" "$(exec_path "$entry")"
echo "install.files: ok"
