#!/usr/bin/env bash
# Runs the main job on the tiny profile with programs built for BASE and
# checks what it leaves: both results files with 50 passes of timed lines,
# the report with a row per program, the charts and the two pictures.
#   run_tiny.sh SOURCE_DIR PROGRAMS_DIR BASE TOOLS_DIR
set -euo pipefail
source_dir=$1 programs=$2 base=$3 tools=$4
rm -rf "$base"
mkdir -p "$base"
PROFILE=tiny PROGRAMS_DIR=$programs BASE_DIR=$base TOOLS_DIR=$tools NO_INSTALL=1 \
  "$source_dir/scripts/main_job.sh" > "$base/main_job.out"

failures=0
check() {  # check DESCRIPTION COMMAND...
  if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}
lines() { grep -c . "$1"; }
# Tiny data: 1 page and 6 artificial images, 50 passes each; 1 photograph, 10 passes.
check "1 page listed" test "$(lines "${base}images/document.txt")" = 1
check "6 artificial images listed" test "$(lines "${base}images/artificial256_8192.txt")" = 6
check "1 photograph listed, 320 pixels wide" test "$(cat "${base}images/natural.txt")" = "images/natural/Path_320x200.pbm"
check "the photograph is a plain bitmap" test "$(sed -n '1p;/^[0-9]/{p;q}' "${base}images/natural/Path_320x200.pbm" | tr '\n' ' ')" = "P1 320 200 "
check "50 document lines" test "$(lines "${base}resultadosDoc.txt")" = 50
check "300 artificial lines" test "$(lines "${base}resultadosArt.txt")" = 300
check "10 photograph lines" test "$(lines "${base}resultadosNat.txt")" = 10
all_results=("${base}resultadosDoc.txt" "${base}resultadosArt.txt" "${base}resultadosNat.txt")
check "no failed run" test "$(cat "${all_results[@]}" | grep -ci nan || true)" = 0
check "ten fields per line" test "$(cat "${all_results[@]}" | awk -F, 'NF != 10' | wc -l)" = 0
report=${base}report/report.md
for program in Varnel Dorvik sTessal Tessal Quelto Mirran; do
  check "$program in both tables" test "$(grep -c "^| $program | [0-9]" "$report")" -ge 2
  check "$program: no failed run, every image timed" \
    test "$(grep -cE "^\| $program \|.*\| 0 of (50|300|150) \| ([0-9]) of \2 \|$" "$report")" -ge 2
done
natural=$(sed -n '/^## Natural images/,$p' "$report")
for program in Varnel Dorvik sTessal Tessal Quelto Mirran; do
  check "$program in the photographs' table, no failed run" grep -qE "^\| $program \|.*\| 0 of 10 \| 1 of 1 \|$" <<< "$natural"
done
check "floor row in both tables" test "$(grep -c '^| \*memory copy (floor)\* | [0-9]' "$report")" -ge 2
check "the job prints the report's headline" grep -q '^## Headline$' "$base/main_job.out"
check "the job prints no more of the report" test "$(grep -c '^## ' "$base/main_job.out")" = 1
check "the job ends with the report's path" \
  test "$(tail -n 1 "$base/main_job.out" | sed 's/ ([0-9]*s)//')" = "== done: the whole report is $report"
log=${base}report/labelbench.log
check "the driver's messages are in its log" grep -q '^labelbench: pass 10/10 done$' "$log"
check "the driver's menu is in its log" grep -q '^8 - Ler todos os arquivos da base' "$log"
for png in documents artificial artificial_density artificial_size document random natural natural-picture; do
  check "$png.png is a PNG" test "$(head -c 4 "${base}report/$png.png" | od -An -c | tr -d ' ')" = '211PNG'
