#!/usr/bin/env bash
# Installs everything Brimwick needs to build, test and regenerate its data on
# a fresh Debian 12 machine. Safe to run again: apt-get skips what is present.
set -euo pipefail

packages=(
    # toolchain and test harness
    g++ cmake pkg-config ccache make libgtest-dev xvfb xauth libgl1-mesa-dri
    # the sanitizer suite's memcheck tests
    valgrind
    # the end-to-end test: clicks on the program's window, reads the screen
    xdotool libx11-dev
    # engine and game libraries
    libsdl1.2-dev libglu1-mesa-dev libode-dev libfann-dev
    libcegui-mk2-dev libglew-dev libtinyxml-dev libsilly-dev libjpeg-dev libpng-dev libboost-dev
    liblua5.2-dev libluabind-dev libsigc++-3.0-dev
    libopenal-dev libvorbis-dev
    # data generators
    python3 python3-pil python3-cairo sox vorbis-tools fonts-dejavu-core fonts-dejavu-extra
)

# tools/fuzz.sh asks for clang and its libFuzzer runtime as well.
if [[ "${1:-}" == "--fuzz" ]]; then
    packages+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
    echo "install-deps: all packages present"
    exit 0
fi

sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
