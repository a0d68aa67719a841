#!/bin/sh
# Static MinGW-w64 builds of the libraries Debian packages none of for MinGW:
# libjpeg and libpng, which Debian's JUCE takes from the system; expat, which
# reads every XML text from outside; libsndfile with its codecs (Ogg,
# Vorbis, FLAC, Opus, LAME and mpg123 for MP3), which orvantel-render writes
# and reads audio files through; and libsamplerate, which resamples an input
# to the render's rate; and libespeak-ng, which orvantel-speak speaks
# speech cues with. The sources are Debian's own source
# packages, fetched with apt from the same archives this machine already uses
# (its deb entries, read as deb-src), into a private apt state.
#   scripts/windows-deps.sh <deps folder>     (installs into <deps folder>/prefix)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
deps=$(mkdir -p "$1" && cd "$1" && pwd)
prefix=$deps/prefix
toolchain=$root/cmake/MinGW-w64-x86_64.cmake
# The marker names what the prefix holds: a prefix from before a library was added is rebuilt.
complete=$prefix/.complete-jpeg-png-expat-sndfile-samplerate-toml-espeak
[ -f "$complete" ] && exit 0

apt=$deps/apt
rm -rf "$apt" "$deps/src" "$deps/build" "$prefix"
mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial" "$deps/src" "$deps/build"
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
    for version in $(apt-cache $aptOptions showsrc "$1" | sed -n 's/^Version: //p' | sort -r -V -u); do
        # shellcheck disable=SC2086
        if (cd "$deps/src" && apt-get $aptOptions source -qq "$1=$version" > /dev/null 2>&1); then
            return 0
        fi
        # An archive may also lack the upstream signature (.asc) the .dsc
        # lists, and apt then unpacks nothing. It has checked every file it
        # did fetch against the signed index: unpack without the signature.
        dsc=$deps/src/$1_${version#*:}.dsc
        [ -f "$dsc" ] || continue
        missing=$(sed -n '/^Files:/,/^$/s/^ [0-9a-f]* [0-9]* //p' "$dsc" | while read -r file; do
            [ -f "$deps/src/$file" ] || echo "$file"
        done)
        if [ -n "$missing" ] && ! echo "$missing" | grep -qv '\.asc$'; then
            sed -i '/\.asc$/d' "$dsc"
            (cd "$deps/src" && dpkg-source -x "$dsc" > /dev/null 2>&1) && return 0
        fi
    done
    echo "windows-deps: no usable source package for $1" >&2
    exit 1
}
for package in libjpeg-turbo libpng1.6 expat libogg libvorbis flac opus lame mpg123 libsndfile libsamplerate espeak-ng; do
    fetch "$package"
done

# Quiet while it works; the end of its output when it does not.
quietly()
{
    log=$1; shift
    "$@" >> "$log" 2>&1 && return 0
    tail -n 40 "$log" >&2
    echo "windows-deps: failed: $*; the whole output is in $log" >&2
    exit 1
}

source_of()
{
    find "$deps/src" -maxdepth 1 -type d -name "$1-*" | head -n 1
}

configure()
{
    name=$1; shift
    source=$(source_of "$name")
    # Some source packages keep the CMake build elsewhere (expat/expat, mpg123/ports/cmake).
    for folder in "$name" ports/cmake; do
        if [ ! -f "$source/CMakeLists.txt" ] && [ -f "$source/$folder/CMakeLists.txt" ]; then
            source=$source/$folder
        fi
    done
    # The libraries built before are found in the prefix, by CMake and by pkg-config.
    quietly "$deps/build/$name.log" env PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH= \
        cmake -S "$source" -B "$deps/build/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DORVANTEL_WINDOWS_DEPS="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix" -Wno-dev "$@"
}

