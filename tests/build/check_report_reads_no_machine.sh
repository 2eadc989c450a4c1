#!/usr/bin/env bash
# The report measures nothing and reads nothing of the machine it runs on:
# none of the machine's readers, the timed copies or the digest is linked
# into it. The driver, which records them, has them: the same look that
# finds nothing in the report finds them there.
#   check_report_reads_no_machine.sh REPORT LABELBENCH
set -euo pipefail
report=$1 labelbench=$2
readers='machine_items|memcpy_floor_ms|parallel_copy_ms|last_level_cache_bytes|available_memory_bytes|sha256_file'
driver=$(nm -C "$labelbench" | grep -cE "$readers" || true)
[ "$driver" -ge 6 ] || { echo "labelbench: expected the machine's readers, found $driver symbols" >&2; exit 1; }
found=$(nm -C "$report" | grep -cE "$readers" || true)
if [ "$found" -gt 0 ]; then
  nm -C "$report" | grep -E "$readers" | cut -c 1-160 | head -5 >&2
  echo "report: links $found symbols of the machine's readers" >&2
  exit 1
fi
echo "report links none of the $driver symbols of the machine's readers that labelbench has"
