#!/bin/sh
# How fast orvantel-render renders layers and cues, on one core: eight looping
# layers (four of them resampled from 44.1 kHz) under a hundred cues (bells,
# clips and spoken lines, the clips and lines ducking the layers) at 48 kHz,
# with its peak memory; and how long a sequence of fifty spoken lines takes
# to load (each line spoken by a process of its own, several at a time).
#   bench/soundtrack_bench.sh [minutes, default 10] [build folder, default build]
# on core 1 (or ORVANTEL_BENCH_CORE) for the render; the loading on every core.
set -eu
minutes=${1:-10}
build=${2:-build}
render=$build/render/orvantel-render
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
core="taskset -c ${ORVANTEL_BENCH_CORE:-1}"
command -v taskset > /dev/null || core=""

# The beds and the clip, made by the render tool itself.
for k in 1 2 3 4; do
    "$render" --noise pink --set mix=0 --set noise=-20 --seed "$k" --duration 0:30 --rate 44100 -o "$work/bed$k-44.flac" --quiet
    "$render" --noise brown --set mix=0 --set noise=-20 --seed "$k" --duration 0:20 --rate 48000 -o "$work/bed$k-48.flac" --quiet
done
"$render" --preset Alpha --duration 0:02 --rate 22050 -o "$work/clip.wav" --quiet

seconds=$((minutes * 60))
{
    echo "duration = \"$minutes:00\""
    echo "[start]"
    echo "mix = 0"
    for k in 1 2 3 4; do
        for r in 44 48; do
            printf '[[layer]]\nfile = "bed%s-%s.flac"\nloop = true\npan = %s\n[layer.start]\nlevel = -12\n[[layer.point]]\nat = %s\nlevel = -24\n' \
                "$k" "$r" "0.$k" $((seconds / 2))
        done
    done
    i=0
    while [ $i -lt 100 ]; do
        at=$((i * seconds / 100))
        case $((i % 3)) in
            0) printf '[[cue]]\nat = %s\nkind = "bell"\nfrequency = %s\n' "$at" $((300 + 7 * i)) ;;
            1) printf '[[cue]]\nat = %s\nkind = "clip"\nfile = "clip.wav"\nducking = 6\n' "$at" ;;
            2) printf '[[cue]]\nat = %s\nkind = "speech"\ntext = "Line %s: breathe out, slowly."\nducking = 6\n' "$at" "$i" ;;
        esac
        i=$((i + 1))
    done
} > "$work/soundtrack.toml"

{
    echo 'duration = "10:00"'
    i=0
    while [ $i -lt 50 ]; do
        printf '[[cue]]\nat = %s\nkind = "speech"\ntext = "This is line %s: let the body grow heavy, and breathe out."\n' $((i * 11)) "$i"
        i=$((i + 1))
    done
} > "$work/spoken.toml"

/usr/bin/time -v $core "$render" "$work/soundtrack.toml" -o "$work/out.wav" --bits 32 --quiet 2> "$work/time" || { cat "$work/time" >&2; exit 1; }
elapsed=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s }' "$work/time")
rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time")
awk -v t="$elapsed" -v a="$seconds" -v m="$rss" -v n="$minutes" 'BEGIN {
    printf "8 looping layers and 100 cues, %d minutes at 48 kHz on one core: %.0fx real time (target >= 100), peak memory %.1f MB\n", n, a / t, m / 1024 }'

/usr/bin/time -f "%e" "$render" "$work/spoken.toml" -o "$work/spoken.wav" --duration 0:01 --quiet 2> "$work/load"
awk '{ printf "50 spoken lines loaded (and a second rendered) in %.2f s (target < 3)\n", $1 }' "$work/load"
