"""A five-minute song for eight voices, for timing the engine: a chord cycle
played by bass, two arpeggios, a pad, two leads and a drum voice, each pass
of the cycle moved to another key. With the argument SYN it uses native
registers, with CYN SID-style control, where one lead is hard-synced to the
pad and one arpeggio rings against the bass. With RINGS it is SID-style too,
and every voice syncs to or rings against the one before it in its group of
three, so that the voices of each group drive each other in a circle (the
last group's first voice takes the unplayed ninth voice as its source).
With CIRCLES it is SID-style, voices 0-2 each synced to and ringing
against the one before in a circle, and voices 3-5 synced in a circle, the
song where the way to a seek goes sample by sample.

    longsong.py SYN|CYN|RINGS|CIRCLES
"""

import math
import sys

from compose import Regs, Song, chord_notes, envelope, hertz, pitchword, vibrato

sid = sys.argv[1] in ("CYN", "RINGS", "CIRCLES")
circles = sys.argv[1] == "RINGS"
EIGHTH = 12
BAR = 8 * EIGHTH
BARS = 156  # 5 minutes at 50 frames a second

song = Song("Long song, eight voices", voices=8, frames=BARS * BAR, rate=50, sid=sid)
BASS, ARP, LEAD, PAD, SYNCED, ARP2, LEAD2, DRUMS = range(8)

if sid:
    PULSE, SAW, TRIANGLE, NOISE = 0x41, 0x21, 0x11, 0x81
else:
    PULSE, SAW, TRIANGLE, NOISE = 0x00, 0x10, 0x20, 0x10


def voice(control, level, cutoff, left=0, right=0, width=0x80, wobble=0.0):
    def play(t, length, hz):
        return Regs(pitchword(vibrato(hz, t, wobble, 0.3, 10), left=left, right=right),
                    int(width + 0x30 * math.sin(t * 0.06)) if control == PULSE else width, control,
                    envelope(t, length, 2, 8, level, 3), cutoff(t) if callable(cutoff) else cutoff)
    return play


# The sync and ring bits of each voice: in circles every voice has one.
SYNC, RING = (0x02, 0x04) if sid else (0, 0)
if sys.argv[1] == "CIRCLES":
    drive = {BASS: SYNC | RING, ARP: SYNC | RING, LEAD: SYNC | RING, PAD: SYNC, SYNCED: SYNC, ARP2: SYNC}
elif circles:
    drive = {BASS: RING, ARP: RING, LEAD: SYNC, PAD: SYNC, SYNCED: SYNC, ARP2: RING, LEAD2: SYNC, DRUMS: RING}
else:
    drive = {ARP: RING, SYNCED: SYNC}

bass = voice(SAW | drive.get(BASS, 0), 190, lambda t: 60 + 170 * math.exp(-t / 5))
arp = voice(TRIANGLE | drive.get(ARP, 0), 110, 230, left=0, right=2)
arp2 = voice(TRIANGLE | drive.get(ARP2, 0), 90, 200, left=2, right=0)
lead = voice(PULSE | drive.get(LEAD, 0), 200, 255, left=1, wobble=0.12)
lead2 = voice(PULSE | drive.get(LEAD2, 0), 150, 180, right=1, wobble=0.1)
pad = voice(TRIANGLE | drive.get(PAD, 0), 80, 160)
synced = voice(PULSE | drive.get(SYNCED, 0), 140, 220)


def drum(kind):
    def play(t, length, hz):
        if kind == "kick":
            return Regs(pitchword(160 * 0.8 ** t), 0, TRIANGLE | drive.get(DRUMS, 0), 255 * max(0.0, 1 - t / 8), 255)
        noisehz, level, decay = (1500, 210, 10) if kind == "snare" else (4000, 80, 3)
        return Regs(pitchword(noisehz, noise=True), 0, NOISE | drive.get(DRUMS, 0), level * max(0.0, 1 - t / decay), 230)
    return play


CYCLE = [("A3", "min"), ("F3", "maj"), ("C4", "maj"), ("G3", "maj"), ("D4", "min"), ("A3", "min"),
         ("E3", "maj"), ("E3", "maj")]
for bar in range(BARS):
    key = 2 ** (((bar // len(CYCLE)) * 5 % 12 - 5) / 12)
    root, kind = CYCLE[bar % len(CYCLE)]
    tones = [hz * key for hz in chord_notes(root, kind)]
    at = bar * BAR
    for k in range(8):
        song.note(BASS, at + k * EIGHTH, EIGHTH, tones[0] / 4 * (2 if k % 4 == 3 else 1), bass)
    for k in range(16):
        song.note(ARP, at + k * 6, 6, tones[[0, 1, 2, 3, 2, 1, 2, 1][k % 8]], arp)
        song.note(ARP2, at + k * 6, 6, tones[[3, 2, 1, 0][k % 4]] * 2, arp2)
    song.note(PAD, at, BAR, tones[0] / 2, pad)
    song.note(SYNCED, at, BAR, tones[2], synced)
    for k, step in enumerate([0, 2, 1, 3, 2, 1, 0, 2]):
        song.note(LEAD, at + k * EIGHTH, EIGHTH, tones[step] * 2, lead)
    for k, step in enumerate([2, 1, 3, 0]):
        song.note(LEAD2, at + k * 2 * EIGHTH, 2 * EIGHTH, tones[step], lead2)
    for k in range(16):
        kind = "kick" if k in (0, 8) else "snare" if k in (4, 12) else "hat" if k % 2 == 0 else None
        if kind:
            song.note(DRUMS, at + k * 6, 6, 0, drum(kind))

song.write()
