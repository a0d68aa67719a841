#!/bin/sh
# Validates the LV2 bundles' Turtle (the plug-in's and its presets') against
# the LV2 schemas with sord_validate.
# The framework's LV2 wrapper writes a few statements the schemas do not
# allow; those are listed in lv2-framework-turtle-errors.txt, and any other
# error fails.
#   lv2_turtle.sh <bundle folder> [<bundle folder> ...]
set -eu
ttl=$(for bundle in "$@"; do ls "$bundle"/*.ttl; done)
here=$(dirname "$0")
# Not an installed Orvantel (the package test may have one in place).
schemas=$(find /usr/lib/lv2 -name '*.ttl' -not -path '*/Orvantel*')

# One line per error: the message and the statement it is about.
# shellcheck disable=SC2086
found=$(sord_validate $schemas $ttl 2>&1 \
    | awk '/^error:/ { if (e) print e; e = $0; n = 0; next } e && n < 3 && NF { e = e " | " $1; n++ } END { if (e) print e }' \
    | sed 's/ | b[0-9][0-9]*//g' | sort)
expected=$(grep -v '^#' "$here/lv2-framework-turtle-errors.txt" | sort)

if [ "$found" != "$expected" ]; then
    echo "sord_validate errors differ from the framework's known ones:"
    echo "$found"
    exit 1
fi
echo "LV2 Turtle: only the $(echo "$expected" | grep -c .) known framework errors"
