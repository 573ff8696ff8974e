#!/usr/bin/env bash
# Installs what is missing, builds, and starts the standalone program
# (under a virtual X server when no display is available).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
app="${ZOLT_BUILD_DIR:-$root/build}/ZOLT_artefacts/Release/Standalone/ZOLT"
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$app" "$@"
fi
exec "$app" "$@"
