#!/bin/sh
# One plug-in format in a real host: render a noise file through the built
# plug-in with some settings, and through the in-process processor with the
# same settings, and require the two outputs to match sample for sample.
#   plugin_format.sh <wavtool> <plugin_validator> <work dir> <VST3|LV2> <file or URI> <search folder>
set -eu
wavtool=$1 host=$2 work=$3 format=$4 plugin=$5 folder=$6
settings="input=-3.5 carrier=432.1 beat=6.3 tone=-18.2 mix=75.5 output=2.1"

mkdir -p "$work"
"$wavtool" noise "$work/in.wav" 2 48000
# shellcheck disable=SC2086
"$wavtool" render "$work/in.wav" "$work/expected.wav" $settings
# A sanitizer build may run its plug-in in a regular build's host with the
# sanitizer's runtime preloaded (HOST_PRELOAD); nothing else gets it.
# shellcheck disable=SC2086
LD_PRELOAD="${HOST_PRELOAD:-}" "$host" render "$format" "$plugin" "$folder" "$work/in.wav" "$work/actual.wav" $settings
"$wavtool" compare "$work/expected.wav" "$work/actual.wav"
