#!/bin/sh
# Page faults inside each program's clock, one fresh process per run:
#   fault_table.sh PROBE REPEATS IMAGE...
# prints per image and program the minor faults inside the clock (the
# smallest and largest over the repeats) and the median time it measured.
set -eu
probe=$1 repeats=$2
shift 2
printf '%-20s %-8s %16s %10s\n' image program faults_in_clock median_ms
for image in "$@"; do
    for program in Varnel Dorvik sTessal Tessal Quelto Mirran; do
        k=0
        while [ "$k" -lt "$repeats" ]; do
            "$probe" "$program" "$image"
            k=$((k + 1))
        done | sort -n -k 9 | awk -v image="$(basename "$image")" -v program="$program" '
            { faults[NR] = $3; ms[NR] = $9 }
            END {
                lo = hi = faults[1]
                for (k = 2; k <= NR; ++k) { if (faults[k] < lo) lo = faults[k]; if (faults[k] > hi) hi = faults[k] }
                median = NR % 2 ? ms[(NR + 1) / 2] : (ms[NR / 2] + ms[NR / 2 + 1]) / 2
                printf "%-20s %-8s %16s %10.1f\n", image, program, lo == hi ? lo : lo "-" hi, median
            }'
    done
done
