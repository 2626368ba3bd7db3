#!/usr/bin/env bash
# Starts the app: the window when a display can be opened, otherwise the serve host, which
# prints the address of the page.
set -euo pipefail
exe=$1
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$exe"
fi
exec "$exe" --serve
