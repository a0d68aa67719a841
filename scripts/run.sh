#!/bin/sh
# Fresh machine to running program: packages, build, start the standalone.
set -eu
cd "$(dirname "$0")/.."
scripts/install-packages.sh
scripts/build.sh
exec build/Orvantel_artefacts/Release/Standalone/Orvantel
