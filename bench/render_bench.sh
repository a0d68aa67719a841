#!/bin/sh
# How fast orvantel-render renders a long sequence, against the two sines per
# frame alone, on one core, in the same run (medians of three interleaved
# rounds), and the peak memory of each render:
#   bench/render_bench.sh [minutes, default 60] [build folder, default build]
# on core 1, or the one ORVANTEL_BENCH_CORE names.
# For 32-bit float WAV the figure is the render's speed over the sines' speed.
# FLAC and MP3 spend most of their time in their encoders, so for them it is
# the time outside the encoder against the sines' time.
set -eu
minutes=${1:-60}
build=${2:-build}
render=$build/render/orvantel-render
sines=$build/bench/sines_only
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
frames=$((minutes * 60 * 48000))
core="taskset -c ${ORVANTEL_BENCH_CORE:-1}"
command -v taskset > /dev/null || core=""

# A sequence that glides through the whole length, as the shipped ones do.
cat > "$work/bench.toml" <<TOML
duration = "$minutes:00"
[start]
preset = "Alpha"
tone = -60
[[point]]
at = $((minutes * 6))
tone = -24
[[point]]
at = $((minutes * 36))
beat = 3.0
carrier = 160
[[point]]
at = $((minutes * 54))
tone = -30
TOML

median() { sort -g | sed -n 2p; }

for round in 1 2 3; do
    $core "$sines" "$frames" | awk '{ print $2 }' >> "$work/sines"
    for format in wav flac mp3 pink; do
        # "pink": the WAV render again with a pink noise bed under the tones.
        options=""
        [ "$format" = wav ] && options="--bits 32"
        [ "$format" = pink ] && options="--bits 32 --noise pink"
        extension=$format
        [ "$format" = pink ] && extension=wav
        # shellcheck disable=SC2086
        /usr/bin/time -v $core "$render" "$work/bench.toml" -o "$work/out.$extension" $options --quiet --stats \
            > "$work/stats" 2> "$work/time" || { cat "$work/time" >&2; exit 1; }
        awk '/^stats:/ { print $5, $7 }' "$work/stats" >> "$work/$format"
        awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time" >> "$work/$format.rss"
        rm -f "$work/out.$extension"
    done
done

sinesSeconds=$(median < "$work/sines")
audioSeconds=$((minutes * 60))
echo "$minutes minutes at 48 kHz on one core (medians of 3):"
awk -v s="$sinesSeconds" -v a="$audioSeconds" 'BEGIN { printf "  two sines alone:        %7.0fx real time\n", a / s }'
for format in wav flac mp3 pink; do
    seconds=$(awk '{ print $1 }' "$work/$format" | median)
    encoder=$(awk '{ print $2 }' "$work/$format" | median)
    rss=$(median < "$work/$format.rss")
    if [ "$format" = pink ]; then
        wavSeconds=$(awk '{ print $1 }' "$work/wav" | median)
        awk -v t="$seconds" -v w="$wavSeconds" -v a="$audioSeconds" -v m="$rss" 'BEGIN {
            printf "  WAV over pink noise:    %7.0fx real time, %.2fx the time without it (target <= 1.25), peak memory %.1f MB\n", a / t, t / w, m / 1024 }'
    elif [ "$format" = wav ]; then
        awk -v t="$seconds" -v s="$sinesSeconds" -v a="$audioSeconds" -v m="$rss" 'BEGIN {
            printf "  32-bit float WAV:       %7.0fx real time, %.2f of the sines-only speed (target >= 0.80), peak memory %.1f MB\n", a / t, s / t, m / 1024 }'
    else
        awk -v t="$seconds" -v e="$encoder" -v s="$sinesSeconds" -v a="$audioSeconds" -v m="$rss" -v f="$format" 'BEGIN {
            printf "  %-4s                    %7.0fx real time, %.0f%% in the encoder; outside it %.2fx the sines-only time (target <= 1.25), peak memory %.1f MB\n",
                   toupper(f) ":", a / t, 100 * e / t, (t - e) / s, m / 1024 }'
    fi
done
