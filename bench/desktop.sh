#!/usr/bin/env bash
# Benchmarks of the game in a real window on an X server (Xvfb when there is no display):
#   bench/desktop.sh idle    CPU time per second of wall time on the still title and the garage
#   bench/desktop.sh pacing  drives level 1 for 20 s and prints the intervals between shown frames
#   bench/desktop.sh shapes [DIR]  resizes a level's window to 360x720, 900x600, 1280x720 and 2560x1080
#                            and captures each (PNG in DIR, default /tmp/haulerbay-shapes)
# The window opens at 1280x720 (--screen 1280x720). Needs build/haulerbay (or $GAME), python3 and xvfb-run.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 2560x1440x24" "$0" "$@"
fi

GAME=${GAME:-build/haulerbay}
X="python3 bench/xwin.py"
TITLE=HaulerBayGala
WORK=$(mktemp -d)
PID=
cleanup() {
  if [ -n "$PID" ] && kill -0 "$PID" 2>/dev/null; then kill "$PID"; wait "$PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

start() {
  SDL_AUDIODRIVER=dummy "$GAME" --screen 1280x720 --data-dir "$WORK/data" "$@" &
  PID=$!
  $X wait $TITLE 20
  sleep 13  # the loading screen runs for 343 frames
}
stop() {
  kill "$PID"
  wait "$PID" || true
  PID=
}
# Clicks at logical window coordinates of the 1280x720 layout.
click() { $X click $TITLE "$1" "$2"; sleep "${3:-1.5}"; }
to_garage() {
  click 639 492  # Play on the title
  click 815 652  # Play on the instructions
}
to_level1() {
  to_garage
  click 640 632  # Select in the garage
  click 640 640 3  # Play in the level select
}
# CPU seconds (user + system) the game has used so far.
cpu() { awk -v hz="$(getconf CLK_TCK)" '{print ($14 + $15) / hz}' "/proc/$PID/stat"; }
idle_share() {
  local c0 c1
  c0=$(cpu); sleep 10; c1=$(cpu)
  awk -v a="$c0" -v b="$c1" 'BEGIN {printf "%.1f %% of a core\n", (b - a) * 10}'
}

case "${1:-}" in
  idle)
    start
    echo "title:  $(idle_share)"
    to_garage
    echo "garage: $(idle_share)"
    stop
    ;;
  pacing)
    start --frame-log "$WORK/frames.txt"
    to_level1
    from=$(python3 -c 'import time; print(time.monotonic())')
    end=$(( $(date +%s) + 20 ))
    # Drive round the yard: accelerate, steer one way and the other, brake, reverse.
    while [ "$(date +%s)" -lt "$end" ]; do
      $X key down Up; sleep 2; $X key down Left; sleep 1; $X key up Left; sleep 1
      $X key down Right; sleep 1; $X key up Right; $X key up Up
      $X key down Down; sleep 2; $X key up Down
    done
    to=$(python3 -c 'import time; print(time.monotonic())')
    stop
    python3 - "$WORK/frames.txt" "$from" "$to" <<'EOF'
import sys
lo, hi = float(sys.argv[2]), float(sys.argv[3])
ms = sorted(float(l.split()[1]) for l in open(sys.argv[1]) if lo <= float(l.split()[0]) <= hi)
if not ms:
    sys.exit("no frames were shown while driving")
q = lambda p: ms[min(len(ms) - 1, int(p * len(ms)))]
print("frames %d  median %.1f ms  p95 %.1f ms  p99 %.1f ms  longest %.1f ms" % (len(ms), q(0.5), q(0.95), q(0.99), ms[-1]))
EOF
    ;;
  shapes)
    out=${2:-/tmp/haulerbay-shapes}
    mkdir -p "$out"
    start
    to_level1
    $X key down Up; sleep 2; $X key up Up
    for s in 360x720 900x600 1280x720 2560x1080; do
      $X resize $TITLE "${s%x*}" "${s#*x}"
      sleep 1
      $X shot $TITLE "$out/level1-$s.png"
      echo "$out/level1-$s.png"
    done
    stop
    ;;
  *)
    sed -n '2,7p' "$0"
    exit 2
    ;;
esac
