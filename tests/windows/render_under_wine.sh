#!/bin/sh
# The processor in the Windows build gives the same output as in this one:
# noise rendered by wavtool.exe under Wine, and by the native wavtool,
# with the same settings, compared sample for sample.
#   render_under_wine.sh <wavtool> <wavtool.exe> <work dir>
set -eu
wavtool=$1 wavtoolExe=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
export WINEPREFIX="$work/wine" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver --kill 2>/dev/null || true' EXIT
unset DISPLAY  # a console program: no window, no X server needed

"$wavtool" noise "$work/in.wav" 2 48000
# Wine sees this file system as drive Z:.
windowsPath() { printf 'Z:%s' "$1" | tr / '\\'; }

for settings in "" \
                "input=-3.5 carrier=432.1 beat=6.3 tone=-18.2 mix=75.5 output=2.1" \
                "input=12 carrier=40 beat=0.5 tone=0 mix=100 output=12"; do
    # shellcheck disable=SC2086
    "$wavtool" render "$work/in.wav" "$work/linux.wav" $settings
    # shellcheck disable=SC2086
    wine "$wavtoolExe" render "$(windowsPath "$work/in.wav")" "$(windowsPath "$work/windows.wav")" $settings
    echo "settings: ${settings:-defaults}"
    "$wavtool" compare "$work/linux.wav" "$work/windows.wav"
done
