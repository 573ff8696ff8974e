#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through CTest.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
cd "${ZOLT_BUILD_DIR:-$root/build}"
ctest --output-on-failure -j "${ZOLT_JOBS:-$(nproc)}" "$@"
