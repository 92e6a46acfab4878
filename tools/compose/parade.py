"""Neon Parade: a SID-style song for six voices at 60 frames a second,
about 129 beats a minute in D minor. A pulse lead with a swept width, a
sawtooth bass with a plucked filter, a triangle arpeggio that turns to ring
modulation against the bass in the breakdown, a triangle pad that also
drives a hard-synced lead, and drums: a triangle kick with a falling pitch,
noise snare and hats."""

import math

from compose import Regs, Song, chord_notes, envelope, hertz, pitchword, vibrato

SIXTEENTH = 7  # frames at 60 frames a second
BAR = 16 * SIXTEENTH
BARS = 22

song = Song("Neon Parade", voices=6, frames=BARS * BAR, rate=60, sid=True, layout="columns", packed=True)
LEAD, BASS, ARP, PAD, SYNC, DRUMS = range(6)

PULSE, SAW, TRIANGLE, NOISE = 0x41, 0x21, 0x11, 0x81
SYNCBIT, RINGBIT = 0x02, 0x04

def lead(t, length, hz, fade=1.0):
    width = int(0x50 + 0x30 * math.sin(t * 0.05))
    level = envelope(t, length, 2, 12, 200, 5) * fade
    return Regs(pitchword(vibrato(hz, t, 0.15, 0.3, delay=16), left=1, right=0), width, PULSE, level, 255)

def bass(t, length, hz, fade=1.0):
    level = envelope(t, length, 1, 6, 190, 2) * fade
    return Regs(pitchword(hz), 0, SAW, level, 50 + 180 * math.exp(-t / 4))

def arp(t, length, hz, ring=False):
    level = envelope(t, length, 1, 4, 90, 1, peak=160)
    return Regs(pitchword(hz, left=2, right=0), 0, TRIANGLE | (RINGBIT if ring else 0), level, 255)

def pad(t, length, hz, level=110):
    return Regs(pitchword(hz, left=0, right=2), 0, TRIANGLE, envelope(t, length, 20, 20, level, 20, peak=level),
                180)

# The sync master plays silently; the synced voice's own pitch sweeps above
# it, and only the bend of its cycle changes while the master sets the note.
def master(t, length, hz):
    return Regs(pitchword(hz), 0, TRIANGLE, 0, 255)

def synced(t, length, hz, fade=1.0):
    sweep = 1.6 + 1.6 * (0.5 - 0.5 * math.cos(t * 0.09))
    level = envelope(t, length, 2, 10, 170, 5) * fade
    return Regs(pitchword(hz * sweep, left=0, right=1), 0x80, PULSE | SYNCBIT, level, 220)

def kick(t, length, hz):
    return Regs(pitchword(180 * 0.8 ** t), 0, TRIANGLE, 255 * max(0.0, 1 - t / 8), 255)

def snare(t, length, hz):
    return Regs(pitchword(1600, noise=True), 0, NOISE, 220 * max(0.0, 1 - t / 10), 190)

def hat(t, length, hz, level=90):
    return Regs(pitchword(4000, noise=True, left=1, right=0), 0, NOISE, level * max(0.0, 1 - t / 3), 255)

CHORDS = [("D4", "min"), ("Bb3", "maj"), ("F4", "maj"), ("C4", "maj")]
ROOTS = ["D2", "Bb1", "F2", "C2"]

MELODY_A = [
    [("D5", 4), ("F5", 2), ("A5", 2), ("G5", 4), ("F5", 4)],
    [("D5", 4), ("F5", 2), ("Bb5", 6), ("A5", 4)],
    [("C6", 4), ("A5", 2), ("F5", 2), ("A5", 4), ("C6", 4)],
    [("Bb5", 2), ("A5", 2), ("G5", 4), ("E5", 8)],
]
MELODY_B = [
    [("A4", 8), ("D5", 8)],
    [("F5", 12), ("D5", 4)],
    [("C5", 8), ("F5", 8)],
    [("E5", 16)],
]
MELODY_C = [
    [("D6", 2), ("C6", 2), ("A5", 4), ("F5", 2), ("G5", 2), ("A5", 4)],
    [("Bb5", 4), ("A5", 2), ("G5", 2), ("F5", 4), ("D5", 4)],
    [("F5", 2), ("G5", 2), ("A5", 4), ("C6", 4), ("A5", 4)],
    [("G5", 4), ("E5", 4), ("C5", 4), ("E5", 4)],
]

def phrase(voice, bar, notes_by_bar, instrument, semitones=0, **extra):
    start = bar * BAR
    for notes in notes_by_bar:
        for name, sixteenths in notes:
            song.note(voice, start, sixteenths * SIXTEENTH, hertz(name) * 2 ** (semitones / 12), instrument,
                      **extra)
            start += sixteenths * SIXTEENTH

# Lead: A, rest while the synced voice sings B, A again, then C.
phrase(LEAD, 2, MELODY_A, lead)
phrase(LEAD, 10, MELODY_A, lead)
phrase(LEAD, 16, MELODY_C, lead)

# The synced lead: B over its silent master, and in C a third below the lead.
phrase(PAD, 6, MELODY_B, master)
phrase(SYNC, 6, MELODY_B, synced)
phrase(PAD, 16, MELODY_C, master, semitones=-12)
phrase(SYNC, 16, MELODY_C, synced, semitones=-12, fade=0.7)

# The pad holds the chord root where the master is not needed.
for bar in list(range(2, 6)) + list(range(10, 16)) + [20, 21]:
    root = CHORDS[bar % 4][0] if bar < 20 else "D4"
    song.note(PAD, bar * BAR, BAR, hertz(root) / 2, pad)

# Bass in eighths: root with octave and fifth jumps; it drops out for the
# first bar of the breakdown and fades at the end.
BASSLINE = [0, 12, 0, 0, 12, 0, 7, 12]
for bar in range(BARS):
    if bar == 14:
        continue
    root = hertz(ROOTS[bar % 4] if bar < 20 else "D2")
    for k, step in enumerate(BASSLINE):
        song.note(BASS, bar * BAR + 2 * k * SIXTEENTH, 2 * SIXTEENTH, root * 2 ** (step / 12), bass,
                  fade=1.0 if bar < 20 else 0.8 - 0.3 * (bar - 20))

# Arpeggio by sixteenths; in the breakdown it rings against the bass.
for bar in range(2, 20):
    tones = chord_notes(*CHORDS[bar % 4])
    for k in range(16):
        order = [0, 1, 2, 3, 2, 1, 3, 2][k % 8]
        song.note(ARP, bar * BAR + k * SIXTEENTH, SIXTEENTH, tones[order] * (2 if bar in (14, 15) else 1), arp,
                  ring=bar in (14, 15))

# Drums: kick on one and three (and a push in odd bars), snare on two and
# four, hats between; only hats in the breakdown; one last kick.
for bar in range(BARS - 2):
    for k in range(16):
        at = bar * BAR + k * SIXTEENTH
        if bar in (14, 15):
            if k % 2 == 0:
                song.note(DRUMS, at, SIXTEENTH, 0, hat, level=60 + 4 * k)
        elif k in (0, 8) or (k == 10 and bar % 2):
            song.note(DRUMS, at, SIXTEENTH, 0, kick)
        elif k in (4, 12) and bar >= 2:
            song.note(DRUMS, at, SIXTEENTH, 0, snare)
        elif k % 2 == 0:
            song.note(DRUMS, at, SIXTEENTH, 0, hat)
song.note(DRUMS, (BARS - 2) * BAR, 2 * BAR, 0, kick)

song.write()
