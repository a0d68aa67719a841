#!/bin/sh
# The README's test command on a minimal Debian 12, as a new machine has it:
# a bookworm root made by debootstrap's minbase variant (the required
# packages and apt, nothing else) plus git, ca-certificates and sudo, a clean
# clone of the project at HEAD in /root/orvantel, and proc, sys, dev, dev/pts
# and dev/shm mounted. The command runs there through chroot, as root, in a
# clean environment; the result, its exit code and the time it took are
# printed, and the exit code is returned. Run it as root on Debian; it
# installs debootstrap when missing, and takes the archive from this
# machine's apt sources.
#   scripts/test-in-minimal-root.sh [--root FOLDER] [--keep] [--only-setup] [repository]
# --root FOLDER  where the root is made (default /var/tmp/orvantel-minimal-root);
#                it must not exist yet, or be empty
# --keep         keep the root afterwards (it is removed otherwise)
# --only-setup   run only scripts/install-packages.sh in the root, then check
#                that every program the build and the tests call is there
# repository     what to clone (default: the repository holding this script)
set -eu
root=/var/tmp/orvantel-minimal-root
keep=false
onlySetup=false
repository=$(cd "$(dirname "$0")/.." && pwd)
while [ $# -gt 0 ]; do
    case $1 in
        --root) [ $# -ge 2 ] || { echo "--root needs a folder" >&2; exit 2; }; root=$2; shift ;;
        --keep) keep=true ;;
        --only-setup) onlySetup=true ;;
        -h|--help) sed -n '2,/^set -eu$/{/^set -eu$/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
        -*) echo "unknown option $1" >&2; exit 2 ;;
        *) repository=$1 ;;
    esac
    shift
done
[ "$(id -u)" -eq 0 ] || { echo "needs root (debootstrap, mount, chroot)" >&2; exit 2; }

# What the build, the tests, the benchmarks, the fuzzing and the packaging
# call, beyond what the compilers run themselves. (time by its path: in sh,
# "time" alone is a keyword.)
programs="cmake ctest cpack ninja gcc g++ clang clang++ make pkg-config strip file gzip
 x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres
 x86_64-w64-mingw32-strip x86_64-w64-mingw32-objdump
 apt-get apt-cache dpkg dpkg-deb dpkg-source dpkg-shlibdeps lintian makensis zip
 wine wineboot wineserver wrestool
 /usr/bin/python3 xvfb-run Xvfb xauth mcookie xkbcomp xdpyinfo xwininfo xdotool
 jackd jack_lsp jack_connect jack_wait jalv lv2ls lv2info sord_validate
 gdb import convert tesseract gnuplot
 /usr/bin/time taskset chrt prlimit timeout mount umount
 sh env nice awk sed grep find sort tr head tail mktemp nproc git sudo"
# Loaded by the tests themselves: Python modules, and libraries through ctypes.
pythonCheck="import jack, numpy, ctypes; ctypes.CDLL('libX11.so.6'); ctypes.CDLL('libXtst.so.6')"

if ! command -v debootstrap > /dev/null; then
    echo "== installing debootstrap"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap > /dev/null
fi

# This machine's Debian archives for bookworm, as "URI suite" lines, from the
# one-line .list format and the deb822 .sources format alike.
archives()
{
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] || continue
        awk '$1 == "deb" { i = 2; if ($i ~ /^\[/) { while (i < NF && $i !~ /\]$/) i++; i++ } print $i, $(i + 1) }' "$file"
    done
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        awk 'BEGIN { RS = "" } {
            types = uris = suites = ""; enabled = "yes"
            n = split($0, lines, "\n")
            for (i = 1; i <= n; i++) {
                if (lines[i] ~ /^[ \t]*#/) continue
                key = tolower(lines[i]); sub(/:.*/, "", key)
                value = lines[i]; sub(/^[^:]*:[ \t]*/, "", value)
                if (key == "types") types = value
                else if (key == "uris") uris = value
                else if (key == "suites") suites = value
                else if (key == "enabled") enabled = tolower(value)
            }
            if (enabled == "no" || (" " types " ") !~ / deb /) next
            nu = split(uris, u, " "); ns = split(suites, s, " ")
            for (a = 1; a <= nu; a++) for (b = 1; b <= ns; b++) print u[a], s[b]
        }' "$file"
    done
}
archiveLines=$(archives | awk '$2 ~ /^bookworm(-updates|-security)?$/ && !seen[$0]++')
mirror=$(echo "$archiveLines" | awk '$2 == "bookworm" { print $1; exit }')
[ -n "$mirror" ] || { echo "no Debian archive for bookworm in this machine's apt sources" >&2; exit 1; }

