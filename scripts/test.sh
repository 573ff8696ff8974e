#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds everything and runs every test through CTest:
# the core, engine and Tone Match unit tests under AddressSanitizer and UndefinedBehaviorSanitizer, the thread
# hand-over stress tests under ThreadSanitizer, then the plain build (unit tests and the host test that loads
# ZOLT.vst3), its tests that need an X display last, on a virtual one. ZOLT_SKIP_SANITIZERS=1 runs
# the plain build only.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${ZOLT_JOBS:-$(nproc)}"
"$root/scripts/setup.sh"
"$root/scripts/check-format.sh"

if [ "${ZOLT_SKIP_SANITIZERS:-0}" != 1 ]; then
    ZOLT_BUILD_DIR="$root/build-asan" ZOLT_TARGETS=zolt_tests \
        ZOLT_CMAKE_ARGS="-DZOLT_SANITIZE=address,undefined" "$root/scripts/build.sh"
    (cd "$root/build-asan" && \
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        ctest --output-on-failure -j "$jobs" -E host_test -LE display)

    ZOLT_BUILD_DIR="$root/build-tsan" ZOLT_TARGETS=zolt_thread_tests \
        ZOLT_CMAKE_ARGS="-DZOLT_SANITIZE=thread" "$root/scripts/build.sh"
    (cd "$root/build-tsan" && \
        TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
        ctest --output-on-failure -j "$jobs" -R '^thread[.]')
fi

"$root/scripts/build.sh"
(cd "${ZOLT_BUILD_DIR:-$root/build}" && ctest --output-on-failure -j "$jobs" -LE display "$@")
# The tests that need an X display run one at a time on a virtual display of their own: windows of test programs
# side by side would take the keyboard focus from each other.
(cd "${ZOLT_BUILD_DIR:-$root/build}" && xvfb-run -a ctest --output-on-failure -L display "$@")
