#!/usr/bin/env bash
# make_data never takes cut-short work for whole: killed at any moment, or
# with a file damaged after the fact, the next run makes the set anew and
# ends with the same data as an undisturbed run; two runs at once take turns.
#   make_data_test.sh SOURCE_DIR MKIMAGES TOBITMAP WORK_DIR
set -uo pipefail
source_dir=$1 mkimages=$2 tobitmap=$3 work=$4
make_data=$source_dir/scripts/make_data.sh
rm -rf "$work"
mkdir -p "$work"
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
run() { "$make_data" --profile tiny --mkimages "$mkimages" --tobitmap "$tobitmap" "$@"; }

# The data of an undisturbed run: each list, then every listed file's checksum.
fingerprint() {
  local base=$1 list
  for list in document.txt artificial256_8192.txt natural.txt; do
    echo "== $list"
    cat "${base}images/$list"
    (cd "$base" && tr -s ' \t\r' '\n\n\n' < "images/$list" | grep -v '^$' | xargs cksum --)
  done
}
run "$work/reference/" > /dev/null || { echo "make_data failed on a fresh folder"; exit 1; }
reference=$(fingerprint "$work/reference/")

# same_as_reference BASE WHAT: the data under BASE are those of the undisturbed run.
same_as_reference() {
  [ "$(fingerprint "$1" 2>&1)" = "$reference" ] || fail "$2: data differ from an undisturbed run"
}

# Killed with SIGKILL (with its whole process group: groff, gs, mkimages) at
# moments spread over a run; the next run must end with whole data.
base=$work/killed/
run "$base" > /dev/null
for delay in 0.03 0.08 0.14 0.2 0.28; do
  setsid "$make_data" --force --profile tiny --mkimages "$mkimages" --tobitmap "$tobitmap" "$base" > /dev/null 2>&1 &
  pid=$!
  sleep "$delay"
  kill -KILL -- "-$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  run "$base" > "$work/rerun.out" 2>&1 || fail "killed after ${delay}s: the rerun failed: $(cat "$work/rerun.out")"
  same_as_reference "$base" "killed after ${delay}s"
done

# Killed at fixed points: while a page is being written (a converter that
# writes part of it, then kills make_data), and between the generator's
# finished set and its move into place.
fakes=$work/fakes
mkdir -p "$fakes"
cat > "$fakes/pnmtoplainpnm" <<'FAKE'
#!/bin/sh
printf 'P1\n850 1100\n0101'
kill -KILL "$PPID"
FAKE
cat > "$fakes/mkimages" <<FAKE
#!/bin/sh
"$mkimages" "\$@" && kill -KILL "\$PPID"
FAKE
chmod +x "$fakes/pnmtoplainpnm" "$fakes/mkimages"
for point in page set; do
  base=$work/$point/
  run "$base" > /dev/null
  case $point in
    page) (PATH=$fakes:$PATH exec "$make_data" --force --profile tiny --mkimages "$mkimages" "$base") ;;
    set) (exec "$make_data" --force --profile tiny --mkimages "$fakes/mkimages" "$base") ;;
  esac > /dev/null 2>&1
  [ $? -eq 137 ] || fail "$point: the fake did not stop make_data"
  out=$(run "$base" 2>&1) || fail "$point: the rerun failed: $out"
  case $point in
    page) grep -q '^document pages: 1 at 100 dpi' <<< "$out" || fail "page: pages not made anew: $out" ;;
    set) grep -q '^artificial images: 6 ' <<< "$out" || fail "set: images not made anew: $out" ;;
  esac
  same_as_reference "$base" "killed at the $point"
done

# A whole run whose file is damaged afterwards (emptied, or one pixel
# changed at the same size) is not up to date.
base=$work/damaged/
run "$base" > /dev/null
: > "${base}images/artificial/random_256_0.5.pbm"
page=${base}$(head -n 1 "${base}images/document.txt")
before=$(cksum < "$page")
sed -i '$s/0/1/' "$page"
[ "$(cksum < "$page")" != "$before" ] && [ "$(wc -c < "$page")" = "${before##* }" ] || fail "the page was not changed in place"
out=$(run "$base" 2>&1)
grep -q '^document pages: 1 at' <<< "$out" || fail "a changed page was taken as up to date: $out"
grep -q '^artificial images: 6 ' <<< "$out" || fail "an emptied image was taken as up to date: $out"
same_as_reference "$base" "damaged files"
out=$(run "$base" 2>&1)
[ "$(grep -c 'up to date' <<< "$out")" = 3 ] || fail "whole data not taken as up to date: $out"

# Two runs at once: one waits for the other, both succeed, the data are whole.
base=$work/together/
run "$base" --force > "$work/first.out" 2>&1 &
first=$!
run "$base" --force > "$work/second.out" 2>&1 &
second=$!
wait "$first" || fail "together: the first run failed: $(cat "$work/first.out")"
wait "$second" || fail "together: the second run failed: $(cat "$work/second.out")"
[ "$(cat "$work/first.out" "$work/second.out" | grep -c 'another run is making data under .*; waiting for it')" = 1 ] ||
  fail "together: no run waited for the other: $(cat "$work/first.out" "$work/second.out")"
same_as_reference "$base" "two runs at once"

# A photograph the decoder cannot read, or one missing with its package:
# the run fails saying why, and leaves no staging folder behind.
base=$work/photos/
run "$base" > /dev/null
photos=$work/wallpapers
mkdir -p "$photos/Path/contents/images"
head -c 20000 /usr/share/wallpapers/Path/contents/images/2560x1600.jpg > "$photos/Path/contents/images/2560x1600.jpg"
for case in cut missing; do
  [ "$case" = cut ] || rm -rf "$photos/Path"
  out=$(PHOTO_DIR=$photos run "$base" --force 2>&1) && fail "$case photograph: the run did not fail"
  case $case in
    cut) grep -q "^make_data: $photos/Path/contents/images/2560x1600.jpg: cannot be decoded: .*Premature EOF" <<< "$out" ||
           fail "cut photograph: the decoder's reason is not shown: $out" ;;
    missing) grep -q "^make_data: $photos/Path/contents/images/2560x1600.jpg not found (Debian package plasma-workspace-wallpapers)" \
               <<< "$out" || fail "missing photograph: not said: $out" ;;
  esac
  [ ! -e "${base}images/.natural.partial" ] || fail "$case photograph: the staging folder is left: $(ls -A "${base}images/.natural.partial")"
done
out=$(run "$base" 2>&1) || fail "photographs: the rerun failed: $out"
same_as_reference "$base" "after photographs that failed"

[ "$failures" = 0 ] || { echo "$failures checks failed"; exit 1; }
rm -rf "$work"
echo "make_data: all checks passed"
