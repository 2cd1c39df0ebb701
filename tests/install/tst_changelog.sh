#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The changelog the package ships: from the git history of a clone, from the checked-in file
# otherwise; both in Debian's format (dpkg-parsechangelog reads them), about this version, with
# lines short enough for lintian, and the metadata's release dated like the newest entry.
set -eu
src=$1 work=$2 version=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"

rm -rf "$work"
mkdir -p "$work/nogit"
printf '<release date="%%RELEASE_DATE%%"/>\n' >"$work/m.xml.in"
maintainer="Velmor developers <developers@velmor.org>"

for from in "$src" "$work/nogit"; do
  out="$work/out"
  rm -rf "$out"
  sh "$src/dist/history.sh" "$from" "$version" "$maintainer" "$src/dist/changelog" "$work/m.xml.in" "$out" ||
    fail "history.sh from $from"
  dpkg-parsechangelog -l "$out/changelog" >"$work/parsed.txt" 2>&1 || { cat "$work/parsed.txt"; fail "changelog from $from"; }
  grep -qx "Version: $version" "$work/parsed.txt" || fail "changelog from $from is not about $version"
  ! awk 'length > 80 { print; bad = 1 } END { exit !bad }' "$out/changelog" || fail "changelog lines over 80 characters"
  gzip -dc "$out/changelog.gz" | cmp - "$out/changelog" || fail "changelog.gz from $from"
  date=$(sed -n 's/^Date: //p' "$work/parsed.txt")
  grep -qx "<release date=\"$(date -u -d "$date" +%Y-%m-%d)\"/>" "$out/m.xml" || fail "release date from $from"
done

# A second run without a change leaves the files alone, so nothing installed is rebuilt.

touch -d '2000-01-01' "$out/changelog.gz"
sh "$src/dist/history.sh" "$work/nogit" "$version" "$maintainer" "$src/dist/changelog" "$work/m.xml.in" "$out"
[ "$(stat -c %Y "$out/changelog.gz")" = "$(date -d 2000-01-01 +%s)" ] || fail "changelog.gz rewritten without a change"
echo "install.changelog: ok"
