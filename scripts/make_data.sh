#!/usr/bin/env bash
# Generates the data sets of the batch benchmark under a base folder:
#
#   images/document.txt            pages of this machine's manual pages,
#   images/document/*.pbm          typeset by groff and rasterised by
#                                  ghostscript (A4, black text on white)
#   images/artificial256_8192.txt  random and granular images from mkimages
#   images/artificial/*.pbm
#   images/natural.txt             photographs (Debian package
#   images/natural/*.pbm           plasma-workspace-wallpapers), scaled by
#                                  netpbm and turned into bitmaps by tobitmap
#                                  with Otsu's threshold (when --tobitmap is given)
#
# usage: scripts/make_data.sh [--profile tiny|small|full] [--force] --mkimages PATH
#                             [--tobitmap PATH] BASE_DIR
#
# Profiles (default small):
#   tiny   1 page at 100 dpi; 256 x 256 random and 4 x 4-granular images,
#          densities 0.2, 0.5, 0.8; 1 photograph, 320 pixels wide (for a
#          quick check of the whole path)
#   small  4 pages at 300 dpi; random images of 256 to 2048 pixels a side,
#          granular images (grains 4 and 16) of 512, densities 0.1 to 0.9
#          in steps of 0.2; 7 photographs, 1280 and 2560 pixels wide
#   full   20 pages at 300 dpi; random images of 256 to 8192 pixels a side,
#          granular images (grains 2, 4, 8, 16) of 2048, densities 0.1 to
#          0.9 in steps of 0.1 (about 1.1 GB of text files); 7 photographs,
#          640, 1280 and 2560 pixels wide
#
# A data set whose files are there and were made with the same profile is
# kept as it is; --force makes it anew. Names in a list that lie outside the
# generated folder (images you added yourself) are kept when a list is
# rewritten. Needs groff, ghostscript and netpbm.
#
# Work that was cut short is never taken for whole: a set is made in a
# folder of its own and moved into place when complete, every list is
# written to a temporary name and renamed, and the set's stamp (its
# parameters and each file's checksum and size) is written last and checked
# in full. Two runs on one base folder take turns (a lock in images/).
#
# Environment: PHOTO_DIR, the wallpapers' folder (default /usr/share/wallpapers).
set -euo pipefail

profile=small
force=0
mkimages=
tobitmap=
base=
while [ $# -gt 0 ]; do
  case $1 in
    --profile) profile=${2:?--profile needs a value}; shift 2 ;;
    --force) force=1; shift ;;
    --mkimages) mkimages=${2:?--mkimages needs a value}; shift 2 ;;
    --tobitmap) tobitmap=${2:?--tobitmap needs a value}; shift 2 ;;
    -h|--help) sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "make_data: unknown option $1" >&2; exit 2 ;;
    *) [ -z "$base" ] || { echo "make_data: one base folder only" >&2; exit 2; }; base=$1; shift ;;
  esac
done
[ -n "$base" ] || { echo "make_data: no base folder given (try --help)" >&2; exit 2; }
[ -n "$mkimages" ] && [ -x "$mkimages" ] || { echo "make_data: mkimages program not found: '$mkimages'" >&2; exit 2; }
[ -z "$tobitmap" ] || [ -x "$tobitmap" ] || { echo "make_data: tobitmap program not found: '$tobitmap'" >&2; exit 2; }
case $base in */) ;; *) base=$base/ ;; esac

seed=${SEED:-2024}
case $profile in
  tiny)
    pages=1 dpi=100
    artificial=(--sizes 256 --densities 0.2,0.5,0.8 --grains 1,4 --granular-sizes 256)
    photo_count=1 widths=(320) ;;
  small)
    pages=4 dpi=300
    artificial=(--sizes 256,512,1024,2048 --densities 0.1:0.9:0.2 --grains 1,4,16 --granular-sizes 512)
    photo_count=7 widths=(1280 2560) ;;
  full)
    pages=20 dpi=300
    artificial=(--sizes 256,512,1024,2048,4096,8192 --densities 0.1:0.9:0.1 --grains 1,2,4,8,16 --granular-sizes 2048)
    photo_count=7 widths=(640 1280 2560) ;;
  *) echo "make_data: unknown profile '$profile' (tiny, small or full)" >&2; exit 2 ;;
