#!/usr/bin/env bash
# Counts how often the idle standalone program wakes up: voluntary context switches of all its threads (from
# /proc/<pid>/task/*/status) and its CPU time, over 10 s per case, with the editor open and no audio: the first 10 s
# after the window shows, then from 20 s on with the pointer off the window, then resting at each given spot over it (fractions of the window's width and
# height; the defaults at the standalone's first size: the display's centre, the OUTPUT knob and the UNDO key, both
# of which show a tooltip while the pointer rests there). Runs under its own virtual display when none is set. A
# quiet machine is needed for the CPU figure. Usage: idle-wakeups.sh [program] [x,y ...]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi
app="${1:-${ZOLT_BUILD_DIR:-$root/build}/ZOLT_artefacts/Release/Standalone/ZOLT}"
shift || true
spots=("$@")
[ $# -gt 0 ] || spots=(0.5,0.5 0.785,0.884 0.606,0.113)
seconds=10
work="$(mktemp -d)"
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
cc -O2 -o "$work/pointer" "$root/bench/load/PointerMover.c" -lX11

# A fresh home: the program starts with its default settings (analyser on), not with those of an earlier run.
HOME="$work" "$app" > "$work/log" 2>&1 &
pid=$!
for _ in $(seq 100); do
    "$work/pointer" window > "$work/window" 2>/dev/null && break
    sleep 0.2
done
read -r wx wy ww wh < "$work/window"
"$work/pointer" move 0 0

switches() { cat /proc/"$pid"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ { s += $2 } END { print s }'; }
ticks() { awk '{ print $14 + $15 }' /proc/"$pid"/stat; }
perThread() {
    for t in /proc/"$pid"/task/*; do
        printf '%s %s\n' "$(tr ' ' _ < "$t/comm")" "$(awk '/^voluntary_ctxt_switches/ { print $2 }' "$t/status")"
    done | sort
}
measure() {
    local label="$1" s0 s1 c0 c1
    perThread > "$work/before"
    s0=$(switches); c0=$(ticks)
    sleep "$seconds"
    s1=$(switches); c1=$(ticks)
    perThread > "$work/after"
    awk -v label="$label" -v s="$((s1 - s0))" -v c="$((c1 - c0))" -v hz="$(getconf CLK_TCK)" -v n="$seconds" \
        'BEGIN { printf "%-34s %7.1f switches/s  %5.2f %% CPU\n", label, s / n, 100 * c / hz / n }'
    join "$work/before" "$work/after" 2>/dev/null |
        awk -v n="$seconds" '$3 > $2 { printf "    %-18s %6.1f/s\n", $1, ($3 - $2) / n }'
}

measure "the first 10 s, pointer off"
sleep 10
measure "pointer off the window"
for spot in "${spots[@]}"; do
    fx="${spot%,*}"; fy="${spot#*,}"
    x=$(awk -v a="$wx" -v w="$ww" -v f="$fx" 'BEGIN { printf "%d", a + w * f }')
    y=$(awk -v a="$wy" -v h="$wh" -v f="$fy" 'BEGIN { printf "%d", a + h * f }')
    "$work/pointer" move "$x" "$y"
    sleep 3
    measure "pointer resting at $spot ($x,$y)"
done
