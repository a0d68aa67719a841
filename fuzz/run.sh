#!/bin/sh
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) in build-fuzz/ (scripts/asan-build.sh), and
# runs each for a while.
#   fuzz/run.sh [seconds per target, default 60] [target ...]
# The corpus grows in build-fuzz/corpus/<target>/, seeded from fuzz/seeds/.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=${*:-StateBlob FilterState SettingsFile Sequence SbgFile AudioInput AudioResampling}

# shellcheck disable=SC2046
scripts/asan-build.sh $(for t in $targets; do printf 'fuzz_%s ' "$t"; done)

# The targets run side by side, as many at once as there are cores
# (ORVANTEL_FUZZ_JOBS), each for the whole time given. ORVANTEL_FUZZ_MAX_LEN
# caps the inputs' size (libFuzzer's -max_len), for long runs whose corpus
# would otherwise grow to the largest seed's size and slow every run.
jobs=${ORVANTEL_FUZZ_JOBS:-$(nproc)}
maxLen=${ORVANTEL_FUZZ_MAX_LEN:+-max_len=$ORVANTEL_FUZZ_MAX_LEN}
# The targets' own standard error is closed (libFuzzer and the sanitizers
# keep theirs): the decoders' notes on damaged input, mpg123's above all,
# grew a long run's log by gigabytes an hour.
quiet=-close_fd_mask=2
status=0
batch=""

# fuzz NAME [VARIABLE=VALUE...] PROGRAM ARGUMENTS...: starts one run in the
# background (through env), its output in build-fuzz/NAME.log; a full batch
# is waited for.
fuzz()
{
    name=$1; shift
    log=build-fuzz/$name.log
    rm -f "$log.failed"
    (env "$@" > "$log" 2>&1 || touch "$log.failed") &
    batch="$batch $name"
    # shellcheck disable=SC2086
    set -- $batch
    [ $# -ge "$jobs" ] && finish
    return 0
}

# Waits for the runs started, then prints each one's summary.
finish()
{
    wait
    for name in $batch; do
        log=build-fuzz/$name.log
        echo "== $name: $(sed -n 's/^#[0-9]*[[:space:]]*DONE .*exec\/s: \([0-9]*\).*/\1 executions a second/p' "$log" | tail -n 1)"
        grep -E "^stat::number_of_executed_units|^Done|ERROR|crash-|leak-|timeout-|oom-" "$log" || true
        [ -f "$log.failed" ] && status=1
    done
    batch=""
}

for target in $targets; do
    corpus=build-fuzz/corpus/$target
    mkdir -p "$corpus"
    # The shipped sequences seed the sequence reader too.
    seeds=fuzz/seeds/$target
    [ "$target" = Sequence ] && seeds="$seeds packaging/sequences"
    # Resampling starts from the same audio files as decoding.
    [ "$target" = AudioResampling ] && seeds=fuzz/seeds/AudioInput
    # shellcheck disable=SC2086
    fuzz "$target" "LSAN_OPTIONS=suppressions=$PWD/fuzz/lsan-libraries.supp" build-fuzz/fuzz/fuzz_$target \
        -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -artifact_prefix=build-fuzz/ $maxLen $quiet \
        -print_final_stats=1 "$corpus" $seeds
done

# The state targets once more in a UTF-8 locale (a tenth of the time), where
# parsers that follow the locale read names and blanks differently.
utf8Seconds=$((seconds / 10 > 0 ? seconds / 10 : 1))
for target in $targets; do
    case $target in StateBlob|FilterState) ;; *) continue ;; esac
    # shellcheck disable=SC2086
    fuzz "$target-utf8" LC_ALL=C.UTF-8 build-fuzz/fuzz/fuzz_"$target" -max_total_time="$utf8Seconds" -timeout=5 -rss_limit_mb=2048 $maxLen $quiet \
        -artifact_prefix=build-fuzz/utf8- -print_final_stats=1 "build-fuzz/corpus/$target" "fuzz/seeds/$target"
done
finish
exit $status
