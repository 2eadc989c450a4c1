#!/usr/bin/env bash
# Configures a build folder with the extra flags of CMAKE_FLAGS:
#   scripts/configure.sh BUILD [CMAKE_ARGUMENTS...]
# runs cmake -S <this repository> -B BUILD CMAKE_ARGUMENTS... followed by the
# words of $CMAKE_FLAGS. The words are split as the shell splits them, quotes
# and backslashes included, but nothing is expanded, so a value with a space
# is one quoted word: CMAKE_FLAGS='-DBASE_DIR="/some where/"'. The Makefile
# and the main job both configure through here.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
die() { echo "configure: $*" >&2; exit 2; }
[ $# -ge 1 ] || die "usage: scripts/configure.sh BUILD [CMAKE_ARGUMENTS...]"
build=$1
shift

flags=()
if [ -n "${CMAKE_FLAGS:-}" ]; then
  if ! problem=$(printf '%s' "$CMAKE_FLAGS" | xargs -r printf '%s\0' 2>&1 > /dev/null); then
    problem=${problem#xargs: }
    die "CMAKE_FLAGS: ${problem%%;*} (in: $CMAKE_FLAGS)"
  fi
  mapfile -d '' -t flags < <(printf '%s' "$CMAKE_FLAGS" | xargs -r printf '%s\0')
fi
# A word that is no option, nor the value of one that takes the next word,
# is most often the rest of an unquoted value with a space.
previous=
for word in "${flags[@]}"; do
  case $word in
    -*) ;;
    *) case $previous in
         -G|-T|-A|-C|-D|-U) ;;
         *) die "CMAKE_FLAGS: '$word' is not a cmake option; a value with a space must be quoted" \
                "as one word, e.g. CMAKE_FLAGS='-DBASE_DIR=\"/some where/\"' (in: $CMAKE_FLAGS)" ;;
       esac ;;
  esac
  previous=$word
done
exec cmake -S "$root" -B "$build" "$@" "${flags[@]}"
