#!/usr/bin/env bash
# CPU time of programs that wait on the sysop's terminal: the console probe waiting in
# local_read_key, and the door at its "Press (Enter) to continue:" prompt on the example board in
# local mode. Each runs on a pseudo-terminal (through script(1)); the time it ran on a CPU while
# it waited is read from /proc (schedstat, in nanoseconds) before and after the wait.
# Usage: bench/idle_cpu.sh [build directory] (WAIT_SECONDS in the environment, default 60)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
seconds=${WAIT_SECONDS:-60}
probe=$build/tests/programs/console_probe
[ -x "$probe" ] || { echo "build the tests first: $probe is missing" >&2; exit 1; }
board=$(mktemp -d "${TMPDIR:-/tmp}/idle-bench-XXXXXX")
trap 'rm -rf "$board"' EXIT
find "$root/examples" -maxdepth 1 -type f -exec cp {} "$board" \;

cpu_ns() {
  local ran _
  read -r ran _ < "/proc/$1/schedstat"
  echo "$ran"
}

# measure NAME COMMAND: runs COMMAND on a terminal, lets it settle, then measures the wait.
measure() {
  local name=$1 command=$2 silence wrapper child before after
  # script forwards its standard input to the terminal: give it a pipe that stays silent.
  exec 3< <(sleep $((seconds + 30)))
  silence=$!
  (cd "$board" && script -qfc "$command" /dev/null <&3 >/dev/null 2>&1) &
  wrapper=$!
  child=""
  for _ in $(seq 50); do
    child=$(pgrep -n -x "$name" || true)
    [ -n "$child" ] && break
    sleep 0.1
  done
  [ -n "$child" ] || { echo "$name did not start" >&2; kill "$wrapper" "$silence"; exit 1; }
  sleep 2
  before=$(cpu_ns "$child")
  sleep "$seconds"
  after=$(cpu_ns "$child")
  kill "$child" 2>/dev/null || true
  wait "$wrapper" 2>/dev/null || true
  kill "$silence" 2>/dev/null || true
  awk -v ns=$((after - before)) -v s="$seconds" -v what="$3" \
    'BEGIN { printf "%s, %d s: %.4f s of CPU\n", what, s, ns / 1e9 }'
}

measure console_probe "$probe" "console probe waiting for a key"
measure korvane "TESDRIVES=C=$board $build/korvane KORVANE.CNF 'C:\\' LOCAL" \
  "door at its Enter prompt"
