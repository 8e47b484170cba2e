#!/usr/bin/env bash
# CPU time that a program waiting for a key on its local console uses: the console probe runs on
# a pseudo-terminal (through script(1)) and waits in local_read_key for the given number of
# seconds; the time it ran on a CPU is read from /proc (schedstat, in nanoseconds)
# before it is stopped.
# Usage: bench/idle_cpu.sh [build directory] (WAIT_SECONDS in the environment, default 60)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
seconds=${WAIT_SECONDS:-60}
probe=$build/tests/programs/console_probe
[ -x "$probe" ] || { echo "build the tests first: $probe is missing" >&2; exit 1; }

# script forwards its standard input to the terminal: give it a pipe that stays silent.
exec 3< <(sleep $((seconds + 30)))
silence=$!
script -qfc "$probe" /dev/null <&3 >/dev/null 2>&1 &
wrapper=$!
for _ in $(seq 50); do
  child=$(ps -o pid= --ppid "$wrapper" | tr -d ' ' || true)
  [ -n "$child" ] && break
  sleep 0.1
done
[ -n "$child" ] && [ "$(cat "/proc/$child/comm")" = console_probe ] ||
  { echo "probe did not start" >&2; kill "$wrapper" "$silence"; exit 1; }

sleep "$seconds"
read -r ran_ns _ < "/proc/$child/schedstat"
cpu=$(awk -v ns="$ran_ns" 'BEGIN { printf "%.4f", ns / 1e9 }')
kill "$child" 2>/dev/null || true
wait "$wrapper" 2>/dev/null || true
kill "$silence" 2>/dev/null || true
echo "waiting for a key for ${seconds} s used ${cpu} s of CPU"
