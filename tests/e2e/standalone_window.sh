#!/bin/bash
# Starts the standalone program on its own X server and reads its window back
# the way a person would: the six parameter names and their default texts.
#   standalone_window.sh <program> <work dir>
set -euo pipefail
program=$1 work=$2
rm -rf "$work" && mkdir -p "$work/home"

exec 3> >(cat > "$work/display")
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")" HOME="$work/home"

"$program" > "$work/program.log" 2>&1 &
app=$!
cleanup() { kill "$app" "$xvfb" 2> /dev/null || true; wait "$app" "$xvfb" 2> /dev/null || true; }
trap cleanup EXIT

window=""
for _ in $(seq 100); do
    window=$(xdotool search --name '^Orvantel$' 2> /dev/null | head -1 || true)
    [ -n "$window" ] && break
    sleep 0.2
done
[ -n "$window" ] || { echo "no window titled Orvantel"; exit 1; }
sleep 1 # let the first paint land
import -window "$window" "$work/window.png"

failures=0
text=$(convert "$work/window.png" -colorspace Gray -negate -resize 300% png:- | tesseract - - --psm 6 2> /dev/null)
for name in "Input" "Carrier" "Binaural Difference" "Tone Level" "Wet Mix" "Output"; do
    grep -q "$name" <<< "$text" || { echo "missing parameter name: $name"; failures=$((failures + 1)); }
done

# The value boxes sit in one column, 40 pixels apart.
expected=("0.0" "220.0" "8.0" "-24.0" "100.0" "0.0")
for k in "${!expected[@]}"; do
    value=$(convert "$work/window.png" -crop "72x16+306+$((70 + 40 * k))" -colorspace Gray -negate -resize 400% \
                -threshold 60% -bordercolor white -border 20 png:- \
            | tesseract - - --psm 7 -c tessedit_char_whitelist=0123456789.- 2> /dev/null | tr -d '[:space:]')
    [ "$value" = "${expected[$k]}" ] || { echo "row $k shows '$value', want '${expected[$k]}'"; failures=$((failures + 1)); }
done

echo "standalone window: $failures problems (screenshot: $work/window.png)"
[ "$failures" -eq 0 ]
