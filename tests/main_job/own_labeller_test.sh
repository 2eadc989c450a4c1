#!/usr/bin/env bash
# An outside program as a seventh labeller: a script that keeps the labeller
# contract (it hands its names to the example labeller UnionFind) runs in the
# driver's scriptable batch beside the six, after a warm-up pass; the results
# carry its column under a header, the cross-check takes it in, and the
# report that the batch has the report program write at its end shows it.
#   own_labeller_test.sh PROGRAMS_DIR BASE TOOLS_DIR
set -uo pipefail
programs=$1 base=$2 tools=$3
work=${base}own/
rm -rf "$work"
mkdir -p "$work/images"
failures=0
check() {  # check DESCRIPTION COMMAND...
  if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}

names=()
for density in 0.2 0.5; do
  for size in 64 97; do
    name=own/images/random_${size}_$density.pbm
    "$tools/mkimages" image --size "$size" --height $((size - 7)) --density "$density" --seed 5 "${base}$name" > /dev/null
    names+=("$name")
  done
done
printf '%s\n' "${names[@]}" > "${work}list.txt"
# The outside program: any executable; its display name is its file name.
printf '#!/bin/sh\nexec "%s/UnionFind" "$@"\n' "$programs" > "${work}mine.sh"
chmod +x "${work}mine.sh"

passes=3
six=Varnel,Dorvik,sTessal,Tessal,Quelto,Mirran
# The driver starts the report program from its own folder.
ln -sfn "$tools/report" "$programs/report"
(cd "$programs" && ./labelbench --list own/list.txt --results own/results.txt --warmup 1 --passes $passes \
  --programs "$six,${work}mine.sh" --report own/report --title "Own labeller") > "${work}batch.out" 2> "${work}batch.err"
check "the batch exits 0" test $? -eq 0
rm -f "$programs/report"
check "the batch prints the report's path alone" test "$(cat "${work}batch.out")" = "${work}report/report.md"
results=${work}results.txt
check "the header names the seven programs" test "$(head -n 1 "$results")" = "# programs: $six,mine.sh"
body=$(tail -n +2 "$results")
check "one line per image and pass" test "$(grep -c . <<< "$body")" = $((${#names[@]} * passes))
check "seven times, then height, width, count of 1s and position" \
  test "$(awk -F, 'NF != 11' <<< "$body" | wc -l)" = 0
check "every time a number, the seventh program's too" \
  test "$(cut -d, -f1-7 <<< "$body" | tr , '\n' | grep -cvE '^[0-9]+\.[0-9]{6}$')" = 0
# The facts of each image: its size and count of 1s, at its position.
for k in "${!names[@]}"; do
  file=${base}${names[k]}
  size=$(sed -n '/^[0-9]/{p;q}' "$file")
  ones=$(sed '1,/^[0-9]/d' "$file" | tr -cd 1 | wc -c)
  check "position $((k + 1)): height, width and 1s of ${names[k]##*/}" \
    test "$(awk -F, -v p=$((k + 1)) '$11 == p { print $9 "," $8 "," $10 }' <<< "$body" | sort -u)" = "${size/ /,},$ones"
done
check "the cross-check: every image agreed, the seventh program included" \
  test "$(cut -d, -f4 "$results.check" | sort | uniq -c | tr -s ' ')" = " ${#names[@]} agree"
check "nothing on standard error but progress" \
  test "$(grep -cvE '^labelbench: (pass [0-9]+/3|warm-up 1/1) done' "${work}batch.err" || true)" = 0
check "the warm-up pass came first" grep -q '^labelbench: warm-up 1/1 done' <(head -n 1 "${work}batch.err")

report=${work}report/report.md
check "the report has the batch's section" grep -q '^## Own labeller' "$report"
for program in Varnel Dorvik sTessal Tessal Quelto Mirran mine.sh; do
  check "$program has a row, every run timed" \
    grep -qE "^\\| $program \\| [0-9.]+ \\|.*\\| 0 of $((${#names[@]} * passes)) \\| ${#names[@]} of ${#names[@]} \\|$" "$report"
done

[ "$failures" = 0 ] || { echo "$failures checks failed (files in $work)"; exit 1; }
rm -rf "$work"
