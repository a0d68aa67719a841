#!/bin/sh
# Static MinGW-w64 builds of libjpeg and libpng, which Debian's JUCE takes from
# the system, and of expat, which reads every XML text from outside; Debian
# packages none of them for MinGW. The sources are Debian's
# own source packages, fetched with apt from the same archives this machine
# already uses (its deb entries, read as deb-src), into a private apt state.
#   scripts/windows-deps.sh <deps folder>     (installs into <deps folder>/prefix)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
deps=$(mkdir -p "$1" && cd "$1" && pwd)
prefix=$deps/prefix
toolchain=$root/cmake/MinGW-w64-x86_64.cmake
# The marker names what the prefix holds: a prefix from before a library was added is rebuilt.
complete=$prefix/.complete-jpeg-png-expat
[ -f "$complete" ] && exit 0

apt=$deps/apt
rm -rf "$apt" "$deps/src" "$deps/build" "$prefix"
mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial" "$deps/src"
: > "$apt/sources.list"
if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list > "$apt/sources.list"
fi
for f in /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" > "$apt/sources.list.d/$(basename "$f")"
done
for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" > "$apt/sources.list.d/$(basename "$f")"
done
aptOptions="-o Dir::Etc::SourceList=$apt/sources.list -o Dir::Etc::SourceParts=$apt/sources.list.d
 -o Dir::State::Lists=$apt/lists -o Dir::Cache=$apt/cache -o Debug::NoLocking=1 -o APT::Sandbox::User=root"
# shellcheck disable=SC2086
apt-get $aptOptions update -qq

# Newest version first; an archive may list a version whose files it lacks.
fetch()
{
    # shellcheck disable=SC2086
    for version in $(apt-cache $aptOptions showsrc "$1" | sed -n 's/^Version: //p' | sort -r -V); do
        # shellcheck disable=SC2086
        if (cd "$deps/src" && apt-get $aptOptions source -qq "$1=$version" > /dev/null 2>&1); then
            return 0
        fi
    done
    echo "windows-deps: no usable source package for $1" >&2
    exit 1
}
fetch libjpeg-turbo
fetch libpng1.6
fetch expat

configure()
{
    name=$1; shift
    source=$(find "$deps/src" -maxdepth 1 -type d -name "$name-*" | head -n 1)
    # Some source packages keep the library one folder down (expat/expat).
    [ -f "$source/CMakeLists.txt" ] || source=$source/$name
    cmake -S "$source" -B "$deps/build/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" -Wno-dev "$@" > /dev/null
}

compile_and_install()
{
    cmake --build "$deps/build/$1" > /dev/null
    cmake --install "$deps/build/$1" > /dev/null
}

build()
{
    configure "$@"
    compile_and_install "$1"
}

build libjpeg-turbo -DENABLE_SHARED=OFF -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
# The framework reads the library's internals (JPEG_INTERNALS), and includes
# the library inside a namespace after <windows.h>, whose rpcndr.h declares a
# global 'boolean': declare the library's own (the same unsigned char) always.
cp "$(find "$deps/src" -maxdepth 2 -name jpegint.h | head -n 1)" "$prefix/include/"
sed -i '/^#ifndef __RPCNDR_H__/{N;N;s/^#ifndef __RPCNDR_H__[^\n]*\n\(typedef unsigned char boolean;\)\n#endif/\1/}' \
    "$prefix/include/jconfig.h"
if grep -q __RPCNDR_H__ "$prefix/include/jconfig.h"; then
    echo "windows-deps: jconfig.h not as expected" >&2
    exit 1
fi

build libpng1.6 -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
configure expat -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF \
    -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_FUZZERS=OFF -DEXPAT_BUILD_PKGCONFIG=OFF
# Debian's security patches test "#if XML_DTD == 1", as its autotools build
# defines it; the CMake build defines it empty.
sed -i 's/^#define XML_DTD$/#define XML_DTD 1/' "$deps/build/expat/expat_config.h"
compile_and_install expat
touch "$complete"
