#!/usr/bin/env bash
# Builds the game (installing what is missing) and starts it in a window. Options go to the game.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh --game
exec build/haulerbay "$@"
