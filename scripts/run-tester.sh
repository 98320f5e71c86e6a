#!/usr/bin/env bash
# Installs what is missing, builds, starts the simulated instrument on a
# pseudo-terminal and runs tester attached to it. Extra arguments go to the simulator.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
scripts/build.sh

if [ ! -x build/bin/kvr-sim ]; then
  exec build/bin/tester
fi

portfile=$(mktemp)
# A link name of the simulator's own keeps the port's name through --vanish-after.
build/bin/kvr-sim --stable-link "$@" >"$portfile" &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null; rm -f "$portfile"' EXIT
for _ in $(seq 50); do
  [ -s "$portfile" ] && break
  sleep 0.1
done
port=$(head -n1 "$portfile")
echo "Simulated instrument on $port"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: running tester off-screen."
  export QT_QPA_PLATFORM=offscreen
fi
KVR_EXTRA_PORTS="$port" build/bin/tester
