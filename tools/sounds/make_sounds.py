#!/usr/bin/env python3
"""Makes the game's sounds into assets/sounds as OGG Vorbis, and checks them.

    tools/sounds/make_sounds.py            # writes Music, engineLoop, acc, hit, Claxon, Alarma, lockClick (.ogg)
    tools/sounds/make_sounds.py --check    # prints length, peak, RMS and loop seams of the written files
                                           # and draws their spectrograms into build/sound-check/

Needs fluidsynth with fluid-soundfont-gm (the music), sox (filters, measurements) and oggenc
(vorbis-tools). The effects are synthesised here sample by sample, so that the loops come out exactly
periodic; sox filters and measures them.
"""

import argparse
import array
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, HERE)
import score  # noqa: E402

ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
OUT_DIR = os.path.join(ROOT, "assets", "sounds")
RATE = 44100
SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
LOOP_START_MS = 100          # the engine loop and the acceleration repeat from here
MUSIC_LEAD_MS = 60           # the music file starts this long before the first downbeat, in a rest
CUE_GAIN = 1.9               # the engine cues play at this gain


def run(*cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, **kw)


def need(tool, package):
    if shutil.which(tool) is None:
        sys.exit(f"make_sounds: '{tool}' is missing (apt-get install {package})")


# ---------------------------------------------------------------- sample helpers

def read_f32(path):
    a = array.array("f")
    with open(path, "rb") as f:
        a.frombytes(f.read())
    return a


def write_f32(path, samples):
    with open(path, "wb") as f:
        array.array("f", samples).tofile(f)


def sox_filter(samples, channels, *effects):
    """Runs mono or interleaved float samples through sox effects."""
    with tempfile.TemporaryDirectory() as tmp:
        src, dst = os.path.join(tmp, "in.f32"), os.path.join(tmp, "out.f32")
        write_f32(src, samples)
        fmt = ["-t", "f32", "-r", str(RATE), "-c", str(channels)]
        run("sox", *fmt, src, *fmt, dst, *effects)
        return read_f32(dst)


