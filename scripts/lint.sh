#!/usr/bin/env bash
# The static checks of `make lint`:
#   scripts/lint.sh BUILD [JOBS]
# runs shellcheck over the shell scripts (settings in .shellcheckrc), then
# clang-tidy (checks in .clang-tidy) over the product code, JOBS sources at a
# time: every source outside tests/ that BUILD's compile_commands.json
# compiles, each once, and the headers of the product code they include.
# BUILD must be built, since some headers are generated. Prints every finding
# and exits 1 if there is any.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
die() { echo "lint: $*" >&2; exit 2; }
[ $# -ge 1 ] && [ $# -le 2 ] || die "usage: scripts/lint.sh BUILD [JOBS]"
[ -f "$1/compile_commands.json" ] || die "$1/compile_commands.json not found: configure and build $1 first"
build=$(cd "$1" && pwd)
jobs=${2:-$(nproc 2> /dev/null || echo 2)}
for tool in shellcheck clang-tidy python3; do
  command -v "$tool" > /dev/null || die "$tool is not installed (see .ci/packages)"
done
cd "$root"
status=0

if git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  mapfile -t scripts < <(git ls-files -- '*.sh' .ci/run)
else
  mapfile -t scripts < <(find . -path ./data -prune -o -path './build*' -prune -o -path './.git' -prune -o \
    -type f -name '*.sh' -print | sed 's|^\./||' | sort; echo .ci/run)
fi
if shellcheck "${scripts[@]}"; then
  echo "lint: shellcheck: ${#scripts[@]} scripts, no finding"
else
  echo "lint: shellcheck found the above in the shell scripts"
  status=1
fi

# A compile database of the product code alone, with one command per source:
# a source built into several programs (the labeller entry into every
# labeller) is checked once. Compiler warnings are left to the compiler: the
# commands are GCC's, and clang would warn otherwise.
database=$build/lint
mkdir -p "$database"
python3 - "$build/compile_commands.json" "$root" "$build" "$database/compile_commands.json" \
  > "$database/sources" <<'EOF'
import json, os, sys
commands, root, build, out = sys.argv[1:]
kept, seen = [], set()
for entry in json.load(open(commands)):
    source = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    relative = os.path.relpath(source, root)
    if relative.startswith(("..", "tests" + os.sep)) or source.startswith(build + os.sep) or source in seen:
        continue
    seen.add(source)
    kept.append(entry)
    print(source)
json.dump(kept, open(out, "w"), indent=1)
EOF
units=$(printf '%s\n' bench clock common engine examples image labeller machine peers perf programs tools | paste -sd '|')
header_filter="^$(printf '%s' "$root" | sed 's/[][\.|$(){}?+*^]/\\&/g')/($units)/"
started=$(date +%s)
findings=$database/findings.txt
xargs -P "$jobs" -n 1 -d '\n' clang-tidy -p "$database" --quiet --extra-arg=-Wno-everything \
  --header-filter="$header_filter" < "$database/sources" > "$findings" 2> "$database/clang-tidy.log" || true
sources=$(wc -l < "$database/sources")
warnings=$(grep -cE '^[^ ].*:[0-9]+:[0-9]+: (warning|error):' "$findings" || true)
if [ "$warnings" -gt 0 ] || grep -q 'error' "$database/clang-tidy.log"; then
  cat "$findings"
  grep -v -e '^[0-9]* warnings* generated' -e '^Suppressed' -e '^Use -header-filter' "$database/clang-tidy.log" || true
  echo "lint: clang-tidy: $warnings findings in $sources sources ($(($(date +%s) - started)) s)"
  status=1
else
  echo "lint: clang-tidy: $sources sources, no finding ($(($(date +%s) - started)) s)"
fi
exit "$status"
