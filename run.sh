#!/usr/bin/env bash
# Builds the game (installing what is missing) and starts it in a window. Options go to the game.
# ./run.sh --web [--port N] builds the browser version and serves it with its promotion feed on
# 127.0.0.1 (port 8030 unless given; 0 takes a free one); the first line printed is the address to open.
set -euo pipefail
cd "$(dirname "$0")"
if [ "${1:-}" = --web ]; then
  shift
  HAULERBAY_WEB=site tools/setup.sh --game
  port=8030
  if [ "${1:-}" = --port ] && [ $# -ge 2 ]; then port=$2; shift 2; fi
  if [ $# -gt 0 ]; then echo "run.sh: --web takes only --port N, not \"$1\"" >&2; exit 2; fi
  exec build/haulerbay-promo-server --port "$port" --site build-web/site
fi
tools/setup.sh --game

# The bundled promotion server serves the feed and its pictures, so every level plays offline. It takes a
# free port (so a port in use never stops it) and goes when the game exits.
log=$(mktemp)
build/haulerbay-promo-server --port 0 >"$log" 2>&1 &
server=$!
game=""
trap 'kill "$server" 2>/dev/null || true; rm -f "$log"' EXIT
trap '[ -n "$game" ] && kill "$game" 2>/dev/null; exit 143' TERM HUP INT
base=""
for _ in $(seq 50); do
  base=$(sed -n 's/^listening on //p' "$log" | head -1)
  if [ -n "$base" ] || ! kill -0 "$server" 2>/dev/null; then break; fi
  sleep 0.1
done
feed=()
if [ -n "$base" ]; then
  feed=(--feed-base "$base")
else
  echo "run.sh: the promotion server did not start ($(head -1 "$log")); levels above 3 need its feed" >&2
fi
set +e
build/haulerbay "${feed[@]}" "$@" &
game=$!
wait "$game"
status=$?
exit $status
