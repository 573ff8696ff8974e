#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through CTest:
# the unit tests under AddressSanitizer and UndefinedBehaviorSanitizer, the thread hand-over stress
# tests under ThreadSanitizer, then the plain build (unit tests and the host test that loads
# ZOLT.vst3). ZOLT_SKIP_SANITIZERS=1 runs the plain build only.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${ZOLT_JOBS:-$(nproc)}"
"$root/scripts/setup.sh"

if [ "${ZOLT_SKIP_SANITIZERS:-0}" != 1 ]; then
    ZOLT_BUILD_DIR="$root/build-asan" ZOLT_TARGETS=zolt_tests \
        ZOLT_CMAKE_ARGS="-DZOLT_SANITIZE=address,undefined" "$root/scripts/build.sh"
    (cd "$root/build-asan" && \
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        ctest --output-on-failure -j "$jobs" -E host_test)

    ZOLT_BUILD_DIR="$root/build-tsan" ZOLT_TARGETS=zolt_thread_tests \
        ZOLT_CMAKE_ARGS="-DZOLT_SANITIZE=thread" "$root/scripts/build.sh"
    (cd "$root/build-tsan" && \
        TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
        ctest --output-on-failure -j "$jobs" -R '^thread[.]')
fi

"$root/scripts/build.sh"
(cd "${ZOLT_BUILD_DIR:-$root/build}" && ctest --output-on-failure -j "$jobs" "$@")
