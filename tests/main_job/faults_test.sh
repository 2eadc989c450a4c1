#!/usr/bin/env bash
# The main job's failures, with stand-ins for the driver and mkimages so that
# no batch runs: SIGTERM to `make bench` itself, a failing step named as the
# step it is, a failure report that cannot be written, and a BASE_DIR that
# cannot be written.
#   faults_test.sh SOURCE_DIR PROGRAMS_DIR TOOLS_DIR WORK
set -euo pipefail
source_dir=$1 programs=$2 tools=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
base=$work/base/
fake=$work/programs fake_tools=$work/tools
mkdir -p "$base" "$fake" "$fake_tools"
for program in Varnel Dorvik sTessal Tessal Quelto Mirran pTessal psTessal; do
  ln -s "$programs/$program" "$fake/$program"
done
for tool in tobitmap colourise report labelprofile; do ln -s "$tools/$tool" "$fake_tools/$tool"; done
# mkimages fails on the threads images alone.
printf '#!/bin/sh\ncase "$*" in *images/threads/*) echo "mkimages: cannot write" >&2; exit 1 ;; esac\nexec %q "$@"\n' \
  "$tools/mkimages" > "$fake_tools/mkimages"
chmod +x "$fake_tools/mkimages"

failures=0
check() {  # check DESCRIPTION COMMAND...
  if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}
# fake_labelbench BODY: the driver as a shell script that prints the program
# table, which the job asks for first, and otherwise runs BODY.
fake_labelbench() {
  printf '#!/bin/sh\n[ "$1" = --programs ] && exec %q --programs\n%s\n' "$programs/labelbench" "$1" > "$fake/labelbench"
  chmod +x "$fake/labelbench"
}
job_env=(PROFILE=tiny "PROGRAMS_DIR=$fake" "BASE_DIR=$base" "TOOLS_DIR=$fake_tools" NO_INSTALL=1)
report=${base}report/report.md

# ---- SIGTERM to make's own process ---------------------------------------
# make passes it to its child alone: the job must be that child, end its
# step's processes and say so in its report.
fake_labelbench 'sleep 300 & echo $! > "${BASE_DIR}sleeper.pid"; wait'
env "${job_env[@]}" make -C "$source_dir" --no-print-directory bench > "$work/make.out" 2> "$work/make.err" &
make_pid=$!
for _ in $(seq 600); do [ -s "${base}sleeper.pid" ] && break; sleep 0.1; done
sleeper=$(cat "${base}sleeper.pid" 2> /dev/null || true)
kill -TERM "$make_pid"
wait "$make_pid" 2> /dev/null || true
# The job and every process it started hold the base folder's lock: it is
# free once they are all gone.
ended=
for _ in $(seq 100); do flock -n "${base}.main_job.lock" true && { ended=1; break; }; sleep 0.1; done
gone=
for _ in $(seq 50); do [ -n "$sleeper" ] && ! kill -0 "$sleeper" 2> /dev/null && { gone=1; break; }; sleep 0.1; done
check "make bench: the driver stand-in started" test -n "$sleeper"
check "make bench, SIGTERM: the main job and all it started end within 10 s" test -n "$ended"
check "make bench, SIGTERM: the driver's processes end with it" test -n "$gone"
check "make bench, SIGTERM: the report says so" \
  grep -q 'at the step "labelbench, option 8: 50 passes over both lists": ended by SIGTERM' "$report"
[ -n "$gone" ] || [ -z "$sleeper" ] || kill -KILL "$sleeper" 2> /dev/null || true

# ---- the step that failed is the one named -------------------------------
# A driver that writes whole batches; the job then makes the threads images,
# on as many CPUs as OMP_NUM_THREADS makes nproc say, and mkimages fails.
fake_labelbench '
lines() {  # lines LIST PASSES RESULTS
  n=$(($(wc -w < "${BASE_DIR}$1") * $2)); while [ "$n" -gt 0 ]; do echo 1,1,1,1,1,1,2,2,0,1; n=$((n - 1)); done >> "${BASE_DIR}$3"
}
if [ "$#" = 0 ]; then
  lines images/document.txt 50 resultadosDoc.txt; lines images/artificial256_8192.txt 50 resultadosArt.txt