compile_and_install()
{
    quietly "$deps/build/$1.log" cmake --build "$deps/build/$1"
    quietly "$deps/build/$1.log" cmake --install "$deps/build/$1"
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

# The codecs, then libsndfile over them. Stack protection and FORTIFY_SOURCE
# would need MinGW's libssp in every program linking them.
build libogg -DBUILD_SHARED_LIBS=OFF -DINSTALL_DOCS=OFF -DBUILD_TESTING=OFF
build libvorbis -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF
build flac -DBUILD_SHARED_LIBS=OFF -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF \
    -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DWITH_STACK_PROTECTOR=OFF -DWITH_FORTIFY_SOURCE=OFF
# Opus's release archive leaves out a file its CMake build includes, which
# only picks a build type when none is given: ours is.
: >> "$(source_of opus)/opus_buildtype.cmake"
build opus -DBUILD_SHARED_LIBS=OFF -DOPUS_STACK_PROTECTOR=OFF
# LAME builds with autotools only. Debian's patches to configure.in and the
# Makefile.am files (a pkg-config file, an SSE flag) wait for autoreconf, which
# this build does not run: none of them is needed here.
mkdir -p "$deps/build/lame"
(
    cd "$deps/build/lame"
    quietly "$deps/build/lame.log" "$(source_of lame)/configure" --host=x86_64-w64-mingw32 CC=x86_64-w64-mingw32-gcc-posix \
        --prefix="$prefix" --disable-shared --enable-static --disable-frontend --disable-gtktest
    quietly "$deps/build/lame.log" make -j"$(nproc)"
    quietly "$deps/build/lame.log" make install
)
build mpg123 -DBUILD_SHARED_LIBS=OFF -DBUILD_LIBOUT123=OFF -DBUILD_PROGRAMS=OFF -DNETWORK=OFF
# On Windows it opens files through shlwapi, which its CMake build links but,
# unlike its autotools build, leaves out of its pkg-config file.
sed -i 's/^Libs\.private:.*/& -lshlwapi/' "$prefix/lib/pkgconfig/libmpg123.pc"
# FLAC's headers declare its functions imported from a DLL unless told the
# library is static, and libsndfile's own search for FLAC does not tell them.
build libsndfile -DBUILD_SHARED_LIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF \
    -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=ON -DENABLE_CPACK=OFF -DCMAKE_C_FLAGS=-DFLAC__NO_DLL
# Every codec found: libsndfile leaves out, without a word, one it cannot find.
linked=$(sed -n 's/^\(Requires\|Libs\)\.private: *//p' "$prefix/lib/pkgconfig/sndfile.pc" | tr '\n' ' ')
for codec in flac ogg vorbis vorbisenc opus libmpg123 -lmp3lame; do
    case " $linked " in
        *" $codec "*) ;;
        *) echo "windows-deps: libsndfile was built without $codec" >&2; exit 1 ;;
    esac
done

# libsamplerate, which resamples an input to the render's rate.
build libsamplerate -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF -DLIBSAMPLERATE_EXAMPLES=OFF -DLIBSAMPLERATE_INSTALL=ON
[ -f "$prefix/lib/pkgconfig/samplerate.pc" ] || { echo "windows-deps: libsamplerate installed no samplerate.pc" >&2; exit 1; }

# espeak-ng builds with autotools only, and only its library here: its data
# is Debian's espeak-ng-data, the same files on every system. Its headers mark
# every function imported from a DLL, which a static library's are not.
espeak=$(source_of espeak-ng)
sed -i 's/__declspec(dll\(ex\|im\)port)//' "$espeak/src/include/espeak-ng/speak_lib.h" "$espeak/src/include/espeak-ng/espeak_ng.h"
if grep -q declspec "$espeak/src/include/espeak-ng/speak_lib.h" "$espeak/src/include/espeak-ng/espeak_ng.h"; then
    echo "windows-deps: espeak-ng's headers not as expected" >&2
    exit 1
fi
(
    cd "$espeak"
    quietly "$deps/build/espeak-ng.log" ./autogen.sh
    quietly "$deps/build/espeak-ng.log" ./configure --host=x86_64-w64-mingw32 CC=x86_64-w64-mingw32-gcc-posix CXX=x86_64-w64-mingw32-g++-posix \
        CFLAGS=-O2 --prefix="$prefix" --disable-shared --enable-static --without-async --without-mbrola --without-sonic \
        --without-pcaudiolib --without-speechplayer --without-extdict-ru --without-extdict-cmn --without-extdict-yue
    quietly "$deps/build/espeak-ng.log" make -j"$(nproc)" src/libespeak-ng.la
    quietly "$deps/build/espeak-ng.log" make install-libLTLIBRARIES install-espeak_ng_includeHEADERS install-pkgconfigDATA
)
rm -f "$prefix/lib/libespeak-ng.la"
[ -f "$prefix/lib/pkgconfig/espeak-ng.pc" ] || { echo "windows-deps: espeak-ng installed no espeak-ng.pc" >&2; exit 1; }

# toml++ is header-only as the render tool uses it: the headers the native
# build uses (libtomlplusplus-dev) are plain C++ and serve MinGW as they are.
[ -f /usr/include/toml++/toml.h ] || { echo "windows-deps: no toml++ headers: run scripts/install-packages.sh" >&2; exit 1; }
cp -R /usr/include/toml++ "$prefix/include/"
touch "$complete"
