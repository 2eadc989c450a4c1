#!/usr/bin/env bash
# The configure's refusal of base folders that the build cannot carry, and a
# folder with a space through the Makefile's CMAKE_FLAGS.
#   check_base_dir.sh SOURCE_DIR SCRATCH_DIR
set -uo pipefail
source=$1 scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch"
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# refused FOLDER MESSAGE: the check stops with MESSAGE (a fixed string) in its output.
refused() {
  local out
  if out=$(cmake "-DFOLDER=$1" -P "$source/tests/build/check_one_base_dir.cmake" 2>&1); then
    fail "accepted $(printf '%q' "$1")"
  elif ! grep -qF -- "$2" <<< "$(tr -s ' \n' '  ' <<< "$out")"; then
    fail "$(printf '%q' "$1"): expected \"$2\" in: $out"
  fi
}
accepted() {
  cmake "-DFOLDER=$1" -P "$source/tests/build/check_one_base_dir.cmake" > /dev/null 2>&1 ||
    fail "refused $(printf '%q' "$1")"
}
why="which the build cannot carry into the programs and the scripts"
for character in '$' ';' '"' "'" '`' "\\" '#'; do
  refused "/tmp/a${character}b/" "BASE_DIR \"/tmp/a${character}b/\" holds the character ${character}, $why"
done
refused $'/tmp/a\nb/' "BASE_DIR \"/tmp/a?b/\" holds a control character (0x0a, shown as ?), $why"
refused $'/tmp/a\tb/' "holds a control character (0x09, shown as ?)"
refused $'/tmp/a\rb/' "holds a control character (0x0d, shown as ?)"
refused $'/tmp/a\x01b/' "holds a control character (0x01, shown as ?)"
refused $'/tmp/a\x7fb/' "holds a control character (0x7f, shown as ?)"
refused "tmp/a/" "BASE_DIR must be an absolute path (got \"tmp/a/\")"
refused "/tmp/a" "BASE_DIR must end in \"/\" (got \"/tmp/a\")"
long=/tmp/$(printf 'x%.0s' $(seq 193))/   # 199 characters: no room for a name
refused "$long" "BASE_DIR has 199 characters: the programs open paths of at most 199"
accepted "${long:0:197}/"
accepted "/tmp/a b/"
accepted "/tmp/%&()*+,-.:=?@[]{}|~!^<>é/"

# The whole project: configure stops, and writes no build files.
if cmake -S "$source" -B "$scratch/dollar" '-DBASE_DIR=/tmp/a$HOME/' > "$scratch/dollar.log" 2>&1; then
  fail "the project configured with BASE_DIR=/tmp/a\$HOME/"
elif ! grep -qF 'holds the character $' "$scratch/dollar.log"; then
  fail "no refusal message: $(cat "$scratch/dollar.log")"
elif [ -e "$scratch/dollar/Makefile" ]; then
  fail "build files written for a refused BASE_DIR"
fi

# Through the Makefile: a quoted value with a space is one word...
make -s -C "$source" BUILD="$scratch/space" CMAKE_FLAGS='-DBASE_DIR="/tmp/a b/" -DBUILD_TESTING=OFF' \
  "$scratch/space/CMakeCache.txt" > "$scratch/space.log" 2>&1 || fail "make with a quoted space: $(cat "$scratch/space.log")"
grep -qx 'BASE_DIR:STRING=/tmp/a b/' "$scratch/space/CMakeCache.txt" 2>/dev/null ||
  fail "make with a quoted space: BASE_DIR is not '/tmp/a b/'"
# ...an unquoted one is named as such, not taken as a folder without its end...
if make -s -C "$source" BUILD="$scratch/unquoted" CMAKE_FLAGS='-DBASE_DIR=/tmp/a b/' \
  "$scratch/unquoted/CMakeCache.txt" > "$scratch/unquoted.log" 2>&1; then
  fail "make with an unquoted space configured"
fi
grep -qF "CMAKE_FLAGS: 'b/' is not a cmake option; a value with a space must be quoted" "$scratch/unquoted.log" ||
  fail "unquoted space: $(cat "$scratch/unquoted.log")"
# ...and make leaves a $ as it is, for the configure to refuse.
if make -s -C "$source" BUILD="$scratch/make-dollar" CMAKE_FLAGS='-DBASE_DIR=/tmp/a$b/ -DBUILD_TESTING=OFF' \
  "$scratch/make-dollar/CMakeCache.txt" > "$scratch/make-dollar.log" 2>&1; then
  fail "make configured BASE_DIR=/tmp/a\$b/ (as $(sed -n 's/^BASE_DIR:STRING=//p' "$scratch/make-dollar/CMakeCache.txt"))"
fi
grep -qF 'BASE_DIR "/tmp/a$b/" holds the character $' "$scratch/make-dollar.log" ||
  fail "make with a \$: $(cat "$scratch/make-dollar.log")"

[ "$failures" = 0 ] || { echo "$failures checks failed"; exit 1; }
rm -rf "$scratch"
echo "base folder checks: all passed"
