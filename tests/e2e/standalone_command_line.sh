#!/bin/sh
# The program's command line, without a display (where it would otherwise
# run its audio alone until stopped): --help and --version answer and exit
# 0; a file or another option is refused in one line with exit 2. None of
# them runs on, and none writes the settings file.
#   standalone_command_line.sh <Orvantel>
set -u
program=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

for case in "--help|0|^Usage: Orvantel" "-h|0|^Usage: Orvantel" "--version|0|^Orvantel [0-9]" \
            "sleep.toml|2|^Orvantel: takes no files or options but --help and --version: \"sleep.toml\" is not one" \
            "--play|2|\"--play\" is not one"; do
    arg=${case%%|*}; rest=${case#*|}; want=${rest%%|*}; pattern=${rest#*|}
    HOME=$home timeout 20 env -u DISPLAY "$program" "$arg" > "$home/out" 2> "$home/err"
    code=$?
    [ "$code" -eq "$want" ] || fail "$arg: exit $code, want $want ($(cat "$home/err"))"
    said=$( [ "$want" -eq 0 ] && cat "$home/out" || cat "$home/err")
    echo "$said" | head -n 1 | grep -q -- "$pattern" || fail "$arg: said $said"
    [ "$want" -eq 0 ] || [ "$(wc -l < "$home/err")" -eq 1 ] || fail "$arg: more than one line: $(cat "$home/err")"
    echo "$arg: exit $code: $(echo "$said" | head -n 1)"
done
[ ! -e "$home/.Orvantel" ] || fail "a settings file was written"
echo "command line: passed"
