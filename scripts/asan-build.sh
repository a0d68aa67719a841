#!/bin/sh
# Configures build-fuzz/, the clang build with AddressSanitizer and
# UndefinedBehaviorSanitizer (and libFuzzer's coverage) on every target,
# framework included, and builds the targets named. It serves both the fuzz
# targets (fuzz/run.sh) and the sanitizer tests (scripts/test-sanitizers.sh):
# one compile of the framework for both. Its plug-in runs in the regular
# build's host (build/) with clang's AddressSanitizer runtime preloaded.
#   scripts/asan-build.sh target...
set -eu
cd "$(dirname "$0")/.."
# -O1 with line tables, as libFuzzer is usually built: quick to compile, and
# its reports name the lines. (The framework adds -O3 to Release builds, so
# this is a RelWithDebInfo build.)
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
    -DORVANTEL_FUZZ=ON -DORVANTEL_SANITIZERS=address,undefined -DORVANTEL_TESTS=ON -DORVANTEL_BENCH=OFF \
    -DORVANTEL_HOST_PROGRAM="$PWD/build/tests/plugin_validator_artefacts/Release/plugin_validator" \
    -DORVANTEL_HOST_PRELOAD="$(clang -print-file-name=libclang_rt.asan-x86_64.so)" > /dev/null
cmake --build build-fuzz --target "$@"
