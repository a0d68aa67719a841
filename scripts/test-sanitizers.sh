#!/bin/sh
# The unit tests and the VST3 host tests again, in an AddressSanitizer +
# UndefinedBehaviorSanitizer build and in a ThreadSanitizer build. The host
# tests include parameter changes from another thread while audio runs.
#   scripts/test-sanitizers.sh [address,undefined] [thread]
set -eu
cd "$(dirname "$0")/.."
kinds=${*:-address,undefined thread}
tests='^(Processor|ToneMixer|State|StateGuard|SettingsFile|Concurrency)\.|^EndToEnd\.VST3InFrameworkHost$|^Validation\.VST3'

for kind in $kinds; do
    dir=build-$(echo "$kind" | tr , -)
    echo "== $kind build in $dir"
    # -O1 with line tables: readable reports at half the compile time of -O2 -g.
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="-O1 -g1 -DNDEBUG" \
        -DCMAKE_CXX_FLAGS_RELEASE="-O1 -g1 -DNDEBUG" -DORVANTEL_SANITIZERS="$kind" -DORVANTEL_BENCH=OFF > /dev/null
    cmake --build "$dir" --target OrvantelTests plugin_validator wavtool Orvantel_VST3
    (cd "$dir" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --output-on-failure -R "$tests")
done
