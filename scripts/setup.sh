#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the standalone program need.
# Idempotent: only packages that are missing are installed.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache clang-format
    juce-modules-source
    libgtest-dev libgmock-dev libbenchmark-dev
    fonts-inter fonts-dejavu-core
    xvfb xauth x11-utils
    libasound2-dev libfreetype-dev libx11-dev libxext-dev libxinerama-dev libxrandr-dev
    libxcursor-dev libxcomposite-dev libgl-dev
    libflac-dev libvorbis-dev libogg-dev
    libexpat1-dev
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=""
    if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi
    $sudo_cmd apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
