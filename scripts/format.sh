#!/usr/bin/env bash
# Formats the C and C++ sources with clang-format and .clang-format:
#   scripts/format.sh           rewrites every source that it would change
#   scripts/format.sh --check   changes nothing; names each source it would
#                               change with the count of its lines that would
#                               change, and exits 1 if there is any
# The sources are the tracked .cpp, .h and .c files; generated code lives in
# the build folders and is never tracked. The three-neighbour decision tree
# (engine/stessal_tree.h) keeps its written layout, one decision a line.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
check=false
case ${1:-} in
  --check) check=true ;;
  '') ;;
  *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac
command -v clang-format > /dev/null || { echo "format: clang-format is not installed (Debian package clang-format)" >&2; exit 2; }
kept_as_written=engine/stessal_tree.h

if git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  mapfile -t sources < <(git ls-files -- '*.cpp' '*.h' '*.c' | grep -v -x -F "$kept_as_written")
else
  mapfile -t sources < <(find . -path ./data -prune -o -path './build*' -prune -o -path './.*' -prune -o \
    -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print | sed 's|^\./||' | sort |
    grep -v -x -F "$kept_as_written")
fi

if ! $check; then
  printf '%s\0' "${sources[@]}" | xargs -0 clang-format -i
  exit 0
fi
lines=0
files=0
for source in "${sources[@]}"; do
  changed=$(clang-format "$source" | diff "$source" - | grep -c '^<' || true)
  if [ "$changed" -gt 0 ]; then
    echo "$source: $changed lines"
    lines=$((lines + changed))
    files=$((files + 1))
  fi
done
if [ "$files" -gt 0 ]; then
  echo "format-check: clang-format would change $lines lines in $files of ${#sources[@]} files (make format applies it)"
  exit 1
fi
echo "format-check: all ${#sources[@]} files formatted"
