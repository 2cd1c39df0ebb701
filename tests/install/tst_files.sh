#!/bin/sh
# cmake --install into a temporary prefix (with a blank in its name): exactly the expected
# files, a desktop entry the validator accepts whose launcher starts Velmor in ~/Velmor, and a
# working velmor-sim.
set -eu
build=$1 work=$2 src=$3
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

entry="$prefix/share/applications/velmor.desktop"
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
