#!/usr/bin/env bash
# Configures the project with BUILD_TESTING=OFF in a scratch folder and checks
# that the programs are there and no test, fuzz target or test-only program.
#   check_without_tests.sh SOURCE_DIR SCRATCH_DIR GENERATOR
set -euo pipefail
source=$1 scratch=$2 generator=$3
rm -rf "$scratch"
cmake -S "$source" -B "$scratch" -G "$generator" -DBUILD_TESTING=OFF > "$scratch.log" 2>&1 ||
  { cat "$scratch.log"; exit 1; }
targets=$(cmake --build "$scratch" --target help | sed -n 's/^\.\.\. \([^ ]*\).*/\1/p')
[ -n "$targets" ] || targets=$(cmake --build "$scratch" --target help)
status=0
for program in Tessal sTessal Varnel Dorvik Quelto Mirran labelbench report mkimages; do
  grep -qx "$program" <<< "$targets" || { echo "missing program target: $program"; status=1; }
done
# Test programs: *_tests, *_test, the labellers and drivers built at test base
# folders, the fuzz checks, the fault tests' helpers.
unwanted=$(grep -E '_tests?$|At(Test|Faults)Base$|_at_|^main_job_|fuzz|^large_image_check$|^peak_rss$|^drill_labeller$|^fake_labeller$' \
  <<< "$targets" || true)
if [ -n "$unwanted" ]; then
  echo "test targets configured with BUILD_TESTING=OFF: ${unwanted//$'\n'/ }"
  status=1
fi
tests=$(cd "$scratch" && ctest -N | sed -n 's/^Total Tests: //p')
[ "$tests" = "0" ] || { echo "ctest lists $tests tests with BUILD_TESTING=OFF"; status=1; }
rm -rf "$scratch" "$scratch.log"
exit $status
