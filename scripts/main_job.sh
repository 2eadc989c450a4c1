#!/usr/bin/env bash
# The whole benchmark in one command (`make bench` runs it):
#   1. installs the Debian packages it needs when they are missing (as root;
#      otherwise prints the apt-get line to run and stops),
#   2. builds the programs in Release,
#   3. generates the data sets under BASE_DIR unless they are there
#      (scripts/make_data.sh),
#   4. runs labelbench's option 8 (both lists, 50 passes) and then 9, and
#      its scriptable batch over the photographs (fewer passes); on a
#      machine of 4 CPUs or more, the same batch of Tessal, pTessal and
#      psTessal once per thread count; then labelprofile over the lists
#      (stage times and operation counts),
#   5. labels and colours one document page and one random image, and
#      writes the report to BASE_DIR/report/ (tools/report), printing its
#      headline and its path.
# The driver's status line (pass, image, time left) shows when standard error
# is a terminal; its messages and its menu go to BASE_DIR/report/labelbench.log.
#
# Environment:
#   PROFILE      small (default: about 3 minutes on 2 cores), full (sizes up
#                to 8192, 20 pages: about 52 minutes, 1.1 GB of data) or tiny (seconds)
#   BUILD        build folder (default build)
#   JOBS         parallel build jobs (default: the number of cores)
#   CMAKE_FLAGS  extra configure flags, e.g. -DBASE_DIR=/some/where/ (a value with
#                a space quoted as one word: -DBASE_DIR="/some where/")
#   NO_INSTALL=1 never install packages: report the missing ones and stop
# For a run with programs already built (the tests use this):
#   PROGRAMS_DIR the folder of labelbench and the six labellers (and pTessal
#                and psTessal, without which the Threads section is left out)
#   BASE_DIR     the base folder they were built with
#   TOOLS_DIR    the folder of mkimages, tobitmap, colourise, report and labelprofile
#                (default PROGRAMS_DIR)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

profile=${PROFILE:-small}
build=${BUILD:-build}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
started=$SECONDS
started_at=$(date '+%Y-%m-%d %H:%M:%S')
current_step=
step() { current_step=$1; printf '== %s (%ds)\n' "$1" $((SECONDS - started)); }
failure=
die() { failure="$*"; echo "main_job: $*" >&2; exit 1; }

# ---- steps that a signal ends at once ------------------------------------
# bash runs no trap until the foreground command ends, so a SIGTERM would
# wait for the whole batch while it ran on. Each long step therefore runs in
# the background, in a process group of its own, and the job waits for it:
# a signal then ends the step's whole group at once (SIGTERM, and SIGKILL
# after 5 s), and the job fails as at any other step.
step_group=
in_group() {  # in_group COMMAND...: runs it so, with its exit status
  set -m
  "$@" < /dev/null &
  step_group=$!
  set +m
  local status=0
  wait "$step_group" || status=$?
  step_group=
  return "$status"
}
end_step() {
  [ -n "$step_group" ] || return 0
  kill -TERM -- "-$step_group" 2> /dev/null || return 0
  for _ in $(seq 50); do
    kill -0 -- "-$step_group" 2> /dev/null || return 0
    sleep 0.1
  done
  kill -KILL -- "-$step_group" 2> /dev/null || true
}
ended_by() { failure=$1; end_step; exit "$2"; }
trap 'ended_by "interrupted by SIGINT" 130' INT
trap 'ended_by "ended by SIGTERM" 143' TERM
# A step's group is not the terminal's foreground group: under `stty tostop`
# writing to the terminal would stop it. On a terminal the job's output goes
# through relays in the job's own group, which outlive a Ctrl-C to say why
# the job ended.
# Whether standard error is a terminal is known only before the relays: the
# driver's status line needs it.
errors_on_terminal=0
if [ -t 2 ]; then errors_on_terminal=1; fi
relays=()
if [ -t 1 ]; then exec > >(trap '' INT TERM; exec cat); relays+=($!); fi
if [ -t 2 ]; then exec 2> >(trap '' INT TERM; exec cat >&2); relays+=($!); fi
# The job ends after its relays have passed on its last words: otherwise
# they land after the shell's prompt, or are lost with a closing terminal.
drain_relays() {
  [ "${#relays[@]}" -gt 0 ] || return 0
  exec >&- 2>&-
  wait "${relays[@]}" 2> /dev/null || true
}
trap drain_relays EXIT
case $profile in tiny|small|full) ;; *) die "unknown PROFILE '$profile' (tiny, small or full)" ;; esac

