#!/bin/sh
# Copies the built plug-ins to the per-user folders hosts search:
# ~/.lv2 and ~/.vst3. No root needed.
set -eu
cd "$(dirname "$0")/.."
artefacts=build/Orvantel_artefacts/Release
mkdir -p "$HOME/.lv2" "$HOME/.vst3"
rm -rf "$HOME/.lv2/Orvantel.lv2" "$HOME/.vst3/Orvantel.vst3"
cp -R "$artefacts/LV2/Orvantel.lv2" "$HOME/.lv2/"
cp -R "$artefacts/VST3/Orvantel.vst3" "$HOME/.vst3/"
echo "Installed to $HOME/.lv2/Orvantel.lv2 and $HOME/.vst3/Orvantel.vst3"
