#!/bin/sh
# Packages the Windows cross build for users, in build-windows/packages/: the
# installer Orvantel-<version>-win64-setup.exe (Debian's NSIS) and the
# portable Orvantel-<version>-win64-portable.zip, both from one staged folder:
# the program, the VST3, the render tool with its sequences, the presets, and
# orvantel-speak with espeak-ng's data (Debian's espeak-ng-data).
# The presets come from the native build, so run scripts/build.sh and
# scripts/build-windows.sh first.
#   scripts/package-windows.sh [windows build] [native build]
set -eu
cd "$(dirname "$0")/.."
root=$PWD
windows=$(cd "${1:-build-windows}" && pwd)
native=$(cd "${2:-build}" && pwd)
version=$(sed -n 's/^project(Orvantel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
artefacts=$windows/Orvantel_artefacts/Release

command -v makensis > /dev/null && command -v zip > /dev/null || { echo "needs nsis and zip: run scripts/install-packages.sh" >&2; exit 1; }

for needed in "$artefacts/Standalone/Orvantel.exe" "$artefacts/VST3/Orvantel.vst3" "$windows/render/orvantel-render.exe" "$windows/play/orvantel-play.exe" \
              "$windows/sequences/orvantel-sequences.exe" "$windows/speech/orvantel-speak.exe" "$native/presets/Alpha.state" "$native/vst3-presets/Alpha.vstpreset"; do
    [ -e "$needed" ] || { echo "missing $needed: run scripts/build.sh and scripts/build-windows.sh" >&2; exit 1; }
done

packages=$windows/packages
name=Orvantel-$version-win64
stage=$packages/stage/$name-portable
rm -rf "$packages/stage" "$packages/$name-setup.exe" "$packages/$name-portable.zip"
mkdir -p "$stage/presets" "$stage/VST3 presets" "$stage/sequences"
cp "$artefacts/Standalone/Orvantel.exe" "$windows/render/orvantel-render.exe" "$windows/play/orvantel-play.exe" \
    "$windows/sequences/orvantel-sequences.exe" "$windows/speech/orvantel-speak.exe" "$stage/"
cp -R "$artefacts/VST3/Orvantel.vst3" "$stage/"
speechData=$(dpkg -L espeak-ng-data 2>/dev/null | grep '^/usr/lib/.*/espeak-ng-data$' | head -n 1)
[ -n "$speechData" ] && [ -f "$speechData/phondata" ] || { echo "needs espeak-ng-data: run scripts/install-packages.sh" >&2; exit 1; }
cp -R "$speechData" "$stage/espeak-ng-data"
sed 's/$/\r/' /usr/share/doc/espeak-ng-data/copyright > "$stage/espeak-ng-data/copyright.txt"
cp "$native"/presets/*.state "$stage/presets/"
cp "$native"/vst3-presets/*.vstpreset "$stage/VST3 presets/"
# Shipped without the symbol tables, as the Debian package is: half the size.
x86_64-w64-mingw32-strip --strip-unneeded "$stage/Orvantel.exe" "$stage/orvantel-render.exe" "$stage/orvantel-play.exe" "$stage/orvantel-sequences.exe" "$stage/orvantel-speak.exe" \
    "$stage/Orvantel.vst3/Contents/x86_64-win/Orvantel.vst3"
# Windows line ends, for the editors that still want them; the sequences are
# there to be copied and edited too.
sed 's/$/\r/' LICENSE > "$stage/LICENSE.txt"
sed 's/$/\r/' packaging/windows/readme.txt > "$stage/readme.txt"
for file in packaging/sequences/*.toml; do
    sed 's/$/\r/' "$file" > "$stage/sequences/$(basename "$file")"
done

# The uninstaller removes the presets and sequences by name, never a user's own
# files beside them. (printf: sh's echo would read "\n" in "\nap.toml".)
presets=$packages/stage/presets.nsh
# shellcheck disable=SC2016 # ${...} is for NSIS
{
    echo '!macro DeletePresets STATE_DIR VST3_PRESETS_DIR'
    for file in "$stage"/presets/*.state; do
        printf '    Delete "${STATE_DIR}\\%s"\n' "$(basename "$file")"
    done
    for file in "$stage"/VST3\ presets/*.vstpreset; do
        printf '    Delete "${VST3_PRESETS_DIR}\\%s"\n' "$(basename "$file")"
    done
    echo '!macroend'
} > "$presets"
sequences=$packages/stage/sequences.nsh
# shellcheck disable=SC2016 # ${...} is for NSIS
{
    echo '!macro DeleteSequences SEQUENCES_DIR'
    for file in "$stage"/sequences/*.toml; do
        printf '    Delete "${SEQUENCES_DIR}\\%s"\n' "$(basename "$file")"
    done
    echo '!macroend'
} > "$sequences"

makensis -V2 -WX -DVERSION="$version" -DSTAGE="$stage" -DPRESETS="$presets" -DSEQUENCES="$sequences" \
    -DOUTFILE="$packages/$name-setup.exe" "$root/packaging/windows/Orvantel.nsi"

# One top folder, so the zip unpacks into a folder of its own wherever it goes.
(cd "$packages/stage" && zip -q -r -X "$packages/$name-portable.zip" "$name-portable")
echo "packaged: $packages/$name-setup.exe $packages/$name-portable.zip"
