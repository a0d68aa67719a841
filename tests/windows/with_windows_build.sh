#!/bin/sh
# Runs a check of the Windows build when there is one. Without it (a developer
# who has not run scripts/build-windows.sh) the check is skipped; in CI, where
# the test command always cross-builds first, it fails.
#   with_windows_build.sh <file the check needs> <command> [arguments...]
needed=$1; shift
if [ ! -e "$needed" ]; then
    echo "no Windows build at $needed: run scripts/build-windows.sh"
    case ${CI:-} in ""|false|0) ;; *) exit 1 ;; esac
    exit 77
fi
exec "$@"
