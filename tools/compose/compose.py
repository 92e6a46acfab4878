"""A small kit for writing songs as listings for songtool.

A song is a grid of frames; each voice holds one register set per frame
(pitch word, pulse width, control, volume, cutoff). Notes are placed on the
grid with an instrument: a function that gives the registers for each frame
of the note, from its start, so that envelopes, vibrato and sweeps are
plain arithmetic on the frame count.
"""

import math
import sys

NOTE_STEPS = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


def hertz(note):
    """'A4' is 440 Hz; sharps as 'C#5', flats as 'Bb3'."""
    step = NOTE_STEPS[note[0]]
    rest = note[1:]
    if rest.startswith("#"):
        step, rest = step + 1, rest[1:]
    elif rest.startswith("b"):
        step, rest = step - 1, rest[1:]
    midi = 12 * (int(rest) + 1) + step
    return 440.0 * 2 ** ((midi - 69) / 12)


def transpose(note, semitones):
    hz = hertz(note) * 2 ** (semitones / 12)
    return hz


def pitchword(hz, noise=False, left=0, right=0):
    """Octave o spans 2^(o+4) Hz upwards in 256 linear steps of 'fine'.
    left and right are attenuation codes: 0 full, 1 half, 2 an eighth,
    3 silent."""
    octave = max(0, min(7, int(math.floor(math.log2(max(hz, 16) / 16)))))
    fine = max(0, min(255, round(hz / 2 ** (octave - 4)) - 256))
    return (fine | octave << 8 | (0x800 if noise else 0) | (right & 3) << 12 | (left & 3) << 14)


class Regs:
    __slots__ = ("pitch", "pulsewidth", "control", "volume", "cutoff")

    def __init__(self, pitch=0, pulsewidth=0, control=0, volume=0, cutoff=255):
        self.pitch = pitch
        self.pulsewidth = pulsewidth
        self.control = control
        self.volume = volume
        self.cutoff = cutoff


class Song:
    def __init__(self, title, voices, frames, rate=50, sid=False, layout="contiguous", packed=False):
        self.title = title
        self.sid = sid
        self.rate = rate
        self.layout = layout
        self.packed = packed
        self.frames = frames
        self.grid = [[Regs() for _ in range(voices)] for _ in range(frames)]

    def note(self, voice, start, length, note, instrument, **extra):
        """Plays note (a name or a frequency) on voice from frame start for
        length frames, letting the instrument fill every frame; a note
        running past the end of the song is cut there."""
        hz = hertz(note) if isinstance(note, str) else note
        for t in range(length):
            f = start + t
            if 0 <= f < self.frames:
                self.grid[f][voice] = instrument(t, length, hz, **extra)

    def listing(self):
        lines = [
            "signature " + ("CYN" if self.sid else "SYN"),
            "layout " + self.layout,
            "packed " + ("yes" if self.packed else "no"),
            "rate %d" % self.rate,
            "loop 0",
            "title " + self.title,
            "voices %d" % len(self.grid[0]),
            "frames",
        ]
        for frame in self.grid:
            lines.append("  ".join("%04X %02X %02X %02X %02X" % (
                r.pitch, r.pulsewidth & 255, r.control, max(0, min(255, int(r.volume))),
                max(0, min(255, int(r.cutoff)))) for r in frame))
        return "\n".join(lines) + "\n"

    def write(self):
        sys.stdout.write(self.listing())


def envelope(t, length, attack, decay, sustain, release, peak=255):
    """Volume at frame t of a note: rise over attack frames, fall over decay
    frames to sustain, and fall to 0 over the last release frames."""
    if t < attack:
        level = peak * (t + 1) / attack
    elif t < attack + decay:
        level = peak - (peak - sustain) * (t - attack + 1) / decay
    else:
        level = sustain
    left = length - t
    if left <= release:
        level = min(level, sustain * left / (release + 1))
    return level


def vibrato(hz, t, depth, speed, delay=0):
    """A slow wobble of the pitch after delay frames, depth in semitones."""
    if t < delay:
        return hz
    return hz * 2 ** (depth * math.sin((t - delay) * speed) / 12)


def chord_notes(root, kind):
    """Frequencies of a chord from its root name: 'min' or 'maj'."""
    third = 3 if kind == "min" else 4
    base = hertz(root)
    return [base, base * 2 ** (third / 12), base * 2 ** (7 / 12), base * 2]