# ---- 1. packages -------------------------------------------------------
# What each step needs: a file or command, and the Debian package with it.
requirements=(
  "cmd:cmake cmake" "cmd:g++ g++" "cmd:make make" "file:/usr/include/gtest/gtest.h libgtest-dev"
  "file:/usr/include/stb/stb_image.h libstb-dev" "file:/usr/include/stb/stb_image_write.h libstb-dev"
  "file:/usr/include/png.h libpng-dev" "file:/usr/include/jpeglib.h libjpeg62-turbo-dev"
  "file:/usr/include/nlohmann/json.hpp nlohmann-json3-dev"
  "cmd:gnuplot gnuplot-nox" "cmd:groff groff-base" "file:/usr/share/groff/current/font/devps/DESC groff-base"
  "cmd:gs ghostscript" "cmd:pnmtoplainpnm netpbm" "cmd:jpegtopnm netpbm" "cmd:pamscale netpbm"
  "file:/usr/share/wallpapers/Path/contents/images/2560x1600.jpg plasma-workspace-wallpapers"
)
missing=()
for requirement in "${requirements[@]}"; do
  need=${requirement%% *} package=${requirement#* }
  case $need in
    cmd:*) command -v "${need#cmd:}" >/dev/null 2>&1 && continue ;;
    file:*) [ -e "${need#file:}" ] && continue ;;
  esac
  [[ " ${missing[*]} " == *" $package "* ]] || missing+=("$package")
done
if [ "${#missing[@]}" -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ] || [ "${NO_INSTALL:-0}" = 1 ]; then
    echo "main_job: missing packages; install them with:" >&2
    echo "sudo apt-get install -y --no-install-recommends ${missing[*]}"
    exit 1
  fi
  step "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >/dev/null
  apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi

# ---- 2. build ----------------------------------------------------------
# The labellers are the driver's program table: `labelbench --programs`.
table() {
  mapfile -t labellers < <("$1/labelbench" --programs)
  [ "${#labellers[@]}" -gt 0 ] || die "$1/labelbench: cannot print its program table"
}
if [ -n "${PROGRAMS_DIR:-}" ]; then
  [ -n "${BASE_DIR:-}" ] || die "PROGRAMS_DIR needs BASE_DIR, the base folder the programs were built with"
  bin=$(cd "$PROGRAMS_DIR" && pwd)
  tools=$(cd "${TOOLS_DIR:-$PROGRAMS_DIR}" && pwd)
  base=$BASE_DIR
  table "$bin"
else
  # A job runs the programs it built: another job building in the same
  # folder (for another base folder, say) would relink them under it.
  mkdir -p "$build"
  exec 7> "$build/.main_job.lock"
  flock -n 7 || die "another main job is using the build folder $build (it holds $build/.main_job.lock); wait for it to end"
  step "building in $build (Release)"
  scripts/configure.sh "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  base=$(sed -n 's/^BASE_DIR:[A-Z]*=//p' "$build/CMakeCache.txt")
  [ -n "$base" ] || die "$build/CMakeCache.txt: no BASE_DIR"
fi
case $base in */) ;; *) die "BASE_DIR must end in / (got '$base')" ;; esac

# ---- one run at a time, and no stale report -----------------------------
# Taken before the build, which relinks the labellers that a running job's
# batch is running. A BASE_DIR that cannot be made or written is said
# plainly first: everything the job makes goes there.
writing_fails() {  # writing_fails COMMAND...: the reason it fails, if it does
  local reason
  reason=$("$@" 2>&1) && return 1
  reason=${reason##*: }
  printf '%s\n' "${reason:-cannot write}"
}
if reason=$(writing_fails mkdir -p -- "$base") || reason=$(writing_fails touch -- "${base}.main_job.lock"); then
  die "BASE_DIR $base cannot be written ($reason): the data sets, the results and the report go there; give a BASE_DIR you may write, e.g. make bench CMAKE_FLAGS=-DBASE_DIR=/some/where/"
fi
exec 8> "${base}.main_job.lock"
flock -n 8 || die "another main job is running on $base (it holds ${base}.main_job.lock); wait for it to end"

if [ -z "${PROGRAMS_DIR:-}" ]; then
  # Progress: a line as each program is ready; the whole output in the build folder.
  build_log=$build/main_job_build.log
  : > "$build_log"
  build_with_progress() {
    local programs=("$@")
    cmake --build "$build" -j "$jobs" --target "${programs[@]}" 2>&1 | tee -a "$build_log" | {
      while IFS= read -r line; do
        case $line in *"Built target "*) ;; *) continue ;; esac
        name=${line##*Built target }
        [[ " ${programs[*]} " == *" $name "* ]] && printf '   %s built (%ds)\n' "$name" $((SECONDS - started))
      done
      true
    }
  }
  build_programs() {
    if ! in_group build_with_progress "$@"; then
      tail -n 30 "$build_log" >&2
      die "the build failed (its output: $build_log)"
    fi
  }
  build_programs labelbench mkimages tobitmap colourise report labelprofile
  table "$build/bin"
  build_programs "${labellers[@]}" pTessal psTessal
  bin=$(cd "$build/bin" && pwd)
  tools=$bin
