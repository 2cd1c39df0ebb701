#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs, builds and starts Velmor against the instrument simulator: a 12AX7 wired as a
# triode answers on "Com Port 1" unless --tube and --wiring say otherwise (for instance
# --tube EL84 --wiring pentode, or --tube 12AX7 --wiring double for the triode quick test).
# Both run in the working directory demo/ (it keeps the calibration file and the port link);
# the simulator stops when Velmor exits. Other arguments go to Velmor.
set -euo pipefail
cd "$(dirname "$0")"

tube=12AX7
wiring=triode
args=()
while (($#)); do
  case "$1" in
    --tube|--wiring)
      if (($# < 2)); then
        echo "$1 needs a value" >&2
        exit 2
      fi
      if [ "$1" = --tube ]; then tube="$2"; else wiring="$2"; fi
      shift 2
      ;;
    *)
      args+=("$1")
      shift
      ;;
  esac
done
./scripts/setup.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found. Run it under a virtual display instead:  xvfb-run ./run.sh" >&2
  exit 1
fi

root="$(pwd)"
demo="$root/demo"
mkdir -p "$demo"
ready="$(mktemp)"
sim_pid=""
stop_sim() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -f "$ready"
}
trap stop_sim EXIT
trap 'exit 130' INT TERM

"$root/build/sim/velmor-sim" --dir "$demo" --port 1 --tube "$tube" --wiring "$wiring" >"$ready" &
sim_pid=$!
# The simulator prints the link's path once the port is ready.
for _ in $(seq 100); do
  [ -s "$ready" ] && break
  if ! kill -0 "$sim_pid" 2>/dev/null; then
    echo "The instrument simulator did not start." >&2
    exit 1
  fi
  sleep 0.1
done
if [ ! -s "$ready" ]; then
  echo "The instrument simulator did not get ready in time." >&2
  exit 1
fi
echo "Simulated $tube ($wiring) on $(head -n1 "$ready") (Com Port 1)"

cd "$demo"
"$root/build/velmor" "${args[@]}"
