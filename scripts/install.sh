#!/usr/bin/env bash
# Installs for the current user: ZOLT.vst3 into ~/.vst3 (where Linux hosts look) and the standalone
# program into ~/.local/bin. Builds them first when the build folder (build/ or $ZOLT_BUILD_DIR) lacks them.
# Installing again replaces the bundle whole, so nothing from an older build stays inside it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
home="${HOME:?HOME is not set}"
build_dir="${ZOLT_BUILD_DIR:-$root/build}"
artefacts="$build_dir/ZOLT_artefacts/${ZOLT_BUILD_TYPE:-Release}"
bundle="$artefacts/VST3/ZOLT.vst3"
program="$artefacts/Standalone/ZOLT"

if [ ! -f "$bundle/Contents/x86_64-linux/ZOLT.so" ] || [ ! -x "$program" ]; then
    echo "Building ZOLT first (into $build_dir)"
    ZOLT_TARGETS="ZOLT_VST3 ZOLT_Standalone" "$root/scripts/build.sh"
fi

vst3_dir="$home/.vst3"
bin_dir="$home/.local/bin"
mkdir -p "$vst3_dir" "$bin_dir"

# Both are staged next to their destinations (same file system), so that putting each in place is a rename.
stage="$(mktemp -d "$vst3_dir/.ZOLT.vst3.install.XXXXXX")"
program_stage="$(mktemp "$bin_dir/.ZOLT.install.XXXXXX")"
trap 'rm -rf "$stage" "$program_stage"' EXIT
cp -R "$bundle" "$stage/ZOLT.vst3"
cp "$program" "$program_stage"
chmod 755 "$program_stage"

if [ -e "$vst3_dir/ZOLT.vst3" ] || [ -L "$vst3_dir/ZOLT.vst3" ]; then
    mv -T "$vst3_dir/ZOLT.vst3" "$stage/previous.vst3"
fi
mv -T "$stage/ZOLT.vst3" "$vst3_dir/ZOLT.vst3"
# A rename also replaces a program that is running, where copying over it would fail.
mv -f -T "$program_stage" "$bin_dir/ZOLT"

echo "Installed the VST3 plug-in:      $vst3_dir/ZOLT.vst3"
echo "Installed the standalone program: $bin_dir/ZOLT"
case ":${PATH:-}:" in
    *":$bin_dir:"*) ;;
    *) echo "$bin_dir is not on PATH: start the program as $bin_dir/ZOLT or add the folder to PATH." ;;
esac
