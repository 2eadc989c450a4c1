#!/usr/bin/env bash
# The labellers' speed, old against new, in one program: two revisions'
# labelling routines are built with their own build system, each linked into
# one object whose only global names are ab0_* (old) or ab1_* (new), and both
# go into one program twice, in the two link orders. Each program runs the
# chosen routines of both revisions, on the same images in memory, and a
# copy of the same int32 image in shuffled rounds; per image class the table gives the median per-round
# ratio new/old, the geometric mean over the two link orders, with its 95%
# interval, each order's median, each side's time as a multiple of the copy,
# and a verdict: faster or slower only when both orders show it.
#
#   perf/ab/ab.sh [options] OLD [NEW]
#     OLD, NEW       git revisions (NEW: the work tree, uncommitted changes too)
#     --routines L   programs of the table to compare (default Tessal,sTessal)
#     --rounds N     rounds per link order (default 30, at least 12)
#     --size N       side of the random and blob images (default 2048)
#     --page FILE    a plain-bitmap page instead of the synthetic page
#     --work DIR     where the revisions are built (default build-ab/)
#     --jobs N       build jobs (default 4)
#
# Revisions need labeller/routines.h (the routine table). The rounds of each
# order run in two halves, alternating with the other order's, so that a
# change of the machine's load falls on both. Quote the machine's load
# average (printed at the end) with the figures.
set -euo pipefail

die() { echo "ab: $*" >&2; exit 1; }
root=$(cd "$(dirname "$0")/../.." && pwd)
routines=Tessal,sTessal rounds=30 size=2048 page='' work=build-ab jobs=4
revisions=()
while [ $# -gt 0 ]; do
  case $1 in
    --routines) routines=${2:?}; shift 2 ;;
    --rounds) rounds=${2:?}; shift 2 ;;
    --size) size=${2:?}; shift 2 ;;
    --page) page=$(realpath "${2:?}"); shift 2 ;;
    --work) work=${2:?}; shift 2 ;;
    --jobs) jobs=${2:?}; shift 2 ;;
    -h|--help) sed -n '2,/^set -eu/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) die "$1: unknown option" ;;
    *) revisions+=("$1"); shift ;;
  esac
