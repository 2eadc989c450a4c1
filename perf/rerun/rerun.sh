#!/usr/bin/env bash
# How far a rerun's ratio lies from a batch's, and what a batch's verdict
# can see: the experiment that sets the report's rerun widening.
#
#   perf/rerun/rerun.sh [--build DIR] [--batches N] [--passes N] [--cpu N]
#                       [--sets documents,mixed] [--tally-only] [--factors LIST]
#                       [--name NAME]
#
# Runs N batches (default 10) of P passes (default 20, ten blocks of two)
# per set, each pinned to one CPU (LABELBENCH_CPU, default 13), over
# Tessal, a byte-identical copy of it (Tessal_copy) and two stand-ins that
# run Tessal and print its own time times 1.03 and 1.05 (Tessal_x103,
# Tessal_x105). The sets: the document pages (images/document.txt) and a
# mixed set of 12 random and granular images from the artificial list
# (written to images/rerun_mixed.txt). Then it runs the report on every
# batch and tallies, per set and widening factor (the report's own and the
# --factors given, drawn again from the unwidened block spreads that
# report.json holds):
#   - the copy: verdicts (set and classes) that show no difference;
#   - the stand-ins: batches whose set verdict calls them slower;
#   - reruns: ratios (set and classes, every program) of batch i that fall
#     in batch i-1's interval;
#   - how far a rerun's log ratio moved, in units of the earlier batch's
#     unwidened block spread (the bootstrap's 97.5% distance over 1.96).
# Everything goes under BASE_DIR/NAME/ (default rerun); --tally-only reruns
# the report and the tally on batches already there. Needs jq and awk.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build
batches=10
passes=20
cpu=13
sets=documents,mixed
tallyOnly=0
factors="1.5 2 2.5 3 4.21"
work=rerun
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$(cd "${2:?}" && pwd); shift 2 ;;
    --batches) batches=${2:?}; shift 2 ;;
    --passes) passes=${2:?}; shift 2 ;;
    --cpu) cpu=${2:?}; shift 2 ;;
    --sets) sets=${2:?}; shift 2 ;;
    --tally-only) tallyOnly=1; shift ;;
    --factors) factors=${2:?}; shift 2 ;;
    --name) work=${2:?}; shift 2 ;;
    -h|--help) sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "rerun: unknown option $1" >&2; exit 2 ;;
  esac
done
die() { echo "rerun: $*" >&2; exit 1; }
# The factors are those of ten blocks: at least ten passes.
[ "$passes" -ge 10 ] || die "--passes must be 10 or more: the factors tallied are those of ten blocks"
command -v jq > /dev/null || die "needs jq"
for program in labelbench report Tessal; do
  [ -x "$build/bin/$program" ] || die "no $program in $build/bin (build first)"
