#!/usr/bin/env bash
# Valgrind memcheck over a labeller and the driver: Tessal labelling a sample
# image and writing its label image, pTessal doing the same on three threads,
# and labelbench's option 3 (Tessal 50
# times on the same image, the driver under memcheck). Both must end with
# status 0, no memory error and every heap block freed.
#   tests/faults/memcheck.sh [build-dir]
# Uses the programs that tests/faults builds with their base folder inside
# the build tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-build}" && pwd)
faults=$build/tests/faults
base=$faults/base/
command -v valgrind > /dev/null || { echo "memcheck: valgrind is not installed" >&2; exit 1; }
for program in "$faults/programs/Tessal" "$faults/programs/pTessal" "$faults/labelbench_at_faults_base"; do
  [ -x "$program" ] || { echo "memcheck: $program is not built" >&2; exit 1; }
done

work=$faults/memcheck
rm -rf "$work" "${base}memcheck"
mkdir -p "$work" "${base}memcheck"
cp "$root/scripts/samples/shapes.txt" "${base}memcheck/shapes.pbm"
ln -s "$faults/programs/Tessal" "$work/Tessal"

# memcheck NAME INPUT COMMAND...: runs COMMAND in $work under memcheck with
# INPUT on standard input and its standard output in $work/NAME.out.
memcheck() {
  local name=$1 input=$2
  shift 2
  local log=$work/$name.valgrind.log
  local status=0
  (cd "$work" && printf '%s' "$input" | valgrind --tool=memcheck --leak-check=full --show-leak-kinds=all \
    --errors-for-leak-kinds=all --track-origins=yes --error-exitcode=99 --log-file="$log" "$@" \
    > "$work/$name.out") || status=$?
  if [ "$status" -ne 0 ] || ! grep -q 'ERROR SUMMARY: 0 errors' "$log" ||
     ! grep -q 'All heap blocks were freed' "$log"; then
    echo "memcheck: $name: FAILED (status $status), valgrind's report:" >&2
    cat "$log" >&2
    exit 1
  fi
  echo "memcheck: $name: $(grep -o 'total heap usage.*' "$log"), 0 errors, all heap blocks freed"
}

# The labeller, with an output name: reader, labelling, writer, frees.
memcheck Tessal "" ./Tessal memcheck/shapes.pbm memcheck/shapes.pgm
grep -qE '^[0-9]+\.[0-9]{6}$' "$work/Tessal.out" || { echo "memcheck: Tessal printed no time" >&2; exit 1; }
[ "$(sed -n 3p "${base}memcheck/shapes.pgm")" -gt 0 ] || { echo "memcheck: no label image" >&2; exit 1; }

# The parallel labeller on three threads: the same label image, and its
# threads' memory freed too.
ln -s "$faults/programs/pTessal" "$work/pTessal"
LABELBENCH_THREADS=3 memcheck pTessal "" ./pTessal memcheck/shapes.pbm memcheck/shapes_threads.pgm
cmp -s "${base}memcheck/shapes.pgm" "${base}memcheck/shapes_threads.pgm" ||
  { echo "memcheck: pTessal wrote another label image than Tessal" >&2; exit 1; }

# The driver's option 3, then the end of input.
memcheck labelbench_option_3 $'3 memcheck/shapes.pbm memcheck/driver.pgm\n' "$faults/labelbench_at_faults_base"
grep -q 'menor tempo: [0-9.]*ms' "$work/labelbench_option_3.out" || { echo "memcheck: labelbench gave no report" >&2; exit 1; }
cmp -s "${base}memcheck/shapes.pgm" "${base}memcheck/driver.pgm" ||
  { echo "memcheck: the driver's runs wrote another label image" >&2; exit 1; }