def encode(samples, channels, name, quality=5):
    """Encodes float samples as OGG Vorbis into assets/sounds/<name>.ogg."""
    os.makedirs(OUT_DIR, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        wav = os.path.join(tmp, name + ".wav")
        src = os.path.join(tmp, "in.f32")
        write_f32(src, samples)
        run("sox", "-t", "f32", "-r", str(RATE), "-c", str(channels), src, "-b", "16", wav)
        out = os.path.join(OUT_DIR, name + ".ogg")
        run("oggenc", "-Q", "-q", str(quality), "-o", out, wav)
    return out


def peak(samples):
    return max(abs(s) for s in samples)


def scale(samples, target_peak):
    g = target_peak / peak(samples)
    return [s * g for s in samples]


def fade(samples, in_ms=0.0, out_ms=0.0, channels=1):
    n = len(samples) // channels
    fi, fo = int(in_ms * RATE / 1000), int(out_ms * RATE / 1000)
    out = list(samples)
    for i in range(fi):
        g = i / fi
        for c in range(channels):
            out[i * channels + c] *= g
    for i in range(fo):
        g = i / fo
        for c in range(channels):
            out[(n - 1 - i) * channels + c] *= g
    return out


class OnePole:
    """One-pole low-pass, used for the rumble noise."""

    def __init__(self, hz):
        self.k = 1 - math.exp(-2 * math.pi * hz / RATE)
        self.y = 0.0

    def __call__(self, x):
        self.y += self.k * (x - self.y)
        return self.y


# ---------------------------------------------------------------- engine

class EngineVoice:
    """A diesel engine: saw waves at the firing rate and its 1.5 order, a lumpy firing pulse and a
    low rumble. Every component repeats exactly within `period` seconds, so a steady engine is periodic."""

    def __init__(self, seed, period, fire_hz, brightness, rumble):
        self.period = period
        self.fire_hz = fire_hz
        self.brightness = brightness
        self.rumble = rumble
        rng = random.Random(seed)
        n = int(period * RATE)
        # a noise tile of exactly one period, low-passed in a warm-up pass so its start and end agree
        white = [rng.uniform(-1, 1) for _ in range(n)]
        lp = OnePole(90)
        for x in white:
            lp(x)
        self.noise = [lp(x) * 6 for x in white]
        lp2 = OnePole(700)
        for x in white:
            lp2(x)
        self.hiss = [lp2(x) - 0.0 for x in white]
        self.phase0 = [rng.random() for _ in range(3)]

    def render(self, freqs, level):
        """freqs[i]: firing rate in Hz at sample i; level[i]: loudness 0..1. Returns raw samples."""
        n = len(freqs)
        out = [0.0] * n
        ph = list(self.phase0)
        tile = len(self.noise)
        for i in range(n):
            f = freqs[i]
            ph[0] = (ph[0] + f / RATE) % 1.0
            ph[1] = (ph[1] + 1.5 * f / RATE) % 1.0
            ph[2] = (ph[2] + 0.5 * f / RATE) % 1.0
            saw1 = 2 * ph[0] - 1
            saw2 = 2 * ph[1] - 1
            lump = 0.6 + 0.4 * math.sin(2 * math.pi * ph[2])          # uneven cylinders
            pulse = math.exp(-6 * ph[0])                               # each firing knock
            noise = self.noise[i % tile]
            hiss = self.hiss[i % tile] * self.brightness
            x = (0.55 * saw1 + 0.25 * saw2 + 0.5 * pulse - 0.1) * lump + self.rumble * noise * lump + hiss * pulse
            out[i] = x * level[i]
        return out


def engine_sound(voice, fire_hz, rise=None, body_periods=1):
    """One steady period, filtered in its steady state, with a 100 ms head in front of it.

    Without `rise` the head is the tail of the steady period, so the file loops from 0 and from 100 ms.
    With `rise` (seconds, starting rate) the head revs up from that rate into the steady sound."""
    period = voice.period * body_periods
    n = int(round(period * RATE))
    head = int(LOOP_START_MS * RATE / 1000)
    wobble_hz = 1 / voice.period * 2        # two slight rev wobbles per period
    steady_f = [fire_hz * (1 + 0.012 * math.sin(2 * math.pi * wobble_hz * i / RATE)) for i in range(n)]
    raw = voice.render(steady_f * 3, [1.0] * (3 * n))
    fx = ["highpass", "25", "lowpass", str(int(700 + 900 * voice.brightness)), "lowpass", "3200",
          "equalizer", "80", "1.2q", "4"]
    filtered = sox_filter(raw, 1, *fx)
    steady = list(filtered[2 * n:3 * n])          # third pass: the filters are in their steady state
    # turn the period so that the loop point falls where the firing pulses leave the level even
    w = int(0.010 * RATE)
    ring = steady + steady

    def jump(r):
        return abs(db(rms(ring[r - w + n:r + n])) - db(rms(ring[r:r + w])))
    r = min(range(0, n, int(0.001 * RATE)), key=jump)
    steady = steady[r:] + steady[:r]
    if rise is None:
        return steady[n - head:] + steady
    rise_s, from_hz = rise
    # the rising head: firing rate and loudness swell up, ending in phase with the steady sound
    rise_n = int(rise_s * RATE)
    freqs, levels = [], []
    for i in range(head):
        u = min(1.0, i / rise_n)
        e = 1 - (1 - u) ** 2
        freqs.append(from_hz + (fire_hz - from_hz) * e)
        levels.append(0.15 + 0.85 * e)
    # run the voice backwards in phase from the steady start so both meet at the loop point
    span = sum(freqs) / RATE
    saved = list(voice.phase0)
    voice.phase0 = [(p - k * span) % 1.0 for p, k in zip(saved, (1.0, 1.5, 0.5))]
    rise_raw = voice.render(freqs, levels)
    voice.phase0 = saved
    rise_f = sox_filter(rise_raw + raw[:n], 1, *fx)[:head]
    # last 20 ms of the head fade into the steady sound's own lead-in
    xf = int(0.020 * RATE)
    lead = steady[n - head:]
    out_head = []
    for i in range(head):
        w = max(0.0, min(1.0, (i - (head - xf)) / xf))
        out_head.append(rise_f[i] * (1 - w) + lead[i] * w)
    return out_head + steady


def make_engine():
    idle = EngineVoice(seed=7, period=2.0, fire_hz=30.0, brightness=0.15, rumble=0.45)
    loop = scale(engine_sound(idle, 30.0), 0.24)
    rev = EngineVoice(seed=11, period=1.5, fire_hz=52.0, brightness=0.6, rumble=0.35)
    acc = scale(engine_sound(rev, 52.0, rise=(0.075, 30.0), body_periods=2), 0.27)
    return loop, acc


# ---------------------------------------------------------------- one-shot effects

def make_hit():
    """A short dull thud with a metallic knock on top."""
    rng = random.Random(3)
    n = int(0.45 * RATE)
    out = []
    ph = 0.0
    lp = OnePole(350)
    for i in range(n):
        t = i / RATE
        f = 45 + 75 * math.exp(-t / 0.05)
        ph += f / RATE
        body = math.sin(2 * math.pi * ph) * math.exp(-t / 0.09)
        thump = lp(rng.uniform(-1, 1)) * 4 * math.exp(-t / 0.03)
        knock = rng.uniform(-1, 1) * math.exp(-t / 0.008)
        out.append(body + 0.6 * thump + 0.25 * knock)
    out = sox_filter(out, 1, "lowpass", "2500", "overdrive", "6", "highpass", "30")
    out = fade(list(out), in_ms=1, out_ms=60)
    return scale(out, 0.89)


def make_horn():
    """A two-tone car horn: two buzzy tones a major third apart."""
    n = int(0.55 * RATE)
    out = []
    ph = [0.0, 0.0]
    for i in range(n):
        t = i / RATE
        x = 0.0
        for k, f in enumerate((415.0, 522.0)):
            ph[k] = (ph[k] + f * (1 + 0.002 * math.sin(2 * math.pi * 7 * t)) / RATE) % 1.0
            x += math.tanh(3.5 * math.sin(2 * math.pi * ph[k]))
        env = min(1.0, t / 0.012) * min(1.0, (0.55 - t) / 0.05)
        out.append(0.5 * x * env)
    out = sox_filter(out, 1, "lowpass", "3800", "equalizer", "1100", "1q", "5", "highpass", "180")
    out = fade(list(out), in_ms=2, out_ms=10)
    return scale(out, 0.89)


def make_alarm():
    """A car alarm siren, rising and falling for 7 s."""
    n = int(7.0 * RATE)
    out = []
    ph = 0.0
    cycle = 1.0
    for i in range(n):
        t = i / RATE
        u = (t % cycle) / cycle
        tri = 1 - abs(2 * u - 1)                    # 0 -> 1 -> 0 each cycle
        f = 650 + 850 * tri
        ph = (ph + f / RATE) % 1.0
        out.append(math.tanh(2.5 * math.sin(2 * math.pi * ph)))
    out = sox_filter(out, 1, "lowpass", "4500", "highpass", "300")
    out = fade(list(out), in_ms=15, out_ms=60)
    return scale(out, 0.5)


def make_lock_click():
    """A padlock rattled on its hasp: two bright metal clicks 70 ms apart, the second softer."""
    rng = random.Random(11)
    n = int(0.2 * RATE)
    out = [0.0] * n
    for start, gain in ((0.0, 1.0), (0.07, 0.6)):
        i0 = int(start * RATE)
        ph = [0.0, 0.0, 0.0]
        for i in range(i0, n):
            t = (i - i0) / RATE
            ring = 0.0
            for k, f in enumerate((2300.0, 3450.0, 5100.0)):
                ph[k] = (ph[k] + f / RATE) % 1.0
                ring += math.sin(2 * math.pi * ph[k]) / (k + 1)
            tick = rng.uniform(-1, 1) * math.exp(-t / 0.0015)
            out[i] += gain * (0.8 * tick + 0.5 * ring * math.exp(-t / 0.018))
    out = sox_filter(out, 1, "highpass", "700", "lowpass", "9000")
    out = fade(list(out), in_ms=0.5, out_ms=30)
    return scale(out, 0.7)


# ---------------------------------------------------------------- music

def make_music():
    """Renders the score twice in a row and keeps the second pass, from just before its first downbeat to
    just before the next one: the file then continues exactly where it ends, in a rest of the music."""
    need("fluidsynth", "fluidsynth")
    if not os.path.exists(SOUNDFONT):
        sys.exit(f"make_sounds: {SOUNDFONT} is missing (apt-get install fluid-soundfont-gm)")
    with tempfile.TemporaryDirectory() as tmp:
        mid, wav, raw = (os.path.join(tmp, n) for n in ("score.mid", "render.wav", "render.f32"))
        seconds = score.write_midi(mid, repeats=2)
        run("fluidsynth", "-ni", "-q", "-g", "0.5", "-r", str(RATE), "-o", "synth.chorus.active=0",
            "-o", "synth.reverb.room-size=0.5", "-o", "synth.cpu-cores=1", "-F", wav, "-T", "wav",
            SOUNDFONT, mid)
        run("sox", wav, "-t", "f32", "-r", str(RATE), "-c", "2", raw)
        data = read_f32(raw)
    n = int(round(seconds * RATE))
    lead = int(MUSIC_LEAD_MS * RATE / 1000)
    start = n - lead
    body = list(data[2 * start:2 * (start + n)])
    return scale(body, 0.95), seconds


def generate():
    for tool, pkg in (("sox", "sox"), ("oggenc", "vorbis-tools")):
        need(tool, pkg)
    loop, acc = make_engine()
    encode(loop, 1, "engineLoop")
    encode(acc, 1, "acc")
    encode(make_hit(), 1, "hit")
    encode(make_horn(), 1, "Claxon")
    encode(make_alarm(), 1, "Alarma")
    encode(make_lock_click(), 1, "lockClick")
    music, seconds = make_music()
    encode(music, 2, "Music", quality=4)
    print(f"make_sounds: wrote 7 sounds into {os.path.relpath(OUT_DIR, ROOT)} (music {seconds:.0f} s)")


# ---------------------------------------------------------------- checks

def decode(path):
    """Decodes a file to mono float samples (channels averaged)."""
    with tempfile.TemporaryDirectory() as tmp:
        raw = os.path.join(tmp, "d.f32")
        run("sox", path, "-t", "f32", "-r", str(RATE), "-c", "1", raw)
        return read_f32(raw)


def rms(samples):
    return math.sqrt(sum(s * s for s in samples) / max(1, len(samples)))


def db(x):
    return 20 * math.log10(max(x, 1e-9))


def sox_stat(path):
    res = subprocess.run(["sox", path, "-n", "stat"], capture_output=True, text=True)
    stats = {}
    for line in res.stderr.splitlines():
        if ":" in line:
            k, v = line.split(":", 1)
            stats[k.strip()] = v.strip()
    return stats


def check():
    loops = {"Music": 0, "engineLoop": LOOP_START_MS, "acc": LOOP_START_MS}
    gains = {"Music": 0.2, "engineLoop": CUE_GAIN, "acc": CUE_GAIN, "hit": 0.1, "Claxon": 0.1, "Alarma": 1.0, "lockClick": 1.0}
    pics = os.path.join(ROOT, "build", "sound-check")
    os.makedirs(pics, exist_ok=True)
    ok = True
    print(f"{'sound':<11}{'length s':>9}{'peak':>7}{'RMS':>7}{'peak×gain':>10}  seam")
    for name, gain in gains.items():
        path = os.path.join(OUT_DIR, name + ".ogg")
        st = sox_stat(path)
        length = float(st["Length (seconds)"])
        pk = max(abs(float(st["Maximum amplitude"])), abs(float(st["Minimum amplitude"])))
        level = float(st["RMS     amplitude"])
        seam = ""
        if name in loops:
            x = decode(path)
            w = int(0.010 * RATE)
            a = int(loops[name] * RATE / 1000)
            last, first = x[-w:], x[a:a + w]
            jump = db(rms(last)) - db(rms(first))
            step = abs(x[-1] - x[a])
            typical = sorted(abs(x[i + 1] - x[i]) for i in range(a, len(x) - 1))
            p99 = typical[int(0.99 * len(typical))]
            # the same jump between every pair of neighbouring 10 ms windows inside the loop, for scale
            inner = sorted(abs(db(rms(x[i - w:i])) - db(rms(x[i:i + w]))) for i in range(a + w, len(x) - w, w // 2))
            p95 = inner[int(0.95 * len(inner))]
            seam = (f"last 10 ms {db(rms(last)):6.1f} dBFS, 10 ms from {loops[name]} ms {db(rms(first)):6.1f} dBFS,"
                    f" jump {jump:+.2f} dB (inside: median {inner[len(inner) // 2]:.2f}, 95th pct {p95:.2f});"
                    f" sample step {step:.4f} (99th pct {p99:.4f})")
            ok &= abs(jump) <= max(1.5, p95) and step <= p99
        ok &= pk * gain < 1.0
        print(f"{name:<11}{length:9.3f}{pk:7.3f}{level:7.3f}{pk * gain:10.3f}  {seam}")
        run("sox", path, "-n", "spectrogram", "-x", "1000", "-y", "257", "-t", name, "-o",
            os.path.join(pics, name + ".png"))
    music_len = float(sox_stat(os.path.join(OUT_DIR, "Music.ogg"))["Length (seconds)"])
    ok &= music_len >= 60
    print(f"spectrograms in {os.path.relpath(pics, ROOT)}/; checks {'passed' if ok else 'FAILED'}")
    return ok


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--check", action="store_true", help="measure the written files instead of making them")
    args = ap.parse_args()
    if args.check:
        sys.exit(0 if check() else 1)
    generate()


if __name__ == "__main__":
    main()
