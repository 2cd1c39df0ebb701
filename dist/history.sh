#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The version history as a Debian changelog, and the release date in the AppStream metadata.
#   history.sh SOURCE VERSION MAINTAINER FALLBACK METAINFO_IN OUT_DIR
# From the git history when the source is a clone (the main line, newest first: a merge's
# subject tells what its branch brought), otherwise the checked-in FALLBACK. Writes
# OUT_DIR/changelog, OUT_DIR/changelog.gz and OUT_DIR/<name of METAINFO_IN without .in>, each
# only when its content changes, so a build without new history rebuilds nothing.
set -eu
src=$1 version=$2 maintainer=$3 fallback=$4 metainfo_in=$5 out=$6

mkdir -p "$out"
new="$out/changelog.new"
if [ -e "$src/.git" ] && command -v git >/dev/null 2>&1 &&
  git -C "$src" rev-parse --verify -q HEAD >/dev/null; then
  {
    printf 'velmor (%s) unstable; urgency=medium\n\n' "$version"
    git -C "$src" log --first-parent --format=%s | while IFS= read -r subject; do
      printf '%s\n' "$subject" | fmt -w 74 | sed -e '1s/^/  * /' -e '1!s/^/    /'
    done
    printf '\n -- %s  %s\n' "$maintainer" "$(git -C "$src" log -1 --format=%cD)"
  } >"$new"
else
  cp "$fallback" "$new"
  head -n 1 "$new" | grep -q "^velmor ($version)" ||
    echo "history.sh: $fallback is not about version $version" >&2
fi

# The date of the newest entry is the release date.
stamp=$(sed -n 's/^ -- .*>  \(.*\)$/\1/p' "$new" | head -n 1)
date=$(date -u -d "$stamp" +%Y-%m-%d)

if cmp -s "$new" "$out/changelog" && [ -f "$out/changelog.gz" ]; then
  rm "$new"
else
  mv "$new" "$out/changelog"
  gzip -n -9 -c "$out/changelog" >"$out/changelog.gz"
fi

metainfo="$out/$(basename "$metainfo_in" .in)"
sed "s/%RELEASE_DATE%/$date/" "$metainfo_in" >"$metainfo.new"
if cmp -s "$metainfo.new" "$metainfo"; then rm "$metainfo.new"; else mv "$metainfo.new" "$metainfo"; fi
