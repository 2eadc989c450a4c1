#!/usr/bin/env bash
# Fuzzes the reader, the labelling routines and the writer (tests/fuzz/check.h)
# with libFuzzer, built by clang with AddressSanitizer and
# UndefinedBehaviorSanitizer in a build folder of its own.
#   tests/fuzz/run_fuzz.sh [seconds] [workers]
# Defaults: 60 seconds, one worker per core; FUZZ_BUILD names the build folder
# (default build-fuzz). The corpus grows in $FUZZ_BUILD/corpus from the seeds
# and the kept regressions; an input that fails a check is saved in
# $FUZZ_BUILD/findings/ and fails the run: fix it, then keep it in
# tests/fuzz/regressions/ so that the normal tests run it from then on.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}
seconds=${1:-60}
workers=${2:-$(nproc 2>/dev/null || echo 2)}
flags="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all -fno-omit-frame-pointer"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DCCL_FUZZER=ON "-DCMAKE_CXX_FLAGS=$flags" > "$build.configure.log" 2>&1 ||
    { cat "$build.configure.log"; exit 1; }
fi
cmake --build "$build" -j "$workers" --target fuzz_labelling

mkdir -p "$build/corpus" "$build/findings"
log="$build/fuzz.log"
echo "fuzzing for ${seconds} s with ${workers} workers (log: $log)"
status=0
# Inputs up to 20000 bytes: room for header lines past 9999 characters.
(cd "$build" && ./bin/fuzz_labelling -fork="$workers" -max_total_time="$seconds" -max_len=20000 -timeout=10 \
  -rss_limit_mb=2048 -artifact_prefix="$build/findings/" \
  corpus "$root/tests/fuzz/seeds" "$root/tests/fuzz/regressions") > "$log" 2>&1 || status=$?

runs=$(grep -o '^#[0-9]*' "$log" | tail -1 | tr -d '#')
findings=$(find "$build/findings" -type f | wc -l)
if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
  grep -E 'ERROR|SUMMARY|fuzz check|runtime error' "$log" | head -20 || tail -30 "$log"
  echo "fuzz: FAILED after ${runs:-0} executions; inputs in $build/findings/:"
  ls "$build/findings"
  exit 1
fi
echo "fuzz: ${runs:-0} executions in ${seconds} s, no finding"