esac
for tool in groff gs pnmtoplainpnm jpegtopnm pamscale; do
  command -v "$tool" >/dev/null || { echo "make_data: $tool not found (groff-base, ghostscript, netpbm)" >&2; exit 1; }
done
# A base folder that cannot be made or written is said plainly, not by the
# shell's message about the lock.
if ! reason=$({ mkdir -p -- "${base}images" && : >> "${base}images/.make_data.lock"; } 2>&1); then
  echo "make_data: BASE_DIR $base cannot be written (${reason##*: }): the data sets go there" >&2
  exit 1
fi

exec 9> "${base}images/.make_data.lock"
if ! flock -n 9; then
  echo "make_data: another run is making data under $base; waiting for it" >&2
  flock 9
fi

# names_in LIST FOLDER: the list's names that lie in FOLDER, one a line.
names_in() { tr -s ' \t\r' '\n\n\n' < "$1" | grep "^$2/" || true; }

# checksums NAMES...: each file's checksum, size and name, as cksum prints them.
checksums() { (cd "$base" && cksum -- "$@"); }

# up_to_date LIST FOLDER STAMP PARAMS: the stamp records PARAMS and the
# checksums of exactly the list's files in FOLDER, and the files still have them.
up_to_date() {
  [ "$force" = 0 ] && [ -s "$1" ] && [ -f "$3" ] && [ "$(head -n 1 "$3")" = "$4" ] || return 1
  local listed stamped
  mapfile -t listed < <(names_in "$1" "$2")
  stamped=$(tail -n +2 "$3")
  [ "${#listed[@]}" -gt 0 ] && [ "$(awk '{ print $3 }' <<< "$stamped")" = "$(printf '%s\n' "${listed[@]}")" ] &&
    [ "$(checksums "${listed[@]}" 2>/dev/null)" = "$stamped" ]
}

# write_stamp STAMP PARAMS NAMES...: the last step of a set.
write_stamp() {
  local stamp=$1 params=$2
  shift 2
  { echo "$params"; checksums "$@"; } > "$stamp.new"
  mv "$stamp.new" "$stamp"
}

# The set being made, in a staging folder that a failure removes (a killed
# run's is removed by the next).
staging=
trap '[ -z "$staging" ] || rm -rf "$staging"' EXIT
# stage FOLDER: FOLDER, emptied, becomes the staging folder.
stage() {
  staging=$1
  rm -rf "$staging"
  mkdir -p "$staging"
}

# install_set STAGING FOLDER: the set made in STAGING/FOLDER replaces FOLDER.
install_set() {
  rm -rf "${base}$2"
  mv "$1$2" "${base}$2"
  rm -rf "$1"
  staging=
}

# write_list LIST FOLDER NAMES...: the new names, then any names of the old
# list that lie outside FOLDER.
write_list() {
  local list=$1 folder=$2
  shift 2
  local kept=()
  if [ -f "$list" ]; then
    mapfile -t kept < <(tr -s ' \t\r' '\n\n\n' < "$list" | grep -v -e '^$' -e "^$folder/" || true)
  fi
  printf '%s\n' "$@" "${kept[@]}" | grep -v '^$' > "$list.new"
  mv "$list.new" "$list"
}

# ---- document pages ----------------------------------------------------
# Pages picked from manual pages found on nearly every Debian system, for a
# mix of layouts: dense prose, option lists, tables, examples.
candidates=(
  "bash 1" "find 3" "tar 2" "dpkg 5" "cmake 4" "groff 2" "grep 3" "man 4"
  "apt-get 2" "sed 1" "ls 1" "gs 2" "bash 30" "find 10" "tar 9" "dpkg 11"
  "cmake 12" "groff 7" "man 8" "grep 6" "bash 60" "make 2" "find 18" "tar 14"
)

