#!/usr/bin/env bash
# Checks that the folders of src/ are layers in a declared order: each
# includes only folders of the layers below it, and none includes itself
# back through another (no cycle). A system backend (src/platform/NAME/)
# includes only src/platform/ and itself, and the layers above reach a
# backend only through the headers of src/platform/. On a breach it names
# the include and fails.
#
# usage: scripts/check-layers.sh [SRC_FOLDER]
set -euo pipefail
src=$(cd "${1:-$(dirname "$0")/../src}" && pwd)

# The layers from the top down; folders on one line are side by side and
# include neither each other.
LAYERS=(
  "start"
  "offline"
  "driver"
  "files console"
  "text"
  "platform"
)
# Includes allowed against the rules above, each with its reason; none.
EXCEPTIONS=()

# The folder a file of src/ belongs to: its top folder, or platform/NAME for
# a backend's.
folder_of() {
  case $1 in
  platform/*/*) echo "platform/$(cut -d/ -f2 <<<"$1")" ;;
  *) echo "${1%%/*}" ;;
  esac
}

# One line for each include of a file in another folder of src/:
# FROM_FOLDER TO_FOLDER FILE.
includes() {
  local file rel from to
  find "$src" -type f \( -name '*.cpp' -o -name '*.h' \) | sort | while read -r file; do
    rel=${file#"$src"/}
    from=$(folder_of "$rel")
    sed -n 's|^#include "\([A-Za-z0-9_]*/[^"]*\)".*|\1|p' "$file" | while read -r target; do
      to=$(folder_of "$target")
      if [ "$to" != "$from" ] && [ -d "$src/$to" ]; then echo "$from $to $rel"; fi
    done | sort -u
  done
}

# The layer of a folder, 0 at the top; nothing for a folder not declared.
layer_of() {
  local i
  for i in "${!LAYERS[@]}"; do
    if [[ " ${LAYERS[i]} " == *" $1 "* ]]; then
      echo "$i"
      return
    fi
  done
}

# Why an include of `to` by `from` breaks the order, or nothing when it
# keeps it.
breach() {
  local from=$1 to=$2 exception
  for exception in "${EXCEPTIONS[@]}"; do
    if [ "$exception" = "$from $to" ]; then return; fi
  done
  case $from in
  platform/*)
    if [ "$to" != platform ]; then echo "a backend includes only platform/ and itself"; fi
    return
    ;;
  esac
  case $to in
  platform/*)
    echo "only platform/'s own headers lead to a backend"
    return
    ;;
  esac
  local above below
  above=$(layer_of "$from")
  below=$(layer_of "$to")
  if [ -z "$above" ]; then
    echo "$from/ is in no declared layer"
  elif [ -z "$below" ]; then
    echo "$to/ is in no declared layer"
  elif [ "$below" -le "$above" ]; then
    echo "$to/ is not below $from/"
  fi
}

edges=$(includes)
if [ -z "$edges" ]; then
  echo "check-layers: no include between folders in $src" >&2
  exit 1
fi

failed=0
while read -r from to file; do
  reason=$(breach "$from" "$to")
  if [ -n "$reason" ]; then
    echo "check-layers: $file includes $to/: $reason" >&2
    failed=1
  fi
done <<<"$edges"

if ! loops=$(cut -d' ' -f1,2 <<<"$edges" | sort -u | tsort 2>&1 >/dev/null); then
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
  failed=1
fi

if [ "$failed" -ne 0 ]; then exit 1; fi
echo "check-layers: the folders of $src keep their declared order, with no include cycle"
