#!/bin/sh
# Each labeller program's printed time with and without glibc backing its
# allocations with huge pages (GLIBC_TUNABLES=glibc.malloc.hugetlb=1): a
# program whose working memory is ready before its clock should show no gain.
#   hugetlb_table.sh BIN_DIR REPEATS NAME...
# NAMEs are images relative to the programs' BASE_DIR. Runs are interleaved:
# every repetition runs every image, program and setting once, the two
# settings in a random order, each in a fresh process. Prints per image and
# program the median time and interquartile range of each setting and the
# median (and interquartile range) of the paired ratios huge / plain.
set -eu
bin=$1 repeats=$2
shift 2
programs="Varnel Dorvik sTessal Tessal Quelto Mirran"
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
awk '
    function quartiles(list, n,    k, j, v, sorted) {
        for (k = 1; k <= n; ++k) sorted[k] = list[k]
        for (k = 2; k <= n; ++k) { v = sorted[k]; for (j = k - 1; j >= 1 && sorted[j] > v; --j) sorted[j + 1] = sorted[j]; sorted[j + 1] = v }
        q1 = at(sorted, n, 0.25); q2 = at(sorted, n, 0.5); q3 = at(sorted, n, 0.75)
    }
    function at(sorted, n, p,    x, lo) { x = 1 + p * (n - 1); lo = int(x); return lo >= n ? sorted[n] : sorted[lo] + (x - lo) * (sorted[lo + 1] - sorted[lo]) }
    {
        key = $1 " " $2
        if (!(key in seen)) { seen[key] = 1; keys[++nkeys] = key }
        time[key, $4, $3] = $5; reps[key] = $3 > reps[key] ? $3 : reps[key]
    }
    END {
        printf "%-22s %-8s %20s %20s %24s\n", "image", "program", "plain ms (IQR)", "huge ms (IQR)", "huge/plain (IQR)"
        for (i = 1; i <= nkeys; ++i) {
            key = keys[i]; n = reps[key]
            for (k = 1; k <= n; ++k) { plain[k] = time[key, "plain", k]; huge[k] = time[key, "huge", k]; ratio[k] = huge[k] / plain[k] }
            quartiles(plain, n); p = sprintf("%.1f (%.1f-%.1f)", q2, q1, q3)
            quartiles(huge, n); h = sprintf("%.1f (%.1f-%.1f)", q2, q1, q3)
            quartiles(ratio, n); r = sprintf("%.3f (%.3f-%.3f)", q2, q1, q3)
            split(key, part, " ")
            printf "%-22s %-8s %20s %20s %24s\n", part[1], part[2], p, h, r
        }
    }' "$raw"
