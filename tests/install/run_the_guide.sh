#!/usr/bin/env bash
# Runs the recipe of docs/wiring-a-board.md from the guide's own text, on the programs and files
# installed from the build, so that the guide cannot drift from them: a copy of the example board
# serves a telnet caller through socat and through the socket activation of the systemd units,
# and the units pass systemd-analyze verify.
#
# How the guide marks what is run here: a fenced block of shell right after a line
#   <!-- guide-test: NAME -->
# Every marked block is run as it stands, in one shell with the variables of the blocks before,
# except that a line assigning one of the variables below (EXAMPLES=..., at the start of the
# line) gets this test's value. Whoever marks a block in a new section gives its name a part
# below; a name this test does not know fails it.
#   settings         only assignments: where the copy goes and the caller's port
#   copy             makes the copy of the example board ready for a caller; run before each trial
#   door-script      writes the door script that the servers run for each caller
#   socat            a server: runs until killed, serving each connection
#   socket-activate  the same, as the systemd socket unit would
#   caller           the telnet caller, run against each server; this test types its keys
#   systemd-units    installs the units into UNITS and verifies them
#
# Usage: run_the_guide.sh <build-dir> <source-dir>
set -euo pipefail
build=$1
source=$2
guide=$source/docs/wiring-a-board.md
work=$(mktemp -d)
server=""
cleanup() {
  [ -z "$server" ] || kill -- "-$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "$*" >&2
  exit 1
}

cmake --install "$build" --prefix "$work/prefix" >/dev/null
export PATH=$work/prefix/bin:$PATH HOME=$work/home
mkdir -p "$HOME" "$work/units"

# A free port on this machine: none that /proc/net/tcp or tcp6 shows in use.
port=""
for _ in $(seq 100); do
  candidate=$((20000 + RANDOM % 20000))
  hex=$(printf '%04X' "$candidate")
  if ! grep -qi ":$hex " /proc/net/tcp /proc/net/tcp6 2>/dev/null; then
    port=$candidate
    break
  fi
done
[ -n "$port" ] || fail "no free port"

declare -A value=(
  [EXAMPLES]=$work/prefix/share/doc/korvane/examples
  [BOARD]=$work/example-board
  [PORT]=$port
  [UNITS]=$work/units
)

mkdir "$work/blocks"
awk -v dir="$work/blocks" '
  /^<!-- guide-test: [a-z-]+ -->$/ { name = $3; next }
  name != "" && /^```/ { if (inside) { inside = 0; name = "" } else inside = 1; next }
  inside { print > (dir "/" name ".sh") }
' "$guide"
for block in "$work"/blocks/*.sh; do
  case $(basename "$block" .sh) in
    settings | copy | door-script | socat | socket-activate | caller | systemd-units) ;;
    *) fail "$guide marks a block this test does not know: $(basename "$block" .sh)" ;;
  esac
  for name in "${!value[@]}"; do
    sed -i "s|^$name=.*|$name=${value[$name]}|" "$block"
  done
done
for block in settings copy door-script socat socket-activate caller systemd-units; do
  [ -s "$work/blocks/$block.sh" ] || fail "$guide has no block marked $block"
done
grep -qv '^[A-Z_]*=' "$work/blocks/settings.sh" && fail "the settings block holds more than settings"

# Runs the named blocks in one shell, in order, as a sysop pasting them would.
run_blocks() {
  local script
  script=$(mktemp "$work/run-XXXXXX")
  echo "set -euo pipefail" >"$script"
  for block in settings "$@"; do cat "$work/blocks/$block.sh" >>"$script"; done
  bash "$script"
}

listening() {
  local hex
  hex=$(printf '%04X' "$port")
  grep -qi ":$hex [0-9A-F:]* 0A" /proc/net/tcp /proc/net/tcp6 2>/dev/null
}

# One trial: a fresh copy, the server of the named block, and the caller, who presses Enter at
# the prompt. The server runs in a session of its own, with no terminal, as a service does.
trial() {
  local name=$1 received=$work/received-$1
  run_blocks copy door-script
  setsid bash -c "$(declare -f run_blocks); work=$work; run_blocks $name" \
    >"$work/server-$name.log" 2>&1 &
  server=$!
  for _ in $(seq 100); do
    listening && break
    sleep 0.1
  done
  listening || fail "$name: nobody listens on port $port: $(cat "$work/server-$name.log")"

  mkfifo "$work/keys-$name"
  run_blocks caller <"$work/keys-$name" >"$received" 2>&1 &
  local caller=$!
  exec 3>"$work/keys-$name"
  for _ in $(seq 300); do
    grep -qa 'Press (Enter) to continue:' "$received" && break
    sleep 0.1
  done
  printf '\r\n' >&3
  for _ in $(seq 300); do
    kill -0 "$caller" 2>/dev/null || break
    sleep 0.1
  done
  kill "$caller" 2>/dev/null || true
  wait "$caller" || true
  exec 3>&-
  kill -- "-$server" 2>/dev/null || true
  wait "$server" || true
  server=""

  local board=${value[BOARD]}
  grep -qa 'Using Door: Node Scan' "$received" ||
    fail "$name: the caller was not shown node 2 in the door: $(cat -v "$received")"
  grep -qa 'Press (Enter) to continue:' "$received" || fail "$name: no prompt: $(cat -v "$received")"
  ! grep -qa 'Time Limit Exceeded' "$received" || fail "$name: the caller's time was up"
  [ ! -e "$board/\$door.err" ] || fail "$name: a fatal error: $(cat "$board/\$door.err")"
  # The door script cleared node 2's door after the door ended.
  volpix --list --json "$board/USERNET.DAT" "$board/VOLPIX.DAT" |
    grep -q '"node": 2, .*"door": ""}' || fail "$name: node 2 still shows the door"
}

trial socat
trial socket-activate
run_blocks systemd-units >"$work/verify.log" 2>&1 || fail "systemd-units: $(cat "$work/verify.log")"
grep -q "ExecStart=${value[BOARD]}/door" "$work/units/korvane-node2@.service" ||
  fail "the service does not run the door script"