done
# labelprofile over the three lists: a row per image and program, read by
# the report into a section with its stacked chart per set.
for set in documents:1 artificial:6 natural:1; do
  check "profile of ${set%%:*}: a row per image and program" \
    test "$(grep -vc '^#' "${base}profile_${set%%:*}.csv")" = $((1 + 6 * ${set#*:}))
done
check "a profile section per set" test "$(grep -c ': where the time goes$' "$report")" = 3
for png in documents_stages artificial_stages_other natural_stages; do
  check "$png.png is a PNG" test "$(head -c 4 "${base}report/$png.png" | od -An -c | tr -d ' ')" = '211PNG'
done
# The labellers on several threads: a batch per thread count and the
# report's section on a machine of 4 CPUs or more, else the reason why not.
cpus=$(nproc)
threads=$(sed -n '/^## Threads/,/^## /p' "$report")
if [ "$cpus" -ge 4 ]; then
  counts=1
  for ((count = 2; count < cpus; count *= 2)); do counts="$counts $count"; done
  counts="$counts $cpus"
  for count in $counts; do
    check "threads $count: 5 images, 3 passes, no failed run" \
      test "$(grep -v '^#' "${base}resultadosThreads_$count.txt" | grep -cv nan)" = 15
    check "threads $count: the batch recorded its thread count" grep -qx "threads=$count" \
      "${base}resultadosThreads_$count.txt.context"
    check "threads $count: a row of the section" grep -qE "^\| $count \| [0-9.]+× \|" <<< "$threads"
  done
  check "threads: the programs agree on every image" test "$(grep -vc ',agree,' "${base}resultadosThreads_1.txt.check")" = 0
  check "threads.png is a PNG" test "$(head -c 4 "${base}report/threads.png" | od -An -c | tr -d ' ')" = '211PNG'
else
  check "threads: left out, with the reason" grep -q "^Left out by the main job: the main job may use $cpus CPUs" <<< "$threads"
fi
# A second run keeps the data and moves the first results aside; a third
# started meanwhile is refused at once and leaves the second's work alone.
# Where the first had the Threads section, the second runs on one CPU and
# must leave it out.
launcher=()
if [ "$cpus" -ge 4 ]; then
  allowed=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)
  first_cpu=${allowed%%,*}
  launcher=(taskset -c "${first_cpu%%-*}")
fi
# The second shows the driver's status line as on a terminal.
PROFILE=tiny PROGRAMS_DIR=$programs BASE_DIR=$base TOOLS_DIR=$tools NO_INSTALL=1 LABELBENCH_PROGRESS=1 \
  "${launcher[@]}" "$source_dir/scripts/main_job.sh" > "$base/main_job2.out" 2> "$base/main_job2.err" &
second=$!
for _ in $(seq 300); do
  flock -n "${base}.main_job.lock" true 2>/dev/null || break
  sleep 0.1
done
if PROFILE=tiny PROGRAMS_DIR=$programs BASE_DIR=$base TOOLS_DIR=$tools NO_INSTALL=1 \
  "$source_dir/scripts/main_job.sh" > "$base/main_job3.out" 2> "$base/main_job3.err"; then
  check "a run beside another is refused" false
else
  check "a run beside another is refused" grep -q "^main_job: another main job is running on $base" "$base/main_job3.err"
fi
wait "$second" || { echo "the second run failed: $base/main_job2.out"; exit 1; }
check "data kept on the second run" grep -q 'document pages: up to date' "$base/main_job2.out"
check "option 8's status line: pass, image of how many, time left" \
  grep -qaF "$(printf '\r\033[Kpass 50/50  images/artificial256_8192.txt  image 6/6  ')" "$base/main_job2.err"
check "the status line of the scriptable batch" grep -qaF "$(printf '\r\033[Kpass 10/10  image 1/1  ')" "$base/main_job2.err"
check "no status line in the log" test "$(grep -caE $'\r|^(pass|warm-up) ' "${base}report/labelbench.log")" = 0
check "the log keeps the menu" test "$(grep -c '^9 ou mais - Sair$' "${base}report/labelbench.log")" = 2
if [ "$cpus" -ge 4 ]; then
  check "threads: left out on one CPU, with the reason" \
    grep -q '^Left out by the main job: the main job may use 1 CPU here' "${base}report/report.md"
  check "threads: the first run's batches moved aside" test -s "$(echo "${base}"old-results/*/resultadosThreads_1.txt)"
  check "threads: none left from the first run" test ! -e "${base}resultadosThreads_1.txt"
fi
check "first results moved aside" test "$(cat "${base}"old-results/*/resultadosArt.txt | wc -l)" = 300
check "second results alone" test "$(lines "${base}resultadosArt.txt")" = 300
# Remade data keeps the names added to a list by hand.
mkdir -p "${base}images/mine"
cp "${base}images/artificial/random_256_0.5.pbm" "${base}images/mine/own.pbm"
echo "images/mine/own.pbm" >> "${base}images/document.txt"
"$source_dir/scripts/make_data.sh" --force --profile tiny --mkimages "$tools/mkimages" "$base" > /dev/null
check "remade list: the page, then the own image" \
  test "$(sed 's|^images/document/page01_.*\.pbm$|PAGE|' "${base}images/document.txt" | tr '\n' ' ')" = "PAGE images/mine/own.pbm "
# A failing batch: the job exits non-zero and its report says that it failed;
# the previous report is kept aside, not left as if current. The driver
# stands in as one that fails, and as one that stops short but exits 0.
fake=${base}fake-programs
mkdir -p "$fake"
for program in Varnel Dorvik sTessal Tessal Quelto Mirran; do ln -sf "$programs/$program" "$fake/$program"; done
for how in fails short; do
  case $how in
    fails) printf '#!/bin/sh\nexit 3\n' > "$fake/labelbench" ;;
    short) printf '#!/bin/sh\necho 1,1,1,1,1,1,2,2,0,1 >> "${BASE_DIR}resultadosDoc.txt"\ncp "${BASE_DIR}resultadosDoc.txt" "${BASE_DIR}resultadosArt.txt"\n' \
             > "$fake/labelbench" ;;
  esac
  # It still prints the program table, which the job asks for first.
  sed -i "2i [ \"\$1\" = --programs ] \&\& exec '$programs/labelbench' --programs" "$fake/labelbench"
  chmod +x "$fake/labelbench"
  status=0
  PROFILE=tiny PROGRAMS_DIR=$fake BASE_DIR=$base TOOLS_DIR=$tools NO_INSTALL=1 \
    "$source_dir/scripts/main_job.sh" > "$base/failing.out" 2> "$base/failing.err" || status=$?
  check "batch $how: the job exits non-zero" test "$status" -ne 0
  check "batch $how: the report says the run failed" test "$(head -n 1 "$report")" = "# Benchmark run failed"
  case $how in
    fails) check "batch fails: the report names the step and reason" \
             grep -q 'at the step "labelbench, option 8: 50 passes over both lists": labelbench failed' "$report" ;;
    short) check "batch short: the report names the short list" \
             grep -q 'labelbench stopped short on images/document.txt: 1 of [0-9]* lines' "$report" ;;
  esac
  check "batch $how: no table in the report" test "$(grep -c '^| Tessal |' "$report")" = 0
  aside=$(sed -n 's/.*are in `\(old-results\/[^`]*\)`.*/\1/p' "$report")
  check "batch $how: the report names where the previous one went" test -n "$aside"
