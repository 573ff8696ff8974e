#!/usr/bin/env bash
# Configures and builds into build/ (or $ZOLT_BUILD_DIR): everything, or only $ZOLT_TARGETS.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
export CCACHE_SLOPPINESS=time_macros
export CCACHE_BASEDIR="$root"
build_dir="${ZOLT_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${ZOLT_BUILD_TYPE:-Release}" ${ZOLT_CMAKE_ARGS:-} > /dev/null
targets=()
for t in ${ZOLT_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build_dir" -j "${ZOLT_JOBS:-$(nproc)}" "${targets[@]}"
