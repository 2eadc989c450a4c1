#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks that exactly the user's
# programs land in its bin/, runnable, and nothing else anywhere (the two
# probe modules go beside labelprofile, which loads them from its folder).
#   check_install.sh BUILD_DIR PREFIX
set -euo pipefail
build=$1 prefix=$2
expected="Dorvik Mirran Quelto Tessal Varnel colourise labelbench labelprofile labelprofile_counts.so
  labelprofile_stages.so mkimages pTessal psTessal report sTessal tobitmap"
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" > "$prefix.log" 2>&1 || { cat "$prefix.log"; exit 1; }
got=$(cd "$prefix" && find . -mindepth 1 \( -type f -o -type l \) | sort | tr '\n' ' ')
want=$(for name in $expected; do echo "./bin/$name"; done | sort | tr '\n' ' ')
if [ "$got" != "$want" ]; then
  echo "installed: $got"
  echo "expected:  $want"
  exit 1
fi
for name in $expected; do
  case $name in *.so) continue ;; esac
  [ -x "$prefix/bin/$name" ] || { echo "$prefix/bin/$name is not executable"; exit 1; }
done
# A program that runs: the installed Tessal with no names prints its zero time.
[ "$("$prefix/bin/Tessal")" = "0.000000" ] || { echo "installed Tessal does not run as built"; exit 1; }
# The installed labelprofile finds its modules beside it (an empty list:
# it refuses anything but a regular file as one).
: > "$prefix.list"
"$prefix/bin/labelprofile" "$prefix/" "$prefix.list" > "$prefix.profile" ||
  { echo "installed labelprofile does not run as built"; exit 1; }
echo "installed: $expected"