fi
for program in labelbench "${labellers[@]}"; do
  [ -x "$bin/$program" ] || die "$bin/$program: not built"
done
for program in mkimages tobitmap colourise report labelprofile; do
  [ -x "$tools/$program" ] || die "$tools/$program: not built"
done

# The driver appends to its results files, so the previous run's results go
# to old-results/<date>/, and its report with them: from here on, a run that
# fails leaves a report.md that says so, never the previous one as if current.
aside=${base}old-results/$(date +%Y%m%d-%H%M%S)
first=$aside again=1
while [ -e "$aside" ]; do again=$((again + 1)); aside=$first.$again; done
for previous in "${base}"resultados{Doc,Art,Nat}.txt{,.check,.context} "${base}"profile_{documents,artificial,natural}.csv \
  "${base}"resultadosThreads_*.txt{,.check,.context} "${base}resultadosThreads.skipped" "${base}report"; do
  [ -e "$previous" ] || continue
  mkdir -p "$aside"
  mv "$previous" "$aside/"
done
mkdir -p "${base}report"
finished=0
# run_ended STATUS: on a failure, the report says that this run failed.
run_ended() {
  [ "$1" -ne 0 ] && [ "$finished" = 0 ] || return 0
  local where="" before="no earlier report was there"
  [ -z "$current_step" ] || where=" at the step \"$current_step\""
  [ ! -e "$aside" ] || before="the previous report and results are in \`old-results/${aside##*/}/\`"
  local report=${base}report/report.md temporary="" reason=""
  # Written aside and renamed: a disk that fills leaves no empty report.md.
  if temporary=$(mktemp "${base}report/.report.md.XXXXXX" 2>&1) &&
    ! reason=$(writing_fails chmod "$(printf '%o' $((0666 & ~0$(umask))))" "$temporary") &&
    ! reason=$(writing_fails write_failure_report "$temporary" "$where" "${failure:-exit status $1}" "$before") &&
    ! reason=$(writing_fails mv -f -- "$temporary" "$report"); then
    echo "main_job: the run failed; $report says so" >&2
    return 0
  fi
  [ -n "$reason" ] || reason=${temporary##*: }
  [ ! -f "$temporary" ] || rm -f -- "$temporary"
  echo "main_job: the run failed$where: ${failure:-exit status $1}; and its report could not be written to $report ($reason)" >&2
}
# write_failure_report FILE WHERE WHY BEFORE: in one write, whose status
# tells whether the whole text went in.
write_failure_report() {
  printf '%s\n' "# Benchmark run failed" "" \
    "The main job started at $started_at (profile $profile) failed$2: $3." \
    "This run has no results to report. The driver's output, when it ran, is in \`labelbench.log\`;" \
    "$4." > "$1"
}
trap 'run_ended $?; drain_relays' EXIT

# ---- 3. data -----------------------------------------------------------
step "data sets under $base (profile $profile)"
in_group scripts/make_data.sh --profile "$profile" --mkimages "$tools/mkimages" --tobitmap "$tools/tobitmap" "$base"

# ---- 4. the batch benchmark --------------------------------------------
# What the report shows about a batch, in RESULTS.context beside its results
# (the driver itself records there the pinning and the load of every pass):
# batch_started before it, batch_context RESULTS... after it.
run_in() { cd "$1" && shift && "$@"; }  # run_in FOLDER COMMAND...
load_average() { cut -d ' ' -f 1-3 /proc/loadavg 2>/dev/null || true; }
batch_started() {
  batch_record="profile=$profile
seed=${SEED:-2024}
load_before=$(load_average)
started=$(date '+%Y-%m-%d %H:%M:%S %Z')"
}
batch_context() {
  local results
  for results in "$@"; do
    printf '%s\nload_after=%s\nfinished=%s\n' "$batch_record" "$(load_average)" "$(date '+%Y-%m-%d %H:%M:%S %Z')" \
      >> "${base}$results.context"
  done
}
step "labelbench, option 8: 50 passes over both lists"
log=${base}report/labelbench.log
: > "$log"
# The driver's standard error comes to ours as it is, and into the log beside
# its standard output without the status line (pass, image, time left),
# which it keeps up only when ours is a terminal.
if [ "$errors_on_terminal" = 1 ]; then export LABELBENCH_PROGRESS=1; fi
driver_errors() {
  tee >(tr '\r' '\n' | sed 's/^\x1b\[K//' | grep -avE '^((pass|warm-up) [0-9]+/[0-9]+  .*)?$' >> "$log") >&2
}
batch_started
option_8() { cd "$bin" && printf '8\n9\n' | ./labelbench >> "$log"; }
in_group option_8 2> >(driver_errors) || die "labelbench failed (its output: $log)"
batch_context resultadosDoc.txt resultadosArt.txt
# A whole batch has one line per image and pass; the driver stops a list at
# an image it cannot open.
for batch in "images/document.txt resultadosDoc.txt" "images/artificial256_8192.txt resultadosArt.txt"; do
  list=${batch% *} results=${batch#* }
  [ -s "${base}$results" ] || die "labelbench wrote no ${base}$results (its output: $log)"
  expected=$(($(wc -w < "${base}$list") * 50))
  lines=$(grep -vc '^#' "${base}$results" || true)
  [ "$lines" = "$expected" ] ||
    die "labelbench stopped short on $list: $lines of $expected lines in ${base}$results (its output: $log)"
done


# The photographs, through the driver's scriptable batch, with fewer passes
# than the other sets so that the default profile stays near its time.
case $profile in tiny) nat_passes=10 ;; small) nat_passes=20 ;; full) nat_passes=50 ;; esac
nat_list=images/natural.txt
if [ -s "${base}$nat_list" ]; then
  step "labelbench: $nat_passes passes over the photographs"
  batch_started
  in_group run_in "$bin" ./labelbench --list "$nat_list" --results resultadosNat.txt --passes "$nat_passes" \
    >> "$log" 2> >(driver_errors) ||
    die "labelbench failed on the photographs (its output: $log)"
  batch_context resultadosNat.txt
  expected=$(($(wc -w < "${base}$nat_list") * nat_passes))
  lines=$(grep -vc '^#' "${base}resultadosNat.txt" || true)
  [ "$lines" = "$expected" ] ||
    die "labelbench stopped short on $nat_list: $lines of $expected lines in ${base}resultadosNat.txt (its output: $log)"
