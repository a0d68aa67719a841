#!/bin/sh
# Fresh machine to tested build: packages, build, every test (unit, exactness,
# plug-ins in hosts, the standalone under its own X server).
set -eu
cd "$(dirname "$0")/.."
scripts/install-packages.sh
scripts/build.sh
cd build
ctest --output-on-failure --timeout 300 -j2