done
[ ${#revisions[@]} -ge 1 ] && [ ${#revisions[@]} -le 2 ] || die "usage: perf/ab/ab.sh [options] OLD [NEW] (--help)"
[[ $rounds =~ ^[0-9]+$ ]] && [ "$rounds" -ge 12 ] || die "--rounds: a number of at least 12"
# Both revisions are known before anything is built: an empty name would
# stand for the work tree, and a build of minutes would end in git's error.
for revision in "${revisions[@]}"; do
  [ -n "$revision" ] || die "an empty revision name (NEW left out is the work tree)"
  git -C "$root" rev-parse --verify --quiet "$revision^{commit}" > /dev/null 2>&1 ||
    die "$revision: not a revision of this repository"
done
mkdir -p "$work"
work=$(cd "$work" && pwd)

# sources SIDE REVISION: the revision's tree under $work/SIDE/src, or the work tree.
sources() {
  local side=$1 revision=${2:-}
  if [ -z "$revision" ]; then
    echo "$root"
    return
  fi
  local commit
  commit=$(git -C "$root" rev-parse --verify --quiet "$revision^{commit}") || die "$revision: not a revision"
  local dir=$work/$side/src
  if [ "$(cat "$work/$side/commit" 2>/dev/null)" != "$commit" ]; then
    rm -rf "$dir" "$work/$side/build"
    mkdir -p "$dir"
    git -C "$root" archive "$commit" | tar -x -C "$dir"
    echo "$commit" > "$work/$side/commit"
  fi
  echo "$dir"
}

# side SIDE PREFIX SOURCES: builds the revision's routines and leaves
# $work/SIDE/side.o with PREFIX* its only global names.
side() {
  local side=$1 prefix=$2 src=$3 build=$work/$1/build
  [ -f "$src/labeller/routines.h" ] || die "$src: no labeller/routines.h, the routine table this tool runs"
  echo "ab: building the $side routines from $src" >&2
  # -fno-gnu-unique: the static locals of inline code become weak symbols,
  # which the object can keep to itself, instead of names unique in the process.
  cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DCMAKE_CXX_FLAGS=-fno-gnu-unique \
    > "$work/$side.log" 2>&1 ||
    die "configuring $src failed (see $work/$side.log)"
  cmake --build "$build" -j "$jobs" --target ccl_routines >> "$work/$side.log" 2>&1 ||
    die "building $src failed (see $work/$side.log)"
  local flags
  flags=$(sed -n 's/^CMAKE_CXX_FLAGS_RELEASE:[A-Z]*=//p' "$build/CMakeCache.txt")
  # shellcheck disable=SC2086  # the flags are words
  c++ -std=c++20 -fno-gnu-unique $flags -I"$src" -DAB_PREFIX="$prefix" -c "$root/perf/ab/side_entry.cpp" -o "$build/side_entry.o"
  mapfile -t libraries < <(find "$build" -name '*.a' | sort)
  # A relocatable link with the section groups resolved, so that the inline
  # code this revision shares with the other becomes its own copy.
  ld -r --force-group-allocation -o "$build/side_linked.o" "$build/side_entry.o" \
    --start-group "${libraries[@]}" --end-group
  objcopy --wildcard --keep-global-symbol="$prefix*" "$build/side_linked.o" "$work/$side/side.o"
}

old_src=$(sources old "${revisions[0]}")
new_src=$(sources new "${revisions[1]:-}")
side old ab0_ "$old_src"
side new ab1_ "$new_src"

# The harness and the image classes come from this tree.
harness_flags=(-std=c++20 -O2 -Wall -Wextra -Wshadow -Wconversion -Wsign-conversion -Werror -I"$root")
c++ "${harness_flags[@]}" -c "$root/perf/ab/harness.cpp" -o "$work/harness.o"
c++ "${harness_flags[@]}" -c "$root/image/image.cpp" -o "$work/image.o"
c++ "${harness_flags[@]}" -c "$root/image/memory.cpp" -o "$work/memory.o"
c++ "${harness_flags[@]}" -c "$root/image/generate.cpp" -o "$work/generate.o"
common=("$work/harness.o" "$work/image.o" "$work/memory.o" "$work/generate.o")
c++ -o "$work/ab_old_first" "${common[@]}" "$work/old/side.o" "$work/new/side.o"
c++ -o "$work/ab_new_first" "${common[@]}" "$work/new/side.o" "$work/old/side.o"

run=(measure --routines "$routines" --size "$size")
[ -n "$page" ] && run+=(--page "$page")
first=$((rounds / 2)) second=$((rounds - rounds / 2))
load_before=$(cut -d ' ' -f 1-3 /proc/loadavg)
: > "$work/old_first.rounds"
: > "$work/new_first.rounds"
for half in 1 2; do
  n=$([ $half = 1 ] && echo $first || echo $second)
  echo "ab: half $half of the rounds, old's code linked first" >&2
  "$work/ab_old_first" "${run[@]}" --rounds "$n" --seed $((2 * half)) >> "$work/old_first.rounds"
  echo "ab: half $half of the rounds, new's code linked first" >&2
  "$work/ab_new_first" "${run[@]}" --rounds "$n" --seed $((2 * half + 1)) >> "$work/new_first.rounds"
done
echo "old: ${revisions[0]} ($(git -C "$root" rev-parse --short "${revisions[0]}"))"
echo "new: ${revisions[1]:-the work tree at $(git -C "$root" rev-parse --short HEAD)$(git -C "$root" diff --quiet HEAD || echo ' with changes')}"
"$work/ab_old_first" combine "$work/old_first.rounds" "$work/new_first.rounds"
echo "load average before and after: $load_before -> $(cut -d ' ' -f 1-3 /proc/loadavg)"
