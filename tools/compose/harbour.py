"""Harbour Lights: a native song for four voices, 125 beats a minute in
A minor. Melody with a swept pulse width, an organ bass with a plucked
filter, a chord arpeggio panned left, and a drum voice that plays a
falling-pitch kick, a noise snare and noise hats."""

import math

from compose import Regs, Song, chord_notes, envelope, hertz, pitchword, vibrato

EIGHTH = 12  # frames at 50 frames a second
BAR = 8 * EIGHTH
BARS = 16

song = Song("Harbour Lights", voices=4, frames=BARS * BAR, rate=50, sid=False)
LEAD, BASS, ARP, DRUMS = range(4)

# Control 0x00 with pulse folding: the folded width decides how much of
# each cycle reads the squarer half of the waveform.
def lead(t, length, hz, fade=1.0):
    width = int(0x40 + 0x38 * math.sin(t * 0.07))
    level = envelope(t, length, 2, 10, 190, 4) * fade
    return Regs(pitchword(vibrato(hz, t, 0.12, 0.35, delay=14), left=0, right=1), width, 0x00, level,
                200)

# Control 0x10: the whole cycle from the smooth half, an organ tone; the
# filter opens at the start of each note and closes again.
def bass(t, length, hz, fade=1.0):
    level = envelope(t, length, 1, 8, 175, 2) * fade
    return Regs(pitchword(hz), 0, 0x10, level, 70 + 150 * math.exp(-t / 5))

# Control 0x20: half the cycle from each half of the waveform.
def arp(t, length, hz, fade=1.0):
    level = envelope(t, length, 1, 5, 70, 1, peak=150) * fade
    return Regs(pitchword(hz, left=0, right=2), 0x80, 0x20, level, 230)

def kick(t, length, hz):
    return Regs(pitchword(150 * 0.78 ** t), 0, 0x10, 255 * max(0.0, 1 - t / 9), 255)

def snare(t, length, hz):
    return Regs(pitchword(1400, noise=True), 0, 0x10, 210 * max(0.0, 1 - t / 11), 170)

def hat(t, length, hz):
    return Regs(pitchword(3800, noise=True, left=1, right=0), 0, 0x10, 80 * max(0.0, 1 - t / 3), 255)

CHORDS = [("A3", "min"), ("F3", "maj"), ("C4", "maj"), ("G3", "maj")]
BASSROOTS = ["A2", "F2", "C3", "G2"]

MELODY = [
    [("E5", 2), ("C5", 1), ("D5", 1), ("E5", 2), ("A4", 2)],
    [("F5", 3), ("E5", 1), ("C5", 4)],
    [("E5", 1), ("D5", 1), ("C5", 1), ("D5", 1), ("E5", 2), ("G5", 2)],
    [("D5", 6), (None, 2)],
    [("A5", 2), ("G5", 1), ("E5", 1), ("C5", 2), ("E5", 2)],
    [("F5", 1), ("E5", 1), ("D5", 1), ("C5", 1), ("A4", 4)],
    [("C5", 2), ("D5", 1), ("E5", 1), ("G5", 2), ("E5", 2)],
    [("D5", 3), ("B4", 1), ("G4", 4)],
]
ANSWER = [
    [("A5", 1), ("G5", 1), ("E5", 1), ("G5", 1), ("A5", 2), ("C6", 2)],
    [("A5", 3), ("G5", 1), ("F5", 4)],
    [("G5", 1), ("E5", 1), ("C5", 1), ("E5", 1), ("G5", 2), ("E5", 2)],
    [("D5", 4), ("B4", 2), ("D5", 2)],
]

def play_melody(bar, phrase):
    start = bar * BAR
    for notes in phrase:
        for name, eighths in notes:
            if name:
                song.note(LEAD, start, eighths * EIGHTH, name, lead)
            start += eighths * EIGHTH

play_melody(2, MELODY)
play_melody(10, ANSWER)
song.note(LEAD, 14 * BAR, 2 * BAR, "A4", lead, fade=0.8)

# Bass in eighths: root, rest, root, octave, rest, root, octave, fifth.
BASSLINE = [0, None, 0, 12, None, 0, 12, 7]
for bar in range(BARS - 2):
    root = hertz(BASSROOTS[bar % 4])
    for k, step in enumerate(BASSLINE):
        if step is not None:
            song.note(BASS, bar * BAR + k * EIGHTH, EIGHTH, root * 2 ** (step / 12), bass)
song.note(BASS, 14 * BAR, 2 * BAR, "A2", bass)

# Sixteenth-note arpeggio over the chord from the third bar on, slowing to
# eighths for the ending.
for bar in range(2, BARS):
    tones = chord_notes(*CHORDS[bar % 4] if bar < 14 else CHORDS[0])
    step = EIGHTH // 2 if bar < 14 else EIGHTH
    for k in range(BAR // step):
        order = [0, 1, 2, 3, 2, 1, 2, 1][k % 8]
        song.note(ARP, bar * BAR + k * step, step, tones[order], arp, fade=1.0 if bar < 14 else 0.6)

# Drums by sixteenths: kicks on the beats one and three (and a push before
# three every other bar), snares on two and four, hats between.
for bar in range(BARS - 1):
    for k in range(16):
        at = bar * BAR + k * (EIGHTH // 2)
        if k in (0, 8) or (k == 6 and bar % 2):
            song.note(DRUMS, at, 6, 0, kick)
        elif k in (4, 12) and bar >= 2:
            song.note(DRUMS, at, 6, 0, snare)
        elif k % 2 == 0:
            song.note(DRUMS, at, 6, 0, hat)

song.write()
