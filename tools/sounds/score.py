"""The title music as a General MIDI score: a cheerful tune in C major over bass, piano and drums.

32 bars of 4/4 at 120 beats a minute (64 s). The last eighth of bar 32 is a rest in every part, so the
loop point sits in a breath of the music. `write_midi` writes the score (optionally repeated) as a
type-1 MIDI file.
"""

import struct

PPQ = 480            # ticks per quarter note
EIGHTH = PPQ // 2
BAR = 4 * PPQ
TEMPO_US = 500_000   # 120 beats a minute: one bar is exactly 2 s
BARS = 32

NOTE_NAMES = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


def midi_note(name):
    """'C5' -> 72, 'F#4' -> 66, 'Bb3' -> 58."""
    pitch = NOTE_NAMES[name[0]]
    rest = name[1:]
    if rest.startswith("#"):
        pitch += 1
        rest = rest[1:]
    elif rest.startswith("b"):
        pitch -= 1
        rest = rest[1:]
    return 12 * (int(rest) + 1) + pitch


# Melody, one string per bar: NOTE:EIGHTHS, 'r' is a rest. Every bar sums to 8 eighths.
MELODY_A = [
    "E5:2 G5:2 C6:3 G5:1", "A5:2 G5:2 E5:2 C5:2", "F5:2 A5:2 C6:2 A5:2", "G5:3 F5:1 E5:2 D5:2",
    "E5:2 G5:2 C6:3 D6:1", "E6:2 D6:2 C6:2 A5:2", "F5:2 A5:2 G5:2 B5:2", "C6:4 r:2 G5:2",
]
MELODY_A2 = [
    "E5:1 F5:1 G5:2 C6:2 E6:2", "D6:2 C6:2 A5:2 E5:2", "F5:1 G5:1 A5:2 C6:2 F6:2", "E6:2 D6:2 B5:2 G5:2",
    "C6:2 B5:1 C6:1 E6:2 C6:2", "A5:2 C6:2 E6:3 D6:1", "C6:2 A5:2 B5:2 D6:2", "C6:6 r:2",
]
MELODY_B = [
    "A5:3 G5:1 F5:2 A5:2", "B5:3 A5:1 G5:2 B5:2", "G5:2 B5:2 E6:2 D6:2", "C6:4 A5:4",
    "F5:2 A5:2 D6:2 C6:2", "B5:2 D6:2 G6:2 F6:2", "E6:3 D6:1 C6:2 G5:2", "A5:2 B5:2 D6:2 F6:2",
]
MELODY_A3 = MELODY_A[:7] + ["C6:2 G5:2 E5:2 D5:1 r:1"]

# Chords, one per half bar (root, quality); the bass follows the roots.
CHORDS_A = ["C", "C", "Am", "Am", "F", "F", "G", "G", "C", "C", "Am", "Am", "Dm", "G", "C", "C"]
CHORDS_B = ["F", "F", "G", "G", "Em", "Em", "Am", "Am", "Dm", "Dm", "G", "G", "C", "C", "G7", "G7"]
CHORD_TONES = {
    "C": ["C3", "E4", "G4", "C5"], "Am": ["A2", "C4", "E4", "A4"], "F": ["F2", "F4", "A4", "C5"],
    "G": ["G2", "D4", "G4", "B4"], "Dm": ["D3", "D4", "F4", "A4"], "Em": ["E3", "E4", "G4", "B4"],
    "G7": ["G2", "D4", "F4", "B4"],
}

# General MIDI programs and channels.
FLUTE, MARIMBA, TRUMPET, PIANO, BASS = 73, 12, 56, 0, 33
KICK, SNARE, HAT, OPEN_HAT, CRASH, TOM_HI, TOM_LO = 36, 38, 42, 46, 49, 50, 45


def parse_bar(text):
    return [(None if n == "r" else midi_note(n), int(d)) for n, d in (tok.split(":") for tok in text.split())]


