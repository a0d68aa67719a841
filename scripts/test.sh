#!/bin/sh
# Fresh machine to tested build: packages, the build and the Windows cross
# build, a short fuzzing run of each target, the unit and host tests in the
# AddressSanitizer and ThreadSanitizer builds, then every test (unit,
# exactness, plug-ins in hosts and under real-time interception, the
# standalone program under its own X and JACK servers, the soak, the package
# install, the Windows build under Wine).
set -eu
cd "$(dirname "$0")/.."
scripts/install-packages.sh
scripts/build.sh
scripts/build-windows.sh
scripts/package-windows.sh
# Every stage runs even when an earlier one fails; the status says whether all passed.
status=0
fuzz/run.sh "${ORVANTEL_FUZZ_SECONDS:-30}" || status=1
scripts/test-sanitizers.sh || status=1
(cd build && ctest --output-on-failure --timeout 300 -j2) || status=1
exit $status
