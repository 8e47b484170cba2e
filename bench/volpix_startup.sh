#!/usr/bin/env bash
# Cost of one volpix run as a whole process, beside /bin/true started the same way (no shell),
# and its peak memory. Usage: bench/volpix_startup.sh [build directory]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
volpix=$(cd "${1:-$root/build}" && pwd)/volpix
for tool in hyperfine /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "needs $tool (Debian packages hyperfine, time)"; exit 2; }
done
board=$(mktemp -d "${TMPDIR:-/tmp}/volpix-bench-XXXXXX")
trap 'rm -rf "$board"' EXIT
cp "$root"/examples/*.DAT "$board"
cd "$board"

hyperfine -N --warmup 100 --runs "${RUNS:-2000}" --export-csv times.csv \
  "$volpix USERNET.DAT VOLPIX.DAT DOORID.DAT 6 /L" \
  "$volpix USERNET.DAT VOLPIX.DAT DOORID.DAT 6 /D PUZZLE" \
  "/bin/true" >/dev/null
echo "median wall time per run:"
tail -n +2 times.csv | awk -F, '{ printf "  %8.1f us  %s\n", $4 * 1e6, $1 }'
true_median=$(awk -F, '$1 == "/bin/true" { print $4 }' times.csv)
awk -F, -v t="$true_median" 'NR > 1 && $1 != "/bin/true" {
  printf "  %.2f x /bin/true  %s\n", $4 / t, $1 }' times.csv

rss=$(/usr/bin/time -f %M "$volpix" USERNET.DAT VOLPIX.DAT DOORID.DAT 6 /L 2>&1 >/dev/null)
echo "peak resident set of volpix /L: $rss KiB"
