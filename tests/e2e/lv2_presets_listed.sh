#!/bin/sh
# Debian's LV2 tools see the plug-in under its URI, and lv2info lists every
# preset by its label.
#   lv2_presets_listed.sh <LV2 folder> <plugin URI> <state presets folder>
set -eu
folder=$1 uri=$2 presets=$3
export LV2_PATH="$folder"
lv2ls | grep -qx "$uri"
info=$(lv2info "$uri")
echo "$info" | grep -q 'Name: *Orvantel'
count=0
for state in "$presets"/*.state; do
    name=$(basename "$state" .state)
    echo "$info" | grep -qx "[[:space:]]*$name" || { echo "lv2info does not list the preset $name"; echo "$info"; exit 1; }
    count=$((count + 1))
done
[ "$count" -ge 5 ] || { echo "only $count presets"; exit 1; }
echo "lv2info lists the plug-in and its $count presets"
