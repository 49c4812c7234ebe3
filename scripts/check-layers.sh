#!/usr/bin/env bash
# Checks that the folders of src/ include one another without a cycle, so
# that each is a layer that reaches only the ones below it. On a cycle it
# names the folders in it and the includes between them, and fails.
#
# usage: scripts/check-layers.sh [SRC_FOLDER]
set -euo pipefail
src=$(cd "${1:-$(dirname "$0")/../src}" && pwd)

# One line for each include of a file in another folder of src/:
# FROM_FOLDER TO_FOLDER FILE.
includes() {
  local file rel from to
  find "$src" -type f \( -name '*.cpp' -o -name '*.h' \) | sort | while read -r file; do
    rel=${file#"$src"/}
    from=${rel%%/*}
    # The executables' entry points are built into the executables alone,
    # not into the platform's library: they sit above every folder.
    # A backend implements the boundary's headers and is linked after the
    # program's code: it is a layer of its own above them.
    case $rel in platform/*/entry.cpp) from=entry ;; platform/*/*) from=${rel%/*} ;; esac
    sed -n 's|^#include "\([A-Za-z0-9_]*\)/.*|\1|p' "$file" | sort -u | while read -r to; do
      if [ "$to" != "$from" ] && [ -d "$src/$to" ]; then echo "$from $to $rel"; fi
    done
  done
}

edges=$(includes)
if [ -z "$edges" ]; then
  echo "check-layers: no include between folders in $src" >&2
  exit 1
fi
if loops=$(cut -d' ' -f1,2 <<<"$edges" | sort -u | tsort 2>&1 >/dev/null); then
  echo "check-layers: no include cycle between the folders of $src"
  exit 0
fi
# tsort names the folders of each cycle it meets in the order they include
# one another; every include that closes a step of a cycle is shown.
echo "check-layers: the folders of $src include one another in a cycle:" >&2
awk '/input contains a loop/ { if (n) print cycle; cycle = ""; n = 0; next }
     /^tsort: / { cycle = cycle (n++ ? " " : "") $2 }
     END { if (n) print cycle }' <<<"$loops" | while read -r -a cycle; do
  echo "  $(sed 's/ / -> /g' <<<"${cycle[*]} ${cycle[0]}")" >&2
  for ((i = 0; i < ${#cycle[@]}; i++)); do
    from=${cycle[i]} to=${cycle[(i + 1) % ${#cycle[@]}]}
    while read -r f t file; do
      if [ "$f" = "$from" ] && [ "$t" = "$to" ]; then echo "    $file includes $to/" >&2; fi
    done <<<"$edges"
  done
done
exit 1
