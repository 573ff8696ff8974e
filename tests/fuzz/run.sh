#!/usr/bin/env bash
# Builds the guarded XML reader's fuzz target with clang's libFuzzer under ASan and UBSan, and runs it.
# Usage: tests/fuzz/run.sh [seconds] [seed] [jobs]   (defaults 600 s, seed 1, one job). Not part of CI.
# Needs clang-14 and libclang-rt-14-dev. Output in build-fuzz/ of the tree: the program, corpus/ and any crash files.
set -euo pipefail

here="$(cd "$(dirname "$0")/../.." && pwd)"
out="${ZOLT_FUZZ_DIR:-$here/build-fuzz}"
seconds="${1:-600}"
seed="${2:-1}"
jobs="${3:-1}"
juce="${JUCE_MODULES_DIR:-/usr/share/juce/modules}"
mkdir -p "$out/corpus" "$out/seeds"

flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -I"$here" -I"$juce"
    -DJUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1 -DJUCE_STANDALONE_APPLICATION=0 -DJUCE_USE_CURL=0 -DNDEBUG=1)
sanitizers=-fsanitize=address,undefined

# The framework's core module once, instrumented for the sanitizers but not for coverage.
if [ ! -f "$out/juce_core.o" ]; then
    clang++-14 "${flags[@]}" $sanitizers -w -c "$juce/juce_core/juce_core.cpp" -o "$out/juce_core.o"
fi
clang++-14 "${flags[@]}" -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    "$here/tests/fuzz/GuardedXmlFuzz.cpp" "$here/core/GuardedXml.cpp" "$out/juce_core.o" \
    $(pkg-config --cflags --libs expat) -lz -lpthread -ldl -o "$out/guarded_xml_fuzz"

# Seeds: documents of our kinds and the crafted inputs that once crashed or stalled a reader.
seedfile() { printf '%b' "$2" > "$out/seeds/$1"; }
seedfile state '<?xml version="1.0" encoding="UTF-8"?>\n<ZOLT stateVersion="2" instanceName="a&amp;b&#27;"><ZOLTParameters><PARAM id="b01_gain" value="-3"/></ZOLTParameters><UI scale="1.5"/><AB active="0"><SLOT slot="A"><PARAM id="x" value="1"/></SLOT></AB><MIDI><CC number="7" kind="parameter" id="out"/></MIDI><TONEMATCH reference="1  1  1" base64:x="3.AAAA"/></ZOLT>'
seedfile esc '<ZOLT><ZOLTParameters/>&amp\x1b<X a=";<a><a><a><a>"/></ZOLT>'
seedfile refs '<a z="&lt;&lt;&#x1F600;&#65;&quot;&apos;&gt;"><!-- c --><![CDATA[<b>]]>t</a>'
seedfile instruction '<?p x?><a><?q?>x</a>'
seedfile doctype '<!DOCTYPE R [<!ENTITY a "&b;"><!ENTITY b "x">]><R>&a;</R>'
seedfile surrogate '<a x="\xed\xa0\x80\xf4\x90\x80\x80"/>'

# With several jobs each writes its log to fuzz-N.log in the current folder: run from $out.
parallel=()
if [ "$jobs" -gt 1 ]; then parallel=(-jobs="$jobs" -workers="$jobs"); fi
cd "$out"
ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" "$out/guarded_xml_fuzz" "$out/corpus" "$out/seeds" \
    -seed="$seed" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=4096 \
    "${parallel[@]}" -print_final_stats=1 -artifact_prefix="$out/"
