#!/bin/sh
# Configures and builds everything (program, plug-ins, tests, benchmark) in build/.
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build
