#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The licence line at the top of every source file.
#   scripts/spdx.sh --check   lists the files without it; exit status 1 when there are any
#   scripts/spdx.sh --add     gives it to every file without it
# C++ sources and headers start with "// SPDX-...", CMake files and shell scripts with
# "# SPDX-...", after the "#!" line where there is one. The files are those git knows and those
# it would take (not ignored), or every file outside the build folders when this is no clone.
set -euo pipefail
cd "$(dirname "$0")/.."

id="SPDX-License-Identifier: GPL-3.0-or-later"

files() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard
  else
    find . \( -path './build*' -o -path './.git' -o -path './demo' \) -prune -o -type f -print0 |
      sed -z 's|^\./||'
  fi
}

# The comment a file's licence line takes, or nothing for a file that takes none.
comment_of() {
  case $1 in
    *.cpp | *.h | *.h.in) echo "//" ;;
    CMakeLists.txt | */CMakeLists.txt | *.cmake | *.sh | *.bash) echo "#" ;;
    *)
      # A script without a suffix (.ci/run): known by its "#!" line.
      if [ -f "$1" ] && head -c 2 "$1" | grep -q '^#!' && head -n 1 "$1" | grep -Eq '(ba)?sh'; then
        echo "#"
      fi
      ;;
  esac
}

# The line the licence line belongs on: 2 after a "#!" line, else 1.
has_line() {
  local file=$1 comment=$2 at=1
  head -n 1 "$file" | grep -q '^#!' && at=2
  [ "$(sed -n "${at}p" "$file")" = "$comment $id" ]
}

add_line() {
  local file=$1 comment=$2
  if head -n 1 "$file" | grep -q '^#!'; then
    sed -i "1a\\$comment $id" "$file"
  elif [ -s "$file" ]; then
    sed -i "1i\\$comment $id" "$file"
  else
    printf '%s %s\n' "$comment" "$id" >"$file"
  fi
}

mode=${1:-}
case $mode in
  --check | --add) ;;
  *)
    echo "usage: scripts/spdx.sh --check | --add" >&2
    exit 2
    ;;
esac

missing=0
while IFS= read -r -d '' file; do
  [ -f "$file" ] || continue # deleted but not yet staged
  comment=$(comment_of "$file")
  [ -n "$comment" ] || continue
  has_line "$file" "$comment" && continue
  if [ "$mode" = --add ]; then
    add_line "$file" "$comment"
    echo "added: $file"
  else
    echo "$file"
    missing=1
  fi
done < <(files)
exit $missing
