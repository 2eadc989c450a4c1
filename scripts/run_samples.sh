#!/usr/bin/env bash
# Labels the sample images with every labeller program that is built, writes
# their label images under BASE_DIR/labels/samples/ and prints a table of
# components and times (milliseconds, as each program prints them).
#   scripts/run_samples.sh [build-dir]
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
base=$(sed -n 's/^BASE_DIR:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -n "$base" ] || { echo "run_samples: $build/CMakeCache.txt: no BASE_DIR" >&2; exit 1; }

mkdir -p "${base}images/samples" "${base}labels/samples"
cp "$root"/scripts/samples/*.txt "${base}images/samples/"

# The labellers are the driver's program table: `labelbench --programs`.
programs=()
mapfile -t table < <("$build/bin/labelbench" --programs)
[ "${#table[@]}" -gt 0 ] || { echo "run_samples: $build/bin/labelbench: no program table" >&2; exit 1; }
for name in "${table[@]}"; do
  [ -x "$build/bin/$name" ] && programs+=("$name")
done

printf '%-16s %-10s %-10s' image size components
printf ' %12s' "${programs[@]}"
printf '\n'
for file in "$root"/scripts/samples/*.txt; do
  image=$(basename "$file")
  components=
  times=()
  for name in "${programs[@]}"; do
    out="labels/samples/${image%.txt}.$name.pgm"
    times+=("$("$build/bin/$name" "images/samples/$image" "$out")")
    count=$(sed -n 3p "${base}$out")
    if [ -n "$components" ] && [ "$count" != "$components" ]; then
      echo "run_samples: $image: $name finds $count components, others $components" >&2
      exit 1
    fi
    components=$count
  done
  size=$(sed -n 2p "${base}labels/samples/${image%.txt}.${programs[0]}.pgm" | tr ' ' x)
  printf '%-16s %-10s %-10s' "$image" "$size" "$components"
  printf ' %12s' "${times[@]}"
  printf '\n'
done
echo "label images: ${base}labels/samples/"
