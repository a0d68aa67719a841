#!/bin/sh
# The unit tests and the VST3 host tests again, in an AddressSanitizer +
# UndefinedBehaviorSanitizer build and in a ThreadSanitizer build. The host
# tests include parameter changes from another thread while audio runs.
#   scripts/test-sanitizers.sh [address,undefined] [thread]
set -eu
cd "$(dirname "$0")/.."
kinds=${*:-address,undefined thread}
regularHost=$PWD/build/tests/plugin_validator_artefacts/Release/plugin_validator
asanRuntime=$(gcc -print-file-name=libasan.so)
tests='^(Processor|ToneMixer|State|SettingsFile|Concurrency)\.|^EndToEnd\.VST3InFrameworkHost$|^Validation\.VST3'

for kind in $kinds; do
    dir=build-$(echo "$kind" | tr , -)
    echo "== $kind build in $dir"
    # AddressSanitizer runs its plug-ins in the regular build's host with its
    # runtime preloaded, saving a second copy of the framework. ThreadSanitizer
    # needs every thread's synchronisation instrumented, so it builds its own.
    targets="OrvantelTests wavtool Orvantel_VST3"
    case $kind in
        address*)
            cmake --build build --target plugin_validator > /dev/null  # present and current
            set -- "-DORVANTEL_HOST_PROGRAM=$regularHost" "-DORVANTEL_HOST_PRELOAD=$asanRuntime" ;;
        *)
            set -- "-DORVANTEL_HOST_PROGRAM=" "-DORVANTEL_HOST_PRELOAD="
            targets="$targets plugin_validator" ;;
    esac
    # -O1 with line tables: readable reports, quicker to build. (The framework
    # adds -O3 to Release builds, so this is a RelWithDebInfo build.)
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DORVANTEL_SANITIZERS="$kind" -DORVANTEL_BENCH=OFF "$@" > /dev/null
    # shellcheck disable=SC2086
    cmake --build "$dir" --target $targets
    (cd "$dir" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --output-on-failure -R "$tests")
done