def score():
    """Returns {channel: (program, [(start_tick, length_ticks, note, velocity), ...])}."""
    sections = [(MELODY_A, CHORDS_A, "A"), (MELODY_A2, CHORDS_A, "A"),
                (MELODY_B, CHORDS_B, "B"), (MELODY_A3, CHORDS_A, "A")]
    lead_a, lead_b, harmony, piano, bass, drums = [], [], [], [], [], []
    for s, (melody, chords, kind) in enumerate(sections):
        for b in range(8):
            bar_no = s * 8 + b
            t0 = bar_no * BAR
            last_bar = bar_no == BARS - 1
            # melody: flute doubled by marimba in the A sections, trumpet in the bridge
            t = t0
            for note, eighths in parse_bar(melody[b]):
                length = eighths * EIGHTH
                if note is not None:
                    vel = 100 if (t - t0) % PPQ == 0 else 88
                    if kind == "A":
                        lead_a.append((t, int(length * 0.92), note, vel))
                        harmony.append((t, int(length * 0.8), note - 12, vel - 20))
                    else:
                        lead_b.append((t, int(length * 0.9), note - 12, vel - 8))
                t += length
            # piano: a chord on each beat, short on the off-beat stabs
            for half in range(2):
                chord = chords[b * 2 + half]
                tones = [midi_note(n) for n in CHORD_TONES[chord][1:]]
                base = t0 + half * 2 * PPQ
                hits = [(0, int(PPQ * 0.9), 78), (PPQ + EIGHTH, int(EIGHTH * 0.8), 70)]
                if last_bar and half == 1:
                    hits = [(0, int(PPQ * 0.9), 78)]
                for off, length, vel in hits:
                    for n in tones:
                        piano.append((base + off, length, n, vel))
                # bass: root, root, fifth, octave in eighths-and-quarters
                root = midi_note(CHORD_TONES[chord][0])
                while root > midi_note("E3"):
                    root -= 12
                line = [(0, PPQ, root), (PPQ, EIGHTH, root), (PPQ + EIGHTH, EIGHTH, root + 7)]
                if last_bar and half == 1:
                    line = [(0, PPQ, root), (PPQ, int(EIGHTH * 0.9), root + 7)]
                for off, length, n in line:
                    bass.append((base + off, int(length * 0.9), n, 96 if off == 0 else 84))
            # drums: kick on 1 and 3, snare on 2 and 4, eighth hats, a crash at each section start, fills
            if b == 0:
                drums.append((t0, EIGHTH, CRASH, 96))
            for beat in range(4):
                bt = t0 + beat * PPQ
                if last_bar and beat == 3:
                    drums.append((bt, EIGHTH, SNARE, 110))
                    drums.append((bt, EIGHTH, KICK, 100))
                    continue
                if b == 7 and beat == 3:
                    for i, drum in enumerate([SNARE, SNARE, TOM_HI, TOM_LO]):
                        drums.append((bt + i * PPQ // 4, PPQ // 4, drum, 90 + 6 * i))
                    continue
                drums.append((bt, EIGHTH, KICK if beat % 2 == 0 else SNARE, 104 if beat % 2 == 0 else 96))
                if beat == 2:
                    drums.append((bt + EIGHTH, EIGHTH, KICK, 80))
                drums.append((bt, EIGHTH, HAT, 72))
                drums.append((bt + EIGHTH, EIGHTH, OPEN_HAT if beat == 3 else HAT, 60))
    return {
        0: (FLUTE, lead_a), 1: (MARIMBA, harmony), 2: (TRUMPET, lead_b),
        3: (PIANO, piano), 4: (BASS, bass), 9: (0, drums),
    }


def _vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def _track(events):
    """events: (tick, sort_key, bytes). Returns an MTrk chunk."""
    data = b""
    now = 0
    for tick, _, msg in sorted(events, key=lambda e: (e[0], e[1])):
        data += _vlq(tick - now) + msg
        now = tick
    data += _vlq(0) + b"\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(data)) + data


def write_midi(path, repeats=1, tail_bars=2):
    """Writes the score `repeats` times in a row, then `tail_bars` of silence for the last notes to ring out."""
    parts = score()
    total = BARS * BAR * repeats + tail_bars * BAR
    tracks = [_track([
        (0, 0, b"\xff\x51\x03" + TEMPO_US.to_bytes(3, "big")),
        (0, 0, b"\xff\x58\x04\x04\x02\x18\x08"),
        (total, 9, b"\xff\x01\x00"),
    ])]
    volumes = {0: 100, 1: 70, 2: 96, 3: 78, 4: 110, 9: 100}
    pans = {0: 52, 1: 76, 2: 56, 3: 44, 4: 64, 9: 64}
    for ch, (program, notes) in sorted(parts.items()):
        ev = [(0, 0, bytes([0xC0 | ch, program])),
              (0, 0, bytes([0xB0 | ch, 7, volumes[ch]])),
              (0, 0, bytes([0xB0 | ch, 10, pans[ch]])),
              (0, 0, bytes([0xB0 | ch, 91, 40])),   # reverb send
              (0, 0, bytes([0xB0 | ch, 93, 0]))]    # no chorus: the render stays time-invariant
        for r in range(repeats):
            shift = r * BARS * BAR
            for start, length, note, vel in notes:
                ev.append((shift + start, 2, bytes([0x90 | ch, note, vel])))
                ev.append((shift + start + max(length, 1), 1, bytes([0x80 | ch, note, 0])))
        tracks.append(_track(ev))
    header = b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), PPQ)
    with open(path, "wb") as f:
        f.write(header + b"".join(tracks))
    return BARS * BAR * TEMPO_US / PPQ / 1e6  # seconds of one pass