man_source() {
  local path
  path=$(man -w "$1" 2>/dev/null | head -n 1) && [ -f "$path" ] && { echo "$path"; return; }
  for path in /usr/share/man/man[18]/"$1".[18]*; do
    [ -f "$path" ] && { echo "$path"; return; }
  done
  return 1
}

# render SOURCE PAGE OUT: typesets one page of a manual page source (plain
# or compressed) to a plain bitmap; fails when the page does not exist.
render() {
  local work
  work=$(mktemp -d)
  zcat -f "$1" | groff -t -man -Tps -dpaper=a4 -P-pa4 -o"$2" 2>/dev/null > "$work/page.ps" || true
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pbmraw -r"$dpi" -sOutputFile="$work/page.pbm" "$work/page.ps" \
    >/dev/null 2>&1 || true
  if [ -s "$work/page.pbm" ] && pnmtoplainpnm "$work/page.pbm" > "$3.part" 2>/dev/null; then
    mv "$3.part" "$3"
    rm -rf "$work"
    return 0
  fi
  rm -rf "$work" "$3.part"
  return 1
}

doc_list=${base}images/document.txt
doc_stamp=${base}images/.document.stamp
doc_params="pages=$pages dpi=$dpi candidates=${candidates[*]}"
if up_to_date "$doc_list" images/document "$doc_stamp" "$doc_params"; then
  echo "document pages: up to date ($doc_list)"
