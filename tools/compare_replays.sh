#!/usr/bin/env bash
# Runs the level replays of the base commit on two commits and checks that they give byte-identical dumps.
# A refactor that must not change the game proves it with this: tools/compare_replays.sh BASE [OTHER]
# (OTHER defaults to HEAD; JOBS sets the build jobs). Each commit is built in its own temporary worktree (an export of its
# files, built through ccache when it is installed); every replay runs with a dump after each of its `frames` lines.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: tools/compare_replays.sh BASE_COMMIT [OTHER_COMMIT]" >&2
  exit 2
fi
base=$(git rev-parse --verify "$1^{commit}")
other=$(git rev-parse --verify "${2:-HEAD}^{commit}")
# Every level replay the base commit has.
mapfile -t levels < <(git ls-tree --name-only "$base" tests/replays/ | sed -n 's|^tests/replays/level\([0-9]*\)\.script$|\1|p' | sort -n)
work=${COMPARE_DIR:-${TMPDIR:-/tmp}/hbg-compare}
mkdir -p "$work"
if command -v ccache >/dev/null; then export CMAKE_CXX_COMPILER_LAUNCHER=ccache; fi

# Builds the game of one commit (and, when the commit has it, its promotion server).
build_commit() {
  local sha=$1 tree=$work/$1
  # A plain export of the commit's files: no worktree is registered in the repository.
  if [ ! -f "$tree/CMakeLists.txt" ]; then
    mkdir -p "$tree"
    git archive "$sha" | tar -x -C "$tree"
  fi
  # Relative paths let ccache share objects between worktrees of the same sources.
  CCACHE_BASEDIR=$tree cmake -S "$tree" -B "$tree/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  CCACHE_BASEDIR=$tree cmake --build "$tree/build" -j"${JOBS:-$(nproc)}" --target haulerbay >"$tree/build.log" 2>&1 ||
    { echo "build of $sha failed, see $tree/build.log" >&2; return 1; }
  if grep -rqs 'add_executable(haulerbay-promo-server' "$tree/CMakeLists.txt" "$tree/cmake"; then
    CCACHE_BASEDIR=$tree cmake --build "$tree/build" -j"${JOBS:-$(nproc)}" --target haulerbay-promo-server >>"$tree/build.log" 2>&1 ||
      { echo "build of the promotion server of $sha failed, see $tree/build.log" >&2; return 1; }
  fi
}

# Writes the dumps of every replay of the base commit, run on one commit, into $work/<commit>/dumps.
run_commit() {
  local sha=$1 tree=$work/$1 feed=()
  # Levels above the third start only with the promotion feed; a game that knows no --feed-base gets none.
  if [ -n "$base_url" ] && "$tree/build/haulerbay" --help 2>&1 | grep -q -- '--feed-base'; then
    feed=(--feed-base "$base_url")
  fi
  mkdir -p "$tree/dumps"
  for n in "${levels[@]}"; do
    local script=$tree/dumps/level$n.script data=$tree/dumps/data$n
    # The replays as committed on the base commit, so both sides run the very same input.
    git show "$base:tests/replays/level$n.script" | awk '{ print } /^frames /{ print "dump" }' >"$script"
    rm -rf "$data" && mkdir -p "$data"
    "$tree/build/haulerbay" --headless --script "$script" --data-dir "$data" "${feed[@]}" >"$tree/dumps/level$n.jsonl"
  done
}

build_commit "$base"
build_commit "$other"

# One promotion server for both sides, so the feed's address in the dumps is the same. It serves an empty
# feed, as the replay test does: the level gate opens and no picture fetch can race the frames.
base_url=""
server=""
for sha in "$other" "$base"; do
  if [ -x "$work/$sha/build/haulerbay-promo-server" ]; then server=$work/$sha/build/haulerbay-promo-server; break; fi
done
if [ -n "$server" ]; then
  feed_root=$(mktemp -d)
  echo '<mobilegames/>' >"$feed_root/mobilegames.xml"
  "$server" --port 0 --root "$feed_root" >"$feed_root/log" 2>&1 &
  server_pid=$!
  trap 'kill "$server_pid" 2>/dev/null || true; rm -rf "$feed_root"' EXIT
  for _ in $(seq 50); do
    base_url=$(sed -n 's/^listening on //p' "$feed_root/log" | head -1)
    if [ -n "$base_url" ] || ! kill -0 "$server_pid" 2>/dev/null; then break; fi
    sleep 0.1
  done
fi
if [ -z "$base_url" ]; then
  echo "no promotion server: the replays of levels above 3 stay on the no-internet screen" >&2
fi

run_commit "$base"
run_commit "$other"

status=0
for n in "${levels[@]}"; do
  a=$work/$base/dumps/level$n.jsonl b=$work/$other/dumps/level$n.jsonl
  # A replay that does not end on its result screen on the base compares nothing worth having.
  if ! tail -1 "$a" | grep -q '"screens":\["\(Win\|Congratulations\)"\]'; then
    echo "level $n: the replay does not reach its result screen on the base commit"
    status=1
  fi
  if cmp -s "$a" "$b"; then
    echo "level $n: identical ($(wc -l <"$a") dumps, sha256 $(sha256sum <"$a" | cut -c1-16))"
  else
    echo "level $n: DIFFERENT, first difference:"
    diff <(tr ',' '\n' <"$a") <(tr ',' '\n' <"$b") | head -10 || true
    status=1
  fi
done
exit $status
