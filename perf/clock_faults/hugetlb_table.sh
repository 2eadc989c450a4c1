#!/bin/sh
# Each labeller program's printed time with and without glibc backing its
# allocations with huge pages (GLIBC_TUNABLES=glibc.malloc.hugetlb=1): a
# program whose working memory is ready before its clock should show no gain.
#   hugetlb_table.sh BIN_DIR REPEATS [NAME...]
# NAMEs are images relative to the programs' BASE_DIR. Without NAMEs the
# check runs on random 4096 x 4096 images of densities 0.1 to 0.9 in steps of
# 0.2, written once by BIN_DIR/mkimages under BASE_DIR/hugetlb/ (BASE_DIR as
# the build in BIN_DIR/.. was configured). PROGRAMS="A B" runs only those.
# Runs are interleaved: every repetition runs every image, program and
# setting once, the two settings in a random order, each in a fresh process.
# Prints per image and program the median time and interquartile range of
# each setting, the median (and interquartile range) of the paired ratios
# huge / plain, and, from one run of BIN_DIR/clock_faults in each setting,
# the anonymous memory on small pages when the clock stopped (kB, plain and
# huge): equal figures mean the setting left the program's memory as it was.
set -eu
bin=$1 repeats=$2
shift 2
programs=${PROGRAMS:-"Varnel Dorvik sTessal Tessal Quelto Mirran"}
base=$(sed -n 's/^BASE_DIR:[A-Z]*=//p' "$bin/../CMakeCache.txt")
if [ $# -eq 0 ]; then
    mkdir -p "${base}hugetlb"
    for density in 0.1 0.3 0.5 0.7 0.9; do
        name=hugetlb/random_4096_$density.pbm
        [ -f "$base$name" ] || "$bin/mkimages" image --size 4096 --density "$density" --seed 1 "$base$name"
        set -- "$@" "$name"
    done
fi
raw=$(mktemp)
trap 'rm -f "$raw"' EXIT
k=1
while [ "$k" -le "$repeats" ]; do
    for name in "$@"; do
        for program in $programs; do
            if [ "$(od -An -N1 -tu1 /dev/urandom)" -lt 128 ]; then order="plain huge"; else order="huge plain"; fi
            for setting in $order; do
                if [ "$setting" = huge ]; then
                    ms=$(GLIBC_TUNABLES=glibc.malloc.hugetlb=1 "$bin/$program" "$name")
                else
                    ms=$(env -u GLIBC_TUNABLES "$bin/$program" "$name")
                fi
                echo "$name $program $k $setting $ms" >>"$raw"
            done
        done
    done
    k=$((k + 1))
done
for name in "$@"; do
    for program in $programs; do
        plain=$(env -u GLIBC_TUNABLES "$bin/clock_faults" "$program" "$base$name" | awk '{ print $11 }')
        huge=$(GLIBC_TUNABLES=glibc.malloc.hugetlb=1 "$bin/clock_faults" "$program" "$base$name" | awk '{ print $11 }')
        echo "$name $program 0 small $plain $huge" >>"$raw"
    done
done
awk '
    function quartiles(list, n,    k, j, v, sorted) {
        for (k = 1; k <= n; ++k) sorted[k] = list[k]
        for (k = 2; k <= n; ++k) { v = sorted[k]; for (j = k - 1; j >= 1 && sorted[j] > v; --j) sorted[j + 1] = sorted[j]; sorted[j + 1] = v }
        q1 = at(sorted, n, 0.25); q2 = at(sorted, n, 0.5); q3 = at(sorted, n, 0.75)
    }
    function at(sorted, n, p,    x, lo) { x = 1 + p * (n - 1); lo = int(x); return lo >= n ? sorted[n] : sorted[lo] + (x - lo) * (sorted[lo + 1] - sorted[lo]) }
    $4 == "small" { small[$1 " " $2] = $5 "/" $6; next }
    {
        key = $1 " " $2
        if (!(key in seen)) { seen[key] = 1; keys[++nkeys] = key }
        time[key, $4, $3] = $5; reps[key] = $3 > reps[key] ? $3 : reps[key]
    }
    END {
        printf "%-30s %-8s %20s %20s %24s %16s\n", "image", "program", "plain ms (IQR)", "huge ms (IQR)", "huge/plain (IQR)", "small kB p/h"
        for (i = 1; i <= nkeys; ++i) {
            key = keys[i]; n = reps[key]
            for (k = 1; k <= n; ++k) { plain[k] = time[key, "plain", k]; huge[k] = time[key, "huge", k]; ratio[k] = huge[k] / plain[k] }
            quartiles(plain, n); p = sprintf("%.1f (%.1f-%.1f)", q2, q1, q3)
            quartiles(huge, n); h = sprintf("%.1f (%.1f-%.1f)", q2, q1, q3)
            quartiles(ratio, n); r = sprintf("%.3f (%.3f-%.3f)", q2, q1, q3)
            split(key, part, " ")
            printf "%-30s %-8s %20s %20s %24s %16s\n", part[1], part[2], p, h, r, small[key]
        }
    }' "$raw"