else
  lines "$2" "$6" "$4"
fi'
status=0
env "${job_env[@]}" OMP_NUM_THREADS=4 "$source_dir/scripts/main_job.sh" > "$work/step.out" 2> "$work/step.err" || status=$?
check "mkimages failing: the job exits non-zero" test "$status" -ne 0
check "mkimages failing: the report names the threads images' step" \
  grep -q 'at the step "random images for the threads batches": mkimages could not write' "$report"
check "mkimages failing: the photographs' batch is not blamed" test "$(grep -c 'photographs' "$report")" = 0

# ---- a failure report that cannot be written -------------------------------
# Under a file size limit of 0 every write fails, as on a full disk: no empty
# report.md is left, and standard error says what failed and that the report
# could not be written.
fake_labelbench 'exit 3'
status=0
(ulimit -f 0; trap '' XFSZ; exec env "${job_env[@]}" "$source_dir/scripts/main_job.sh") \
  > >(cat > "$work/full.out") 2> >(cat > "$work/full.err") || status=$?
sleep 0.5  # for the relays above
check "no room: the job exits non-zero" test "$status" -ne 0
check "no room: no empty report.md" test ! -e "$report" -o -s "$report"
check "no room: no temporary left" test "$(find "${base}report" -name '.report.md.*' | wc -l)" = 0
check "no room: standard error says the report could not be written, and why" \
  grep -q "^main_job: the run failed at the step \".*\": .*; and its report could not be written to ${report} (File too large)$" \
  "$work/full.err"

# ---- a BASE_DIR that cannot be written -------------------------------------
# As nobody when this is root, whom the folder's mode then holds.
closed=$work/closed/
mkdir -p "$closed"
chmod 0555 "$closed"
as_user=()
if [ "$(id -u)" = 0 ]; then as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups); fi
reachable=1
if [ "$(id -u)" = 0 ] && ! "${as_user[@]}" test -x "$source_dir/scripts/main_job.sh" -a -x "$programs/labelbench"; then
  reachable=
fi
if [ -n "$reachable" ]; then
  status=0
  "${as_user[@]}" env "${job_env[@]}" BASE_DIR="$closed" "$source_dir/scripts/main_job.sh" > "$work/closed.out" \
    2> "$work/closed.err" || status=$?
  check "BASE_DIR closed: the job exits 1" test "$status" = 1
  check "BASE_DIR closed: a plain message" \
    grep -qx "main_job: BASE_DIR $closed cannot be written (Permission denied): the data sets, the results and the report go there; give a BASE_DIR you may write, e.g. make bench CMAKE_FLAGS=-DBASE_DIR=/some/where/" \
    "$work/closed.err"
  check "BASE_DIR closed: nothing but that message" test "$(wc -l < "$work/closed.err")" = 1
  status=0
  "${as_user[@]}" "$source_dir/scripts/make_data.sh" --profile tiny --mkimages "$tools/mkimages" "$closed" \
    > /dev/null 2> "$work/closed-data.err" || status=$?
  check "BASE_DIR closed: make_data exits 1" test "$status" = 1
  check "BASE_DIR closed: make_data's plain message" \
    grep -qx "make_data: BASE_DIR $closed cannot be written (Permission denied): the data sets go there" "$work/closed-data.err"
else
  echo "skipped: BASE_DIR closed: $source_dir or $programs lies in a folder closed to other users, where nobody cannot reach it"
fi
chmod 0755 "$closed"

[ "$failures" = 0 ] || { echo "$failures checks failed; outputs in $work"; exit 1; }
