#!/bin/sh
# Cross-builds the Windows x64 program (Orvantel.exe), the VST3 and the render
# and live-play tools and the sequences window in build-windows/, with Debian's MinGW-w64 and Debian's JUCE.
set -eu
cd "$(dirname "$0")/.."
scripts/windows-deps.sh build-windows/deps
juceConfig=$(dpkg -L juce-modules-source | grep '/JUCEConfig\.cmake$' | head -n 1)
[ -n "$juceConfig" ] || { echo "no JUCE package configuration: run scripts/install-packages.sh" >&2; exit 1; }
cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/MinGW-w64-x86_64.cmake" \
    -DORVANTEL_WINDOWS_DEPS="$PWD/build-windows/deps/prefix" \
    -DJUCE_DIR="$(dirname "$juceConfig")" \
    -DORVANTEL_BENCH=OFF > /dev/null
cmake --build build-windows --target Orvantel_Standalone Orvantel_VST3 wavtool orvantel-render orvantel-play orvantel-sequences orvantel-speak
