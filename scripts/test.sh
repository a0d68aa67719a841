#!/bin/sh
# Fresh machine to tested build: packages, build, a short fuzzing run of each
# target, then every test (unit, exactness, plug-ins in hosts, the standalone
# program under its own X and JACK servers, the package install, the Windows
# cross build under Wine).
set -eu
cd "$(dirname "$0")/.."
scripts/install-packages.sh
scripts/build.sh
scripts/build-windows.sh
fuzz/run.sh "${ORVANTEL_FUZZ_SECONDS:-60}"
cd build
ctest --output-on-failure --timeout 300 -j2
