#!/usr/bin/env python3
"""Screenshots of every level at its start and on each spot, as the player sees them.

Replays each tests/replays/levelN.script through the headless game and writes a picture right after
the level starts and right after each spot is reached, at 4:3, 16:9 and 2:1:
    tools/screenshots.py [--out DIR] [--levels 1,2,...] [--screens 1024x768,1920x1080,2160x1080]
Pictures go to DIR/levelN_start_WxH.png and DIR/levelN_spotK_WxH.png (default DIR: build/screenshots).
"""
import argparse
import http.server
import os
import re
import subprocess
import sys
import tempfile
import threading

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def start_script(replay, out_dir, level, screen):
    """The level as the player first sees it: set up, and two frames for the camera to settle."""
    head = [l for l in open(replay).read().splitlines()[:2] if l.startswith(("seed ", "level "))]
    return "\n".join(head + ["frames 2", f"screenshot {out_dir}/level{level}_start_{screen}.png"]) + "\n"


def shot_script(replay, out_dir, level, screen):
    lines = open(replay).read().splitlines()
    out = []
    spot = None
    for line in lines:
        out.append(line)
        m = re.fullmatch(r"# spot (\d+) reached", line.strip())
        if m:
            spot = m.group(1)
        elif line.strip() == "dump" and spot:
            out.append(f"screenshot {out_dir}/level{level}_spot{spot}_{screen}.png")
            spot = None
    return "\n".join(out) + "\n"


class Feed(http.server.BaseHTTPRequestHandler):
    """An empty promotion feed: levels above the third start only after the feed has been fetched."""

    def do_GET(self):
        body = b"<mobilegames/>"
        self.send_response(200)
        self.send_header("Content-Type", "text/xml")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", default=os.path.join(ROOT, "build", "screenshots"))
    ap.add_argument("--levels", default=",".join(str(n) for n in range(1, 16)))
    ap.add_argument("--screens", default="1024x768,1920x1080,2160x1080")
    ap.add_argument("--game", default=os.path.join(ROOT, "build", "haulerbay"))
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Feed)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    feed = f"http://127.0.0.1:{server.server_address[1]}"
    failed = 0
    for level in [int(n) for n in a.levels.split(",") if n]:
        replay = os.path.join(ROOT, "tests", "replays", f"level{level}.script")
        if not os.path.exists(replay):
            print(f"level {level}: no replay {replay}", file=sys.stderr)
            failed += 1
            continue
        for screen in a.screens.split(","):
            for make in (start_script, shot_script):
                with tempfile.TemporaryDirectory() as tmp:
                    script = os.path.join(tmp, "shots.script")
                    with open(script, "w") as f:
                        f.write(make(replay, os.path.abspath(a.out), level, screen))
                    r = subprocess.run([a.game, "--headless", "--script", script, "--screen", screen,
                                        "--data-dir", tmp, "--feed-base", feed], capture_output=True, text=True,
                                       env=dict(os.environ, SDL_AUDIODRIVER="dummy"))
                    if r.returncode != 0:
                        print(f"level {level} at {screen}: exit {r.returncode}\n{r.stderr}", file=sys.stderr)
                        failed += 1
    print(f"screenshots in {a.out}" + (f", {failed} failed" if failed else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