done
base=$(sed -n 's/^BASE_DIR:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -n "$base" ] || die "no BASE_DIR in $build/CMakeCache.txt"
base=${base%/}/
case $work in ''|*/*|.|..) die "--name: one folder name under BASE_DIR" ;; esac
mkdir -p "$base$work/programs"
progs=$base$work/programs

# The copy, byte for byte; the stand-ins, Tessal's own time scaled. The
# label image is Tessal's, so the cross-check finds them all alike.
cp -f "$build/bin/Tessal" "$progs/Tessal_copy"
for f in 103 105; do
  cat > "$progs/Tessal_x$f" <<STANDIN
#!/bin/sh
time=\$("$build/bin/Tessal" "\$@") || exit \$?
awk -v t="\$time" 'BEGIN { printf "%.6f", t * 1.$(printf %s "${f#1}") }'
STANDIN
  chmod +x "$progs/Tessal_x$f"
done
programList=Tessal,$progs/Tessal_copy,$progs/Tessal_x103,$progs/Tessal_x105

listOf() {
  case $1 in
    documents) echo images/document.txt ;;
    mixed)
      # Three sizes by three densities of random images, and three granular ones.
      local art=$base/images/artificial256_8192.txt
      [ -f "$art" ] || die "no $art: make data first"
      { grep -E 'random_(256|512|1024)_0\.(1|5|9)\.pbm$' "$art"
        grep -E 'granular_.*_g4_0\.(3|5)\.pbm$|granular_.*_g16_0\.5\.pbm$' "$art"; } > "$base/images/rerun_mixed.txt.new"
      mv "$base/images/rerun_mixed.txt.new" "$base/images/rerun_mixed.txt"
      echo images/rerun_mixed.txt ;;
    *) die "unknown set $1" ;;
  esac
}

IFS=, read -r -a setNames <<< "$sets"
for set in "${setNames[@]}"; do
  list=$(listOf "$set")
  [ -f "$base$list" ] || die "no $base$list: make data first"
  if [ "$tallyOnly" = 0 ]; then
    for ((b = 1; b <= batches; b++)); do
      results=$work/${set}_$b.txt
      rm -f "$base$results" "$base$results.check" "$base$results.context"
      echo "rerun: $set batch $b of $batches, $passes passes on CPU $cpu (load $(cut -d' ' -f1-3 /proc/loadavg))" >&2
      LABELBENCH_CPU=$cpu "$build/bin/labelbench" --list "$list" --results "$results" --passes "$passes" \
        --warmup 1 --programs "$programList" 2> "$base$work/${set}_$b.log" ||
        die "batch $set $b failed: see $base$work/${set}_$b.log"
    done
  fi
  for ((b = 1; b <= batches; b++)); do
    results=$work/${set}_$b.txt
    [ -f "$base$results" ] || die "no $base$results"
    rm -rf "$base$work/${set}_$b-report"
    "$build/bin/report" --results "$results" --list "$list" --out "$base$work/${set}_$b-report" --no-charts \
      > /dev/null 2> "$base$work/${set}_$b-report.log" || die "report $set $b failed"
  done
done

# One line per figure: set batch program class value low high below above loadmedian
# (class "-" for the whole set; below and above the unwidened log distances).
figures=$base$work/figures.tsv
: > "$figures"
for set in "${setNames[@]}"; do
  for ((b = 1; b <= batches; b++)); do
    jq -r --arg set "$set" --argjson b "$b" '
      .sets[0] as $s
      | ($s.load_per_pass.median_1min // "nan") as $load
      | $s.verdicts.programs[]
      | . as $p
      | ([{class: "-", e: $p.by_minima}] + [($p.classes // [])[] | {class: .class, e: .}])[]
      | [$set, $b, $p.program, (.class | gsub(" "; "_")), .e.ratio, .e.low, .e.high,
         (.e.rerun_below_log // "nan"), (.e.rerun_above_log // "nan"), $load]
      | map(tostring) | join("\t")' "$base$work/${set}_$b-report/report.json" >> "$figures"
  done
done

widening=$(jq -r '.bootstrap.rerun_widening_ten_blocks // .bootstrap.rerun_scale_ten_blocks' \
  "$base$work/${setNames[0]}_1-report/report.json")
echo "Batches: $batches per set, $passes passes each, pinned to CPU $cpu; the report's widening $widening."
awk -F'\t' -v factors="$widening(report) $factors" '
  function verdict(v, lo, hi) { return lo > 1 ? "faster" : hi < 1 ? "slower" : "none" }
  {
    key = $1 SUBSEP $3 SUBSEP $4
    n[key]++; v[key, $2] = $5; below[key, $2] = $8; above[key, $2] = $9
    sets[$1] = 1; batches[$1] = ($2 > batches[$1] ? $2 : batches[$1])
    if ($10 != "nan" && !(($1, $2) in loaded)) { loaded[$1, $2] = 1; loads[$1] = loads[$1] " " $10 }
  }
  END {
    nf = split(factors, f, " ")
    for (s in sets) {
      printf "\n== %s: load average (median per batch):%s\n", s, loads[s]
      printf "%-8s %-34s %-34s %-34s %-28s\n", "factor", "copy: no difference (of verdicts)", \
        "x1.03 seen slower (of batches)", "x1.05 seen slower (of batches)", "reruns in the earlier interval"
      for (i = 1; i <= nf; i++) {
        w = f[i] + 0; copyNone = copyAll = 0; seen3 = seen5 = all3 = all5 = 0; held = reruns = 0
        for (key in n) {
          split(key, part, SUBSEP)
          if (part[1] != s) continue
          for (b = 1; b <= batches[s]; b++) {
            if (!((key, b) in v) || below[key, b] == "nan") continue
            lo = v[key, b] * exp(-w * below[key, b]); hi = v[key, b] * exp(w * above[key, b])
            if (part[2] == "Tessal_copy") { copyAll++; copyNone += verdict(v[key, b], lo, hi) == "none" }
            if (part[3] == "-" && part[2] == "Tessal_x103") { all3++; seen3 += verdict(v[key, b], lo, hi) == "slower" }
            if (part[3] == "-" && part[2] == "Tessal_x105") { all5++; seen5 += verdict(v[key, b], lo, hi) == "slower" }
            if (b > 1 && ((key, b - 1) in v) && below[key, b - 1] != "nan") {
              plo = v[key, b - 1] * exp(-w * below[key, b - 1]); phi = v[key, b - 1] * exp(w * above[key, b - 1])
              reruns++; held += v[key, b] >= plo && v[key, b] <= phi
            }
          }
        }
        printf "%-8s %-34s %-34s %-34s %-28s\n", f[i], copyNone " of " copyAll, seen3 " of " all3, seen5 " of " all5, \
          held " of " reruns sprintf(" (%.1f%%)", reruns ? 100 * held / reruns : 0)
      }
      # How far reruns moved, in units of the earlier batch spread.
      m = 0
      for (key in n) {
        split(key, part, SUBSEP)
        if (part[1] != s) continue
        for (b = 2; b <= batches[s]; b++) {
          if (!((key, b) in v) || !((key, b - 1) in v) || below[key, b - 1] == "nan") continue
          d = log(v[key, b] / v[key, b - 1])
          unit = (d < 0 ? below[key, b - 1] : above[key, b - 1])
          if (unit > 0) moved[++m] = (d < 0 ? -d : d) / unit
        }
      }
      if (m) {
        # sort ascending (insertion sort: a few hundred values)
        for (x = 2; x <= m; x++) { y = moved[x]; z = x - 1; while (z > 0 && moved[z] > y) { moved[z + 1] = moved[z]; z-- } moved[z + 1] = y }
        q50 = int(0.5 * m + 0.5); q90 = int(0.9 * m + 0.5); q95 = int(0.95 * m + 0.5)
        if (q50 < 1) q50 = 1
        if (q90 < 1) q90 = 1
        if (q95 < 1) q95 = 1
        printf "rerun moves over the earlier batch block distance (97.5%% point): median %.2f, 90%% %.2f, 95%% %.2f, max %.2f (%d moves)\n", \
          moved[q50], moved[q90], moved[q95], moved[m], m
      }
      delete moved
    }
  }' "$figures"
