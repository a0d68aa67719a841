#!/bin/bash
# A long check, not part of the test command: starts a JACK server (dummy
# back-end), starts orvantel-play on it and stops the server just as the
# player opens its device (odd rounds) or up to 0.4 s after it starts (even
# rounds), ROUNDS times. Every round must end with exit 1 and
# one line; a crash (exit 134 or 139) or a player still running 20 s after its
# server went is reported.
#   tests/play/server_loss_loop.sh [rounds, default 100] [orvantel-play, default build/play/orvantel-play]
set -u
rounds=${1:-100}
player=${2:-build/play/orvantel-play}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
for round in $(seq 1 "$rounds"); do
    export JACK_DEFAULT_SERVER=orvantel-loss-$$-$round
    jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 > /dev/null 2>&1 &
    server=$!
    for _ in $(seq 1 100); do timeout 2 jack_lsp > /dev/null 2>&1 && break; sleep 0.05; done
    "$player" --preset Alpha --duration 60 > "$work/out" 2>&1 &
    pid=$!
    if [ $((round % 2)) -eq 1 ]; then
        # Just as its ports appear: the device is opening or has just opened.
        for _ in $(seq 1 200); do timeout 2 jack_lsp 2> /dev/null | grep -q '^Orvantel:' && break; done
        sleep "$(printf '0.%03d' $((RANDOM % 40)))" # 0 to 39 ms
    else
        # Up to 0.4 s after it starts, ports or not: also while the framework
        # opens its JACK client, before it has asked to hear of a shutdown.
        sleep "$(printf '0.%03d' $((RANDOM % 400)))"
    fi
    # SIGTERM: a killed server keeps its slot in JACK's registry (eight at most).
    kill -TERM "$server"
    timeout 10 tail --pid="$server" -f /dev/null || kill -KILL "$server"
    wait "$server" 2> /dev/null
    if ! timeout 20 tail --pid="$pid" -f /dev/null; then
        echo "round $round: still running 20 s after its server went"
        kill -KILL "$pid"
        failed=$((failed + 1))
    fi
    wait "$pid"
    status=$?
    lines=$(wc -l < "$work/out")
    if [ "$status" -ne 1 ] || [ "$lines" -ne 1 ]; then
        echo "round $round: exit $status, $(tr '\n' ' ' < "$work/out")"
        failed=$((failed + 1))
    fi
    sort "$work/out" >> "$work/messages"
done
sort "$work/messages" | uniq -c
echo "$rounds rounds, $failed failed"
[ "$failed" -eq 0 ]