else
  rm -f "$doc_stamp"
  doc_staging=${base}images/.document.partial/
  stage "$doc_staging"
  mkdir -p "${doc_staging}images/document"
  names=()
  add_page() {  # add_page SOURCE PAGE LABEL
    local name
    name=$(printf 'images/document/page%02d_%s.pbm' $((${#names[@]} + 1)) "$3")
    render "$1" "$2" "${doc_staging}$name" && names+=("$name")
  }
  for candidate in "${candidates[@]}"; do
    [ "${#names[@]}" -lt "$pages" ] || break
    # shellcheck disable=SC2086  # a candidate is two words, the page and its section
    set -- $candidate
    source=$(man_source "$1") || continue
    add_page "$source" "$2" "$1-p$2" || true
  done
  # A system with few of those pages: the first page of any others.
  if [ "${#names[@]}" -lt "$pages" ]; then
    for source in /usr/share/man/man1/*; do
      [ "${#names[@]}" -lt "$pages" ] || break
      label=$(basename "$source"); label=${label%%.*}
      add_page "$source" 1 "$label-p1" || true
    done
  fi
  # No manual pages at all: the licence texts every system has, as plain text.
  if [ "${#names[@]}" -lt "$pages" ]; then
    for text in /usr/share/common-licenses/*; do
      [ "${#names[@]}" -lt "$pages" ] || break
      [ -f "$text" ] || continue
      roff=$(mktemp)
      { printf '.ll 6.5i\n.nf\n'; sed -e 's/\\/\\e/g' -e "s/^[.']/\\\\\\&&/" "$text"; } > "$roff"
      add_page "$roff" 1 "$(basename "$text")-p1" || true
      rm -f "$roff"
    done
  fi
  [ "${#names[@]}" -gt 0 ] || { echo "make_data: no page could be typeset" >&2; exit 1; }
  install_set "$doc_staging" images/document
  write_list "$doc_list" images/document "${names[@]}"
  write_stamp "$doc_stamp" "$doc_params" "${names[@]}"
  echo "document pages: ${#names[@]} at $dpi dpi ($doc_list)"
fi

# ---- random and granular images ---------------------------------------
art_list=${base}images/artificial256_8192.txt
art_stamp=${base}images/.artificial.stamp
art_params="seed=$seed ${artificial[*]}"
if up_to_date "$art_list" images/artificial "$art_stamp" "$art_params"; then
  echo "artificial images: up to date ($art_list)"
else
  rm -f "$art_stamp"
  art_staging=${base}images/.artificial.partial/
  stage "$art_staging"
  "$mkimages" set --base "$art_staging" --dir images/artificial --list list.txt \
    --seed "$seed" "${artificial[@]}" >/dev/null
  mapfile -t names < <(tr -s ' \t\r' '\n\n\n' < "${art_staging}list.txt" | grep -v '^$')
  install_set "$art_staging" images/artificial
  write_list "$art_list" images/artificial "${names[@]}"
  write_stamp "$art_stamp" "$art_params" "${names[@]}"
  echo "artificial images: ${#names[@]} ($art_list)"
fi

# ---- photographs -------------------------------------------------------
# The photographs among the wallpapers of plasma-workspace-wallpapers (the
# others are renders), each 2560 x 1600; Path first, for the tiny profile:
# a forest, with many components of all sizes.
photo_dir=${PHOTO_DIR:-/usr/share/wallpapers}
photos=(Path BytheWater ColdRipple ColorfulCups EveningGlow FallenLeaf summer_1am)
nat_list=${base}images/natural.txt
nat_stamp=${base}images/.natural.stamp
nat_params="photos=${photos[*]:0:$photo_count} widths=${widths[*]}"
if [ -z "$tobitmap" ]; then
  echo "natural images: skipped (no --tobitmap given)"
elif up_to_date "$nat_list" images/natural "$nat_stamp" "$nat_params"; then
  echo "natural images: up to date ($nat_list)"
else
  rm -f "$nat_stamp"
  for photo in "${photos[@]:0:$photo_count}"; do
    source=$photo_dir/$photo/contents/images/2560x1600.jpg
    [ -f "$source" ] || { echo "make_data: $source not found (Debian package plasma-workspace-wallpapers)" >&2; exit 1; }
  done
  nat_staging=${base}images/.natural.partial/
  stage "$nat_staging"
  mkdir -p "${nat_staging}images/natural"
  # scale SOURCE WIDTH: the photograph at WIDTH pixels, as a PPM in the
  # staging folder; a photograph that cannot be decoded (cut short, say)
  # ends the run with the decoder's own words.
  scale() {
    local errors=${nat_staging}decoder.err status=0 reason
    jpegtopnm "$1" 2> "$errors" | pamscale -width "$2" > "${nat_staging}scaled.ppm" 2>> "$errors" || status=$?
    [ "$status" = 0 ] && return 0
    # netpbm's notes on what it writes are no reason.
    reason=$(grep -v -e '^jpegtopnm: WRITING ' -e '^[[:space:]]*$' "$errors" | paste -s -d '\t' | sed 's/\t/; /g' || true)
    echo "make_data: $1: cannot be decoded: ${reason:-the decoder failed with status $status}" >&2
    exit 1
  }
  names=()
  for photo in "${photos[@]:0:$photo_count}"; do
    source=$photo_dir/$photo/contents/images/2560x1600.jpg
    for width in "${widths[@]}"; do
      bitmap=${nat_staging}bitmap.pbm
      scale "$source" "$width"
      "$tobitmap" --quiet "${nat_staging}scaled.ppm" "$bitmap" >/dev/null
      size=$(sed -n '/^[0-9]/{s/ /x/p;q}' "$bitmap")
      name=images/natural/${photo}_$size.pbm
      mv "$bitmap" "${nat_staging}$name"
      names+=("$name")
    done
  done
  rm -f "${nat_staging}scaled.ppm" "${nat_staging}decoder.err"
  install_set "$nat_staging" images/natural
  write_list "$nat_list" images/natural "${names[@]}"
  write_stamp "$nat_stamp" "$nat_params" "${names[@]}"
  echo "natural images: ${#names[@]} photographs and sizes ($nat_list)"
fi
