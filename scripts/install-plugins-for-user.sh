#!/bin/sh
# Copies the built plug-ins and their presets to the per-user folders hosts
# search: ~/.lv2, ~/.vst3 and ~/.vst3/presets. No root needed.
set -eu
cd "$(dirname "$0")/.."
artefacts=build/Orvantel_artefacts/Release
vst3Presets="$HOME/.vst3/presets/Teskel Studios/Orvantel"
mkdir -p "$HOME/.lv2" "$HOME/.vst3" "$vst3Presets"
rm -rf "$HOME/.lv2/Orvantel.lv2" "$HOME/.lv2/Orvantel-presets.lv2" "$HOME/.vst3/Orvantel.vst3"
cp -R "$artefacts/LV2/Orvantel.lv2" "$artefacts/LV2/Orvantel-presets.lv2" "$HOME/.lv2/"
cp -R "$artefacts/VST3/Orvantel.vst3" "$HOME/.vst3/"
cp build/vst3-presets/*.vstpreset "$vst3Presets/"
echo "Installed to $HOME/.lv2 (plug-in and presets), $HOME/.vst3/Orvantel.vst3 and $vst3Presets"