done
check "the last whole report is kept aside" grep -q '^| Tessal | ' "${base}old-results/"*/report/report.md
check "the first failed report is kept aside as well" grep -q '^# Benchmark run failed' "${base}${aside}report/report.md"

# fake_labelbench BODY: the driver as a shell script that prints the program
# table, which the job asks for first, and otherwise runs BODY.
fake_labelbench() {
  printf '#!/bin/sh\n%s\n' "$1" > "$fake/labelbench"
  sed -i "2i [ \"\$1\" = --programs ] \&\& exec '$programs/labelbench' --programs" "$fake/labelbench"
  chmod +x "$fake/labelbench"
}
# SIGTERM in the middle of a step ends the step's whole process group at
# once, not when the step ends, and the report says that the run ended so.
fake_labelbench 'sleep 300 & echo $! > "${BASE_DIR}sleeper.pid"; wait'
rm -f "${base}sleeper.pid"
PROFILE=tiny PROGRAMS_DIR=$fake BASE_DIR=$base TOOLS_DIR=$tools NO_INSTALL=1 \
  "$source_dir/scripts/main_job.sh" > "$base/term.out" 2> "$base/term.err" &
job=$!
for _ in $(seq 300); do [ -s "${base}sleeper.pid" ] && break; sleep 0.1; done
sleeper=$(cat "${base}sleeper.pid" 2> /dev/null || true)
kill -TERM "$job"
ended='' status=0
for _ in $(seq 100); do kill -0 "$job" 2> /dev/null || { ended=1; break; }; sleep 0.1; done
[ -z "$ended" ] || wait "$job" || status=$?
gone=
for _ in $(seq 50); do [ -n "$sleeper" ] && ! kill -0 "$sleeper" 2> /dev/null && { gone=1; break; }; sleep 0.1; done
check "SIGTERM: the job ends within 10 s" test -n "$ended"
check "SIGTERM: exit status 143" test "$status" = 143
check "SIGTERM: the step's processes end with it" test -n "$gone"
check "SIGTERM: the report names the step" \
  grep -q 'at the step "labelbench, option 8: 50 passes over both lists": ended by SIGTERM' "$report"
