#!/bin/sh
# The unit tests and the VST3 host tests again, in the AddressSanitizer +
# UndefinedBehaviorSanitizer build (build-fuzz/, shared with the fuzz targets:
# scripts/asan-build.sh) and in a ThreadSanitizer build (build-thread/). The
# host tests include parameter changes from another thread while audio runs.
#   scripts/test-sanitizers.sh [--build-only | --test-only] [address,undefined] [thread]
set -eu
cd "$(dirname "$0")/.."
build=true
test=true
case ${1:-} in
    --build-only) test=false; shift ;;
    --test-only) build=false; shift ;;
esac
kinds=${*:-address,undefined thread}
# (A test program that was not built shows as a test named ..._NOT_BUILT, which fails.)
tests='^(Processor|ToneMixer|ToneMixerExactness|State|SettingsFile|Concurrency)\.|^EndToEnd\.VST3InFrameworkHost$|^Validation\.VST3|_NOT_BUILT$'

for kind in $kinds; do
    case $kind in
        address,undefined)
            dir=build-fuzz
            # Its plug-in runs in the regular build's host, with clang's
            # runtime preloaded: that saves a second copy of the framework.
            if $build; then
                cmake --build build --target plugin_validator > /dev/null  # present and current
                scripts/asan-build.sh OrvantelTests ToneMixerExactnessDefault ToneMixerExactnessNative wavtool Orvantel_VST3
            fi ;;
        thread)
            dir=build-thread
            # ThreadSanitizer needs every thread's synchronisation
            # instrumented, so it builds its own host. Unoptimised, with line
            # tables: it compiles the framework in half the time -O1 takes,
            # and every access stays in the code for the sanitizer to see.
            # (The tests count iterations, not seconds.)
            if $build; then
                cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
                    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O0 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O0 -g1 -DNDEBUG" \
                    -DORVANTEL_SANITIZERS=thread -DORVANTEL_BENCH=OFF -DORVANTEL_HOST_PROGRAM= -DORVANTEL_HOST_PRELOAD= > /dev/null
                cmake --build "$dir" --target OrvantelTests ToneMixerExactnessDefault ToneMixerExactnessNative wavtool Orvantel_VST3 plugin_validator
            fi ;;
        *) echo "unknown sanitizer build: $kind" >&2; exit 2 ;;
    esac
    if $test; then
        echo "== $kind tests in $dir"
        (cd "$dir" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --output-on-failure -j2 -R "$tests")
    fi
done
