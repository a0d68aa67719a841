#!/bin/sh
# The per-user plug-in install: hosts find the plug-ins in ~/.lv2 and ~/.vst3.
#   user_install.sh <source dir> <plugin_validator> <LV2 URI>
set -eu
source=$1 validator=$2 uri=$3
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME=$home "$source/scripts/install-plugins-for-user.sh"
HOME=$home env -u LV2_PATH lv2ls | grep -qx "$uri"
HOME=$home xvfb-run -a "$validator" scan VST3 | grep -q "$home/.vst3/Orvantel.vst3"
HOME=$home env -u LV2_PATH lv2info "$uri" | grep -qx "[[:space:]]*Alpha"
test -s "$home/.vst3/presets/Teskel Studios/Orvantel/Alpha.vstpreset"
echo "per-user install found by lv2ls and by a VST3 scan, with its presets"
