#!/bin/sh
# Fresh machine to tested build: packages, the build and the Windows cross
# build, then every test (unit, exactness, plug-ins in hosts and under
# real-time interception, the standalone program under its own X and JACK
# servers, the soak, the package install, the Windows build under Wine), a
# short fuzzing run of each target, and the unit and host tests in the
# AddressSanitizer and ThreadSanitizer builds. Each stage prints its wall time
# as it ends, and a table of them all comes at the end.
set -eu
cd "$(dirname "$0")/.."
status=0
table=$(mktemp)
begun=$(date +%s)

# stage NAME COMMAND...: runs one stage and notes its result and wall time.
stage()
{
    name=$1; shift
    start=$(date +%s)
    if "$@"; then result=passed; else result=FAILED; status=1; fi
    took=$(($(date +%s) - start))
    line=$(printf '%-46s %-7s %3dm %02ds' "$name" "$result" $((took / 60)) $((took % 60)))
    echo "== stage: $line"
    echo "$line" >> "$table"
}

summary()
{
    took=$(($(date +%s) - begun))
    echo "== stages (wall time)"
    cat "$table"
    printf '%-46s %-7s %3dm %02ds\n' "all" "$([ $status -eq 0 ] && echo passed || echo FAILED)" $((took / 60)) $((took % 60))
    rm -f "$table"
}

# ctest's ten slowest tests, from its own log.
slowest()
{
    echo "== the ten slowest tests"
    sed -n 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([^ ]*\) .* \([0-9.]*\) sec$/\2 \1/p' build/ctest.log |
        sort -rn | head -n 10 | awk '{ printf "%8.1f s  %s\n", $1, $2 }'
}

run_ctest()
{
    { (cd build && ctest --output-on-failure --timeout 300 -j2) 2>&1; echo $? > build/ctest.status; } | tee build/ctest.log
    slowest
    return "$(cat build/ctest.status)"
}

# What runs in the background runs in a process group of its own (setsid):
# Ctrl-C or SIGTERM ends it too, not only this script.
libraries=""
asanBuild=""
trap 'for job in $libraries $asanBuild; do kill -TERM "-$job" 2> /dev/null; done; exit 130' INT TERM

# Set-up and builds: a later stage needs what they make, so a failure ends the run.
required()
{
    stage "$@"
    [ $status -eq 0 ] || { summary; exit 1; }
}
# The Windows packages and libraries come beside the native build: much of
# their time is one core's (downloads, unpacking, configure scripts).
native_build_beside_windows_libraries()
{
    setsid -w sh -c 'scripts/install-packages.sh windows && scripts/windows-deps.sh build-windows/deps' &
    libraries=$!
    scripts/build.sh
    built=$?
    wait $libraries || return 1
    return $built
}
required "set-up (native packages)" scripts/install-packages.sh native
required "native build; Windows packages, libraries beside" native_build_beside_windows_libraries
required "Windows build and packages" sh -c 'scripts/build-windows.sh && scripts/package-windows.sh'

# ctest keeps less than one core busy: its tests wait on servers, windows and
# the audio they record. The AddressSanitizer build runs beside it at idle
# priority (SCHED_IDLE), where it takes only what the tests leave.
ctest_beside_asan_build()
{
    setsid -w chrt --idle 0 scripts/asan-build.sh fuzz_StateBlob fuzz_FilterState fuzz_SettingsFile fuzz_Sequence fuzz_SbgFile fuzz_AudioInput fuzz_AudioResampling \
        OrvantelTests ToneMixerExactnessDefault ToneMixerExactnessNative wavtool Orvantel_VST3 > build/asan-build.log 2>&1 &
    asanBuild=$!
    run_ctest
    tested=$?
    if ! wait $asanBuild; then
        tail -n 40 build/asan-build.log
        echo "the AddressSanitizer build failed; its whole output is in build/asan-build.log"
        return 1
    fi
    return $tested
}
# Every check runs even when an earlier one fails; the status says whether all passed.
stage "ctest; ASan+UBSan build beside it" ctest_beside_asan_build
stage "fuzz runs" fuzz/run.sh "${ORVANTEL_FUZZ_SECONDS:-30}"
stage "ASan+UBSan tests" scripts/test-sanitizers.sh --test-only address,undefined
stage "TSan build" scripts/test-sanitizers.sh --build-only thread
stage "TSan tests" scripts/test-sanitizers.sh --test-only thread
summary
exit $status
