#!/usr/bin/env bash
# Sets Kelvra up (see setup.sh) and runs it: the desktop window when there is a display,
# otherwise browser mode, which prints the address to open.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  printf '\033[1m==> Starting the Kelvra window\033[0m\n'
  exec build/kelvra "$@"
else
  printf '\033[1m==> No display: starting Kelvra in browser mode\033[0m\n'
  exec build/kelvra serve "$@"
fi
