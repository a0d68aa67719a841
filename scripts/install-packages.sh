#!/bin/sh
# Installs everything Orvantel needs to build, run and test on Debian 12.
# Nothing past a minimal Debian 12 (debootstrap's minbase: the required
# packages and apt) is taken for granted; scripts/test-in-minimal-root.sh
# checks that.
#   scripts/install-packages.sh [native | windows]   (both by default)
set -eu
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo

install()
{
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$@" > /dev/null
}

native()
{
    install build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev \
        juce-modules-source \
        libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev \
        libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev \
        libgtest-dev libbenchmark-dev \
        lilv-utils sordi jalv lv2-dev util-linux time jackd2 python3 python3-jack-client python3-numpy \
        xvfb xauth fonts-dejavu-core xdotool libxtst6 x11-utils gdb imagemagick tesseract-ocr tesseract-ocr-eng gnuplot-nox dpkg-dev \
        libexpat1-dev file lintian gzip libsndfile1-dev libsamplerate0-dev libtomlplusplus-dev \
        libespeak-ng-dev espeak-ng-data
}

# The Windows cross build (with autotools, for espeak-ng), and Wine to run it
# with its own fonts. Not Wine's other recommendations: libasound2-plugins among them gives ALSA a "jack"
# device, which the standalone program would then open instead of JACK.
windows()
{
    install g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 fonts-wine icoutils nsis zip unzip \
        autoconf automake libtool
}

$sudo apt-get update -qq
for part in ${1:-native windows}; do
    case $part in
        native|windows) $part ;;
        *) echo "unknown part: $part" >&2; exit 2 ;;
    esac
done
