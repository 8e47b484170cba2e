#!/usr/bin/env bash
# Many volpix processes on one VOLPIX.DAT at once, each node changing its own record in a loop,
# while a reader checks under the record locks that every record it sees is whole.
# Prints runs per second and the torn records (must be 0).
# Usage: bench/volpix_writers.sh [build directory] (NODES, ROUNDS in the environment)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
volpix=$build/volpix
reader=$build/tests/programs/activity_reader
nodes=${NODES:-32}
rounds=${ROUNDS:-50}
[ -x "$reader" ] || { echo "build the tests first ($reader is missing)"; exit 2; }
board=$(mktemp -d "${TMPDIR:-/tmp}/volpix-writers-XXXXXX")
trap 'rm -rf "$board"' EXIT
cd "$board"

# Node k: caller CALLER k from TOWN k, door identifier Dk named Door k (what the reader expects).
for ((k = 1; k <= nodes; k++)); do
  printf 'A %-2.2s%-25s%-24s' "$k" "CALLER $k" "TOWN $k"
done >USERNET.DAT
for ((k = 1; k <= nodes; k++)); do printf 'D%d\r\nDoor %d\r\n' "$k" "$k"; done >DOORID.DAT
"$volpix" USERNET.DAT VOLPIX.DAT DOORID.DAT 1 /I

"$reader" VOLPIX.DAT "$nodes" stop >reader.out &
reader_pid=$!

node_loop() {
  local k=$1 failures=0
  for ((r = 0; r < rounds; r++)); do
    "$volpix" USERNET.DAT VOLPIX.DAT DOORID.DAT "$k" /L || ((failures++))
    "$volpix" USERNET.DAT VOLPIX.DAT DOORID.DAT "$k" /D "D$k" || ((failures++))
    "$volpix" USERNET.DAT VOLPIX.DAT DOORID.DAT "$k" /D || ((failures++))
    "$volpix" USERNET.DAT VOLPIX.DAT DOORID.DAT "$k" /O || ((failures++))
  done
  echo "$failures" >"failures.$k"
}

start=$(date +%s.%N)
pids=()
for ((k = 1; k <= nodes; k++)); do
  node_loop "$k" &
  pids+=($!)
done
wait "${pids[@]}"
end=$(date +%s.%N)
touch stop
wait "$reader_pid" || true

runs=$((nodes * rounds * 4))
failures=$(cat failures.* | awk '{ s += $1 } END { print s }')
awk -v runs="$runs" -v s="$start" -v e="$end" -v n="$nodes" 'BEGIN {
  printf "%d nodes, %d runs in %.2f s: %.0f runs per second\n", n, runs, e - s, runs / (e - s) }'
echo "failed runs: $failures"
echo "reader: $(cat reader.out)"
