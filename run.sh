#!/usr/bin/env bash
# Installs, builds and starts Velmor.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found. Run it under a virtual display instead:  xvfb-run ./run.sh" >&2
  exit 1
fi
exec ./build/velmor "$@"
