#!/usr/bin/env bash
# Fuzzes with libFuzzer, built by clang with AddressSanitizer and
# UndefinedBehaviorSanitizer in a build folder of its own:
#   fuzz_labelling     the reader, the labelling routines and the writer (check.h)
#   fuzz_picture       tobitmap's decoding (tool_checks.h)
#   fuzz_label_image   colourise's label-image reader and colouring (tool_checks.h)
#   tests/fuzz/run_fuzz.sh [seconds] [workers]
# Defaults: 60 seconds in all, two thirds of them for fuzz_labelling and a
# sixth for each of the others; one worker per core. FUZZ_BUILD names the
# build folder (default build-fuzz). Each corpus grows in
# $FUZZ_BUILD/corpus/<target> from its seeds and kept regressions; an input
# that fails a check is saved in $FUZZ_BUILD/findings/<target>/ and fails the
# run: fix it, then keep it in the target's regressions folder under
# tests/fuzz/ so that the normal tests run it from then on.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}
seconds=${1:-60}
workers=${2:-$(nproc 2>/dev/null || echo 2)}
flags="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all -fno-omit-frame-pointer"
fuzz=$root/tests/fuzz

if [ ! -f "$build/CMakeCache.txt" ]; then
  mkdir -p "$build"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DCCL_FUZZER=ON "-DCMAKE_CXX_FLAGS=$flags" > "$build/configure.log" 2>&1 ||
    { cat "$build/configure.log"; exit 1; }
fi
targets=(fuzz_labelling)
# The tools' decoders are built only where stb_image is installed.
if grep -q '^STB_INCLUDE_DIR:PATH=/' "$build/CMakeCache.txt"; then targets+=(fuzz_picture fuzz_label_image); fi
cmake --build "$build" -j "$workers" --target "${targets[@]}"

status=0
# name, share of the time in sixths, folders of starting inputs
run() {
  local target=$1 share=$2
  shift 2
  local time=$((seconds * share / 6))
  [ "$time" -ge 1 ] || time=1
  [[ " ${targets[*]} " == *" $target "* ]] || return 0
  mkdir -p "$build/corpus/$target" "$build/findings/$target"
  local log="$build/$target.log"
  echo "$target: fuzzing for ${time} s with ${workers} workers (log: $log)"
  local result=0
  # Inputs up to 20000 bytes: room for header lines past 9999 characters.
  (cd "$build" && "./bin/$target" -fork="$workers" -max_total_time="$time" -max_len=20000 -timeout=10 \
    -rss_limit_mb=2048 -artifact_prefix="$build/findings/$target/" "corpus/$target" "$@") > "$log" 2>&1 || result=$?
  local runs findings
  runs=$(grep -o '^#[0-9]*' "$log" | tail -1 | tr -d '#')
  findings=$(find "$build/findings/$target" -type f | wc -l)
  if [ "$result" -ne 0 ] || [ "$findings" -ne 0 ]; then
    grep -E 'ERROR|SUMMARY|fuzz check|runtime error' "$log" | head -20 || tail -30 "$log"
    echo "$target: FAILED after ${runs:-0} executions; inputs in $build/findings/$target/:"
    ls "$build/findings/$target"
    status=1
  else
    echo "$target: ${runs:-0} executions in ${time} s, no finding"
  fi
}
run fuzz_labelling 4 "$fuzz/seeds" "$fuzz/regressions"
run fuzz_picture 1 "$fuzz/picture_seeds" "$fuzz/picture_regressions"
run fuzz_label_image 1 "$fuzz/label_image_seeds" "$fuzz/label_image_regressions"
exit "$status"
