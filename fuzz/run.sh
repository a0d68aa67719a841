#!/bin/sh
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) in build-fuzz/, and runs each for a while.
#   fuzz/run.sh [seconds per target, default 60] [target ...]
# The corpus grows in build-fuzz/corpus/<target>/, seeded from fuzz/seeds/.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=${*:-StateBlob FilterState SettingsFile Sequence AudioInput}

# -O1 with line tables, as libFuzzer is usually built: quick to compile, and
# its reports name the lines. (The framework adds -O3 to Release builds.)
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
    -DORVANTEL_FUZZ=ON -DORVANTEL_TESTS=OFF -DORVANTEL_BENCH=OFF > /dev/null
# shellcheck disable=SC2086
cmake --build build-fuzz --target $(for t in $targets; do printf 'fuzz_%s ' "$t"; done)

status=0
for target in $targets; do
    corpus=build-fuzz/corpus/$target
    mkdir -p "$corpus"
    echo "== $target: $seconds s"
    # The shipped sequences seed the sequence reader too.
    seeds=fuzz/seeds/$target
    [ "$target" = Sequence ] && seeds="$seeds packaging/sequences"
    # shellcheck disable=SC2086
    if ! LSAN_OPTIONS=suppressions=$PWD/fuzz/lsan-libraries.supp build-fuzz/fuzz/fuzz_$target -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -artifact_prefix=build-fuzz/ \
            -print_final_stats=1 "$corpus" $seeds > "build-fuzz/$target.log" 2>&1; then
        status=1
    fi
    grep -E "^stat::number_of_executed_units|^Done|ERROR|crash-|leak-|timeout-|oom-" "build-fuzz/$target.log" || true
done

# The state targets once more in a UTF-8 locale (a tenth of the time), where
# parsers that follow the locale read names and blanks differently.
for target in $targets; do
    case $target in StateBlob|FilterState) ;; *) continue ;; esac
    utf8Seconds=$((seconds / 10 > 0 ? seconds / 10 : 1))
    echo "== $target in C.UTF-8: $utf8Seconds s"
    if ! LC_ALL=C.UTF-8 build-fuzz/fuzz/fuzz_$target -max_total_time="$utf8Seconds" -timeout=5 -rss_limit_mb=2048 \
            -artifact_prefix=build-fuzz/utf8- -print_final_stats=1 "build-fuzz/corpus/$target" "fuzz/seeds/$target" \
            > "build-fuzz/$target-utf8.log" 2>&1; then
        status=1
    fi
    grep -E "^stat::number_of_executed_units|^Done|ERROR|crash-|leak-|timeout-|oom-" "build-fuzz/$target-utf8.log" || true
done
exit $status