[ -n "$ended" ] || kill -KILL "$job" 2> /dev/null || true
[ -n "$gone" ] || [ -z "$sleeper" ] || kill -KILL "$sleeper" 2> /dev/null || true
# On a terminal with `stty tostop`, the steps, each in a process group of
# its own, write to it and are not stopped.
fake_labelbench 'echo "fake labelbench: a word on standard error" >&2; exit 3'
status=0
PROFILE=tiny PROGRAMS_DIR=$fake BASE_DIR=$base TOOLS_DIR=$tools NO_INSTALL=1 MAIN_JOB=$source_dir/scripts/main_job.sh \
  timeout 60 script -qec 'stty tostop; "$MAIN_JOB"' /dev/null < /dev/null > "$base/tostop.out" 2>&1 || status=$?
check "tostop: the job runs through to its failure" test "$status" = 1
check "tostop: the steps' output reaches the terminal" grep -q 'document pages: up to date' "$base/tostop.out"
check "tostop: the driver's too" grep -q 'fake labelbench: a word on standard error' "$base/tostop.out"
# A job that builds takes the base folder's lock before its build, which
# would relink the labellers that the running job's batch runs; and the
# build folder's before it configures.
build=${base}locked-build
rm -rf "$build"
exec 9> "${base}.main_job.lock"
flock -n 9
status=0
PROFILE=tiny BUILD=$build CMAKE_FLAGS="-DBASE_DIR=\"$base\"" NO_INSTALL=1 \
  "$source_dir/scripts/main_job.sh" > "$base/locked.out" 2> "$base/locked.err" || status=$?
exec 9>&-
check "base locked: the job is refused" grep -q "^main_job: another main job is running on $base" "$base/locked.err"
check "base locked: nothing built" test ! -e "$build/bin/labelbench" -a ! -e "$build/main_job_build.log"
exec 9> "$build/.main_job.lock"
flock -n 9
rm -f "$build/CMakeCache.txt"
PROFILE=tiny BUILD=$build CMAKE_FLAGS="-DBASE_DIR=\"$base\"" NO_INSTALL=1 \
  "$source_dir/scripts/main_job.sh" > "$base/locked.out" 2> "$base/locked.err" || status=$?
exec 9>&-
check "build folder locked: the job is refused" \
  grep -q "^main_job: another main job is using the build folder $build" "$base/locked.err"
check "build folder locked: not even configured" test ! -e "$build/CMakeCache.txt"
rm -rf "$build"

[ "$failures" = 0 ] || { echo "$failures checks failed; main job output: $base/main_job.out"; exit 1; }