case $root in /*) ;; *) root=$PWD/$root ;; esac
mkdir -p "$root"
root=$(cd "$root" && pwd -P)
case $root in
    /|*[[:space:]]*) echo "unusable root folder: $root" >&2; exit 2 ;;
esac
[ -z "$(ls -A "$root")" ] || { echo "$root is not empty: remove it or name another with --root" >&2; exit 2; }

# Mount points at or under the root, deepest first.
# shellcheck disable=SC2317 # called from the trap
mountsInRoot()
{
    awk -v r="$root" '$5 == r || index($5, r "/") == 1 { print $5 }' /proc/self/mountinfo | sort -r
}

# shellcheck disable=SC2317 # the trap's
cleanup()
{
    status=$?
    set +e
    trap - EXIT INT TERM HUP
    [ -z "${log:-}" ] || rm -f "$log"
    # Whatever still runs in the root (servers a test left behind) first.
    for signal in TERM KILL; do
        found=false
        for dir in /proc/[0-9]*; do
            if [ "$(readlink "$dir/root" 2> /dev/null)" = "$root" ]; then
                kill -s "$signal" "${dir#/proc/}" 2> /dev/null && found=true
            fi
        done
        [ "$found" = true ] && [ "$signal" = TERM ] && sleep 3
    done
    for point in $(mountsInRoot); do
        umount "$point" 2> /dev/null || umount -l "$point"
    done
    if [ -n "$(mountsInRoot)" ]; then
        echo "still mounted, so kept: $(mountsInRoot | tr '\n' ' ')" >&2
    elif [ "$keep" = true ]; then
        echo "root kept in $root (remove it with: rm -rf --one-file-system $root)"
    else
        rm -rf --one-file-system "$root"
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

seconds() { date +%s; }
duration() { echo "$(($1 / 60))m $(($1 % 60))s"; }
started=$(seconds)

# The root is a private mount of its own: nothing mounted in it reaches this
# machine's mounts, whatever their propagation.
mount --bind "$root" "$root"
mount --make-private "$root"

echo "== debootstrap --variant=minbase bookworm from $mirror into $root"
log=$root.debootstrap.log
if ! debootstrap --variant=minbase --include=git,ca-certificates,sudo bookworm "$root" "$mirror" > "$log" 2>&1; then
    tail -n 30 "$log" >&2
    echo "debootstrap failed; the whole output is in $log" >&2
    log=""
    exit 1
fi
echo "$archiveLines" | awk '{ print "deb", $1, $2, "main" }' > "$root/etc/apt/sources.list"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
[ -s "$root/etc/hosts" ] || printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n' > "$root/etc/hosts"
# No init system runs here: packages must not start their services.
printf '#!/bin/sh\nexit 101\n' > "$root/usr/sbin/policy-rc.d"
chmod +x "$root/usr/sbin/policy-rc.d"

project=/root/orvantel
git clone --quiet --no-hardlinks "$repository" "$root$project"
echo "== cloned $repository at $(git -C "$root$project" log -1 --format='%h %s')"

mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
mount -t tmpfs -o mode=1777,nosuid,nodev shm "$root/dev/shm"

inRoot()
{
    chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        TERM="${TERM:-dumb}" CI=true LANG=C.UTF-8 "$@"
}

commandStarted=$(seconds)
if [ "$onlySetup" = true ]; then
    what="set-up and program check"
    echo "== scripts/install-packages.sh in the root"
    set +e
    # shellcheck disable=SC2016,SC2086 # expanded in the root; one word per program
    inRoot sh -c 'cd "$1" && python=$2 && shift 2 && scripts/install-packages.sh || exit
        missing=""
        for program in "$@"; do command -v "$program" > /dev/null || missing="$missing $program"; done
        python3 -c "$python" || missing="$missing (python modules or libraries)"
        [ -z "$missing" ] || { echo "missing:$missing"; exit 1; }
        echo "all $# programs found, and the python modules and libraries"' sh "$project" "$pythonCheck" $programs
    status=$?
    set -e
else
    what="test command (./scripts/test.sh)"
    echo "== ./scripts/test.sh in the root"
    set +e
    # shellcheck disable=SC2016 # expanded in the root
    inRoot sh -c 'cd "$1" && ./scripts/test.sh' sh "$project"
    status=$?
    set -e
fi
finished=$(seconds)

result=passed
[ "$status" -eq 0 ] || result=FAILED
echo "minimal Debian 12 root: $what $result (exit $status) in $(duration $((finished - commandStarted))); $(duration $((finished - started))) in all"
exit "$status"