fi

# pTessal and psTessal beside Tessal on several threads: the scriptable
# batch once per thread count (1, 2, 4, ... and every CPU this job may use),
# unpinned, for the report's "Threads" section. Below 4 CPUs a curve against
# the thread count has too few points to say anything; the job writes why
# it left the batches out, and the report says so.
threads_cpus=$(nproc 2>/dev/null || echo 1)
threads_skip=
if [ "$threads_cpus" -lt 4 ]; then
  threads_skip="the main job may use $threads_cpus CPU$([ "$threads_cpus" = 1 ] || echo s) here, and a speed-up curve against the thread count needs at least 4"
elif [ ! -x "$bin/pTessal" ] || [ ! -x "$bin/psTessal" ]; then
  threads_skip="pTessal and psTessal are not built in $bin"
fi
if [ -n "$threads_skip" ]; then
  step "threads: left out, as $threads_skip"
  printf '%s\n' "$threads_skip" > "${base}resultadosThreads.skipped"
else
  # Random images at three densities and blobs of grain 4, as large as the
  # profile's time allows, and the first document page.
  case $profile in tiny) threads_size=512 threads_passes=3 ;; small) threads_size=4096 threads_passes=10 ;;
    full) threads_size=8192 threads_passes=20 ;; esac
  step "random images for the threads batches"
  mkdir -p "${base}images/threads"
  threads_images=()
  for kind in 0.1:1 0.5:1 0.9:1 0.5:4; do
    density=${kind%:*} grain=${kind#*:}
    name=images/threads/random_${threads_size}_${density}.pbm
    [ "$grain" = 1 ] || name=images/threads/granular_${threads_size}_g${grain}_${density}.pbm
    if [ ! -s "$base$name" ]; then
      in_group "$tools/mkimages" image --size "$threads_size" --density "$density" --grain "$grain" --seed 23 "$base$name.part" &&
        mv "$base$name.part" "$base$name" || die "mkimages could not write $base$name"
    fi
    threads_images+=("$name")
  done
  threads_page=$(tr -s ' \t\r' '\n\n\n' < "${base}images/document.txt" | grep -m 1 -v '^$' || true)
  [ -z "$threads_page" ] || threads_images+=("$threads_page")
  printf '%s\n' "${threads_images[@]}" > "${base}images/threads.txt"
  threads_counts=()
  for ((count = 1; count < threads_cpus; count *= 2)); do threads_counts+=("$count"); done
  threads_counts+=("$threads_cpus")
  for count in "${threads_counts[@]}"; do
    step "labelbench: Tessal, pTessal and psTessal on $count thread$([ "$count" = 1 ] || echo s), $threads_passes passes"
    batch_started
    in_group run_in "$bin" env -u LABELBENCH_CPU LABELBENCH_THREADS="$count" ./labelbench --list images/threads.txt \
      --results "resultadosThreads_$count.txt" --passes "$threads_passes" --programs Tessal,pTessal,psTessal \
      >> "$log" 2> >(driver_errors) ||
      die "labelbench failed on $count threads (its output: $log)"
    batch_context "resultadosThreads_$count.txt"
  done
fi

# Where the time goes: every routine in one process over the same lists, a
# few repetitions; the report reads BASE_DIR/profile_SET.csv.
step "labelprofile: stage times and operation counts"
profile_log=${base}report/labelprofile.log
for set in documents:images/document.txt artificial:images/artificial256_8192.txt natural:$nat_list; do
  list=${set#*:}
  [ "${set%%:*}" != natural ] || [ -s "${base}$list" ] || continue
  in_group "$tools/labelprofile" --repetitions 3 --out "${base}profile_${set%%:*}.csv" "$base" "${base}$list" \
    2>> "$profile_log" || die "labelprofile failed on $list (its messages: $profile_log)"
done

# ---- 5. pictures and report --------------------------------------------
step "pictures and report"
first_word() { tr -s ' \t\r' '\n\n\n' < "$1" | grep -m 1 -v '^$' || true; }
page=$(first_word "${base}images/document.txt")
# A random image with many components of all sizes: density near 0.35, at
# 512 pixels a side when the set has that size, else its smallest.
random=$(tr -s ' \t\r' '\n\n\n' < "${base}images/artificial256_8192.txt" | awk '
  match($0, /random_[0-9]+_[0-9.]+\.pbm$/) {
    split(substr($0, RSTART + 7, RLENGTH - 11), part, "_")
    size = part[1] + 0; gap = part[2] - 0.35; if (gap < 0) gap = -gap
    key = (size == 512 ? 0 : size) * 10 + gap
    if (best == "" || key < bestKey) { best = $0; bestKey = key }
  }
  END { print best }')
mkdir -p "${base}labels"
picture() {  # picture IMAGE NAME: labels IMAGE with Tessal, colours it as report/NAME.png
  [ -n "$1" ] || return 0
  in_group run_in "$bin" ./Tessal "$1" "labels/$2.pgm" >/dev/null || die "Tessal could not label $1"
  in_group "$tools/colourise" "${base}labels/$2.pgm" "${base}report/$2.png"
}
rm -f "${base}report/document.png" "${base}report/random.png" "${base}report/natural-picture.png"
picture "$page" document
picture "$random" random
# The photograph shown: the first whose foreground share lies between 0.2
# and 0.5, from the facts the batch recorded (height, width, foreground,
# position), else the first; a photograph nine tenths one white component
# shows little of the labelling.
natural_picture() {  # natural_picture LIST RESULTS
  tr -s ' \t\r' '\n\n\n' < "$1" | grep -v '^$' | awk -F, -v results="$2" '
    { names[NR] = $0 }
    END {
      while ((getline line < results) > 0) {
        if (line ~ /^#/) continue
        n = split(line, f, ",")
        if (n < 4) continue
        pixels = f[n - 3] * f[n - 2]; position = f[n] + 0
        if (pixels > 0 && !(position in seen)) {
          seen[position] = 1
          share = f[n - 1] / pixels
          if (share >= 0.2 && share <= 0.5 && (pick == 0 || position < pick)) pick = position
        }
      }
      print (pick && (pick in names) ? names[pick] : names[1])
    }'
}
[ ! -s "${base}$nat_list" ] || picture "$(natural_picture "${base}$nat_list" "${base}resultadosNat.txt")" natural-picture
in_group "$tools/report" "$base" > /dev/null
finished=1
# The headline on the terminal; the whole report in its file.
report_md=${base}report/report.md
headline=$(awk '/^## / { if (shown) exit; shown = ($0 == "## Headline") } shown' "$report_md")
[ -n "$headline" ] || headline=$(awk '/^## / { sections++ } sections == 1' "$report_md")
printf '%s\n\n' "$headline"
step "done: the whole report is $report_md"
