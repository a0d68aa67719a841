#!/bin/sh
# Builds the .deb, checks it with Debian's lintian (any error or warning
# fails), installs it with apt on this machine, checks that the program starts
# from its menu entry's command, that the player plays a shipped sequence,
# and that hosts find the plug-ins and the presets in their system folders,
# then removes it again.
#   package_install.sh <build dir> <plugin_validator> <make_presets> <LV2 URI>
set -eu
build=$1 validator=$2 presets=$3 uri=$4
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo -n true 2> /dev/null || { echo "needs root or password-less sudo to install a package"; exit 77; }
    sudo="sudo -n"
fi

cd "$build"
rm -f orvantel_*.deb
cpack > cpack.log 2>&1 || { cat cpack.log; exit 1; }
deb=$(ls "$PWD"/orvantel_*.deb)
dpkg-deb -f "$deb" Section | grep -qx sound

# Tags of level error or warning fail; lintian's own exit status says so.
lintian --fail-on error,warning --suppress-tags-from-file /dev/null "$deb" > lintian.log 2>&1 || { cat lintian.log; exit 1; }

home=$(mktemp -d)
trap 'rm -rf "$home"; $sudo apt-get remove -y -qq orvantel > /dev/null 2>&1 || true' EXIT
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$deb" > apt.log 2>&1 || { cat apt.log; exit 1; }

# The menu entry's command starts the program; SIGTERM quits it cleanly.
command=$(sed -n 's/^Exec=//p' /usr/share/applications/orvantel.desktop)
grep -qx 'Categories=AudioVideo;Audio;' /usr/share/applications/orvantel.desktop
HOME=$home xvfb-run -a -s "-screen 0 1280x800x24" timeout --preserve-status -s TERM 5 $command
test -f "$home/.Orvantel/Orvantel.settings"

# The sequences window's menu entry starts it on a shipped sequence by name;
# SIGTERM quits it cleanly, and its settings are written.
grep -qx 'Categories=AudioVideo;Audio;' /usr/share/applications/orvantel-sequences.desktop
command=$(sed -n 's/^Exec=//; s/ %f$//p' /usr/share/applications/orvantel-sequences.desktop)
(cd / && HOME=$home xvfb-run -a -s "-screen 0 1280x800x24" timeout --preserve-status -s TERM 5 $command sleep)
grep -q 'sleep.toml' "$home/.config/orvantel/sequences.settings" || { echo "orvantel-sequences sleep: not opened by name"; exit 1; }
test -s /usr/share/man/man1/orvantel-sequences.1.gz && test -s /usr/share/icons/hicolor/scalable/apps/orvantel-sequences.svg

# Hosts find the plug-ins where they look by default; the presets load.
HOME=$home lv2ls | grep -qx "$uri"
HOME=$home xvfb-run -a "$validator" scan VST3
"$presets" check /usr/share/orvantel/presets
for name in Delta Theta Alpha Beta Gamma; do
    test -s "/usr/share/vst3/presets/Teskel Studios/Orvantel/$name.vstpreset"
    HOME=$home env -u LV2_PATH lv2info "$uri" | grep -qx "[[:space:]]*$name"
done

# Shipped sequences by name, from another folder, and the list of them.
orvantel-render --list | grep -q "^  sleep  *45:00  Sleep$" || { echo "orvantel-render --list has no sleep, 45:00"; exit 1; }
(cd / && orvantel-render sleep -o "$home/sleep-by-name.flac" --duration 0:02 --quiet) || { echo "orvantel-render sleep: not found by name"; exit 1; }
test -s /usr/share/doc/orvantel/sbg-files.md

# A spoken cue, through the installed orvantel-speak and espeak-ng's data.
printf 'duration = "0:03"\n[start]\nmix = 0\n[[cue]]\nat = "0:01"\nkind = "speech"\ntext = "breathe out"\nlevel = -6\n' > "$home/spoken.toml"
orvantel-render "$home/spoken.toml" -o "$home/spoken.wav" --bits 16 | grep -q "peak -6.0" || { echo "orvantel-render: a spoken cue not spoken at its level"; exit 1; }

# The player plays a shipped sequence on a JACK server until stopped, and has its manual page.
server=orvantel-package-$$
jackd --no-realtime -n "$server" -d dummy -r 48000 -p 256 > jackd.log 2>&1 &
jackd=$!
# Beside a sanitizer build on two cores the server can take seconds to come up:
# wait for it, and show its log when it does not.
JACK_DEFAULT_SERVER=$server jack_wait -w -t 60 > /dev/null 2>&1 ||
    { echo "the JACK server did not start:"; cat jackd.log; kill "$jackd"; exit 1; }
status=0
JACK_DEFAULT_SERVER=$server timeout --preserve-status -s INT 3 orvantel-play /usr/share/orvantel/sequences/sleep.toml < /dev/null || status=$?
kill "$jackd"; wait "$jackd" || true
[ "$status" -eq 130 ] || { echo "orvantel-play exited $status, not 130 after Ctrl-C; the server's log:"; cat jackd.log; exit 1; }
test -s /usr/share/man/man1/orvantel-play.1.gz

DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y -qq orvantel > /dev/null
test ! -e /usr/bin/orvantel-play && test ! -e /usr/bin/orvantel-sequences && test ! -e /usr/bin/orvantel && test ! -e /usr/lib/vst3/Orvantel.vst3 && test ! -e /usr/lib/lv2/Orvantel.lv2
test ! -e /usr/lib/lv2/Orvantel-presets.lv2 && test ! -e "/usr/share/vst3/presets/Teskel Studios/Orvantel"
echo "package installs, runs, is found, and removes cleanly"
