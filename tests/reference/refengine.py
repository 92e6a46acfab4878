"""Reference model of quortun's song loader and synthesizer engine.

Written apart from the C++ program so that the two can be compared byte for
byte: the tables, the built wave slots, and the WAV file and standard output
that `quortun SONG WAV` produces for any song file.

Everything is integer arithmetic with the widths the program uses; where the
C++ types wrap (16-bit countdown, 8-bit voice count arithmetic, the low 16
bits of the channel sums), the code below masks explicitly.

Standard library only.
"""

import math
import os
import struct
import sys
from array import array

M32 = 0xFFFFFFFF

INITIAL_SAMPLERATE = 44100
SAMPLERATE = 48000
NOISE_SEED = 0x12345678
BLOCK_BYTES = 16384
BLOCK_SAMPLES = BLOCK_BYTES // 4


# ---------------------------------------------------------------------------
# Tables
# ---------------------------------------------------------------------------

def build_pitch_table(samplerate):
    """Phase increment per output sample for every whole frequency 0..4095 Hz.

    One waveform cycle is 2^24 phase units, so the increment for i Hz is
    i * 2^24 / samplerate, rounded down.
    """
    return [(i << 24) // samplerate for i in range(4096)]


class NoiseGenerator:
    """The 624-word twisted feedback generator with 32-bit outputs.

    Seeded the reference way (each word from the previous one with the
    multiplier 1812433253).  The engine seeds it once; the noise table takes
    its first 4096 outputs and the waveform editor's random keys draw the
    following ones, so the state after the table matters too.
    """

    N = 624
    M = 397

    def __init__(self, seed):
        mt = [0] * self.N
        mt[0] = seed & M32
        for i in range(1, self.N):
            prev = mt[i - 1]
            mt[i] = (1812433253 * (prev ^ (prev >> 30)) + i) & M32
        self.mt = mt
        self.index = self.N

    def _twist(self):
        mt = self.mt
        n, m = self.N, self.M
        for i in range(n):
            y = (mt[i] & 0x80000000) | (mt[(i + 1) % n] & 0x7FFFFFFF)
            value = mt[(i + m) % n] ^ (y >> 1)
            if y & 1:
                value ^= 0x9908B0DF
            mt[i] = value
        self.index = 0

    def next32(self):
        if self.index >= self.N:
            self._twist()
        y = self.mt[self.index]
        self.index += 1
        y ^= y >> 11
        y ^= (y << 7) & 0x9D2C5680
        y ^= (y << 15) & 0xEFC60000
        y ^= y >> 18
        return y & M32

    def next_byte(self):
        # output * 256 >> 32: the top eight bits
        return self.next32() >> 24


def build_noise_table(generator):
    return [generator.next_byte() for _ in range(4096)]


def build_shape_table():
    """Flat list, row per phase byte p, column per width w: index p*256 + w.

    While p < w the cycle reads half 1 of the wave slot (offsets 256..511),
    stretched over the first w phase steps; afterwards half 0, stretched over
    the remaining 256 - w steps.
    """
    table = [0] * 65536
    for p in range(256):
        row = p * 256
        for w in range(256):
            if p < w:
                table[row + w] = 256 + (p * 256) // (w + 1)
            else:
                table[row + w] = ((p - w) * 256) // (256 - w)
    return table


def build_sine_table():
    # Divisor 511 on purpose: entry 511 comes back to 128 like entry 0.
    # Python's round() rounds ties to even, as the engine does.
    return [128 + round(127 * math.sin(2 * math.pi * i / 511)) for i in range(512)]


DEFAULT_WAVEDEFS = bytes([
    0x01, 0x08, 0x00, 0x00, 0x07, 0x08, 0x00, 0x00,
    0x01, 0x1F, 0x00, 0x00, 0x05, 0x0E, 0x00, 0x00,
    0x00, 0x4F, 0x01, 0x00, 0x00, 0x41, 0x01, 0x00,
    0x00, 0x0F, 0x01, 0x00, 0x06, 0x06, 0x01, 0x00,
])


def _trunc_div(a, b):
    """Integer division truncating toward zero (b > 0)."""
    if a >= 0:
        return a // b
    return -((-a) // b)


def build_wave(wavedefs, slot, sine):
    """Builds the 512 biased bytes of one wave slot from its definition.

    `wavedefs` is a bytearray of 32 bytes (two 16-byte definitions); the
    definition of `slot` is cleaned in place, as the program does, so that it
    reads back with only its meaningful bits.
    """
    base = slot * 16
    out = [0] * 512
    for half in range(2):
        for t in range(256):
            total = 0
            for k in range(2):
                at = base + 8 * half + 4 * k
                wavedefs[at] &= 0x0F
                wavedefs[at + 1] &= 0x7F
                wavedefs[at + 2] &= 3
                wavedefs[at + 3] &= 3
                mult = wavedefs[at]
                amp = wavedefs[at + 1]
                kind = wavedefs[at + 2]
                env = wavedefs[at + 3]
                u = t * (mult + 1)
                if kind == 0:
                    v = sine[u % 512] - 128
                elif kind == 1:
                    v = sine[(u + 128) % 512] - 128
                elif kind == 2:
                    v = ((u >> 1) % 256) - 128
                else:
                    v = 127 if (u % 512) > 255 else -128
                if amp & 0x40:
                    v = -v - 1
                v = _trunc_div(v * (amp & 0x3F), 16)
                if env == 1:
                    v = _trunc_div(v * t, 255)
                elif env == 2:
                    v = _trunc_div(v * (255 - t), 255)
                elif env == 3:
                    e = 2 * t if t < 128 else 511 - 2 * t
                    v = _trunc_div(v * e, 255)
                total += v
            if total < -128:
                total = -128
            elif total > 127:
                total = 127
            out[256 * half + t] = total + 128
    return out


class Tables:
    """Everything the program builds at start-up, in its start-up order."""

    def __init__(self):
        self.shape = build_shape_table()
        self.generator = NoiseGenerator(NOISE_SEED)
        self.noise = build_noise_table(self.generator)
        self.pitch44100 = build_pitch_table(INITIAL_SAMPLERATE)
        self.sine = build_sine_table()
        # start-up proper: the output rate, then the default waveforms
        self.pitch = build_pitch_table(SAMPLERATE)
        self.wavedefs = bytearray(DEFAULT_WAVEDEFS)
        self.wavetable = build_wave(self.wavedefs, 0, self.sine) + \
            build_wave(self.wavedefs, 1, self.sine)
        self._columns = {}

    def wave_column(self, wave, width):
        """For a fixed wave slot and width: the wave byte for each shaping
        input c = 0..255.  Cached, since the mixer only changes width at a
        cycle boundary."""
        key = wave * 256 + width
        col = self._columns.get(key)
        if col is None:
            shape = self.shape
            wt = self.wavetable
            base = wave * 512
            col = [wt[base + shape[c * 256 + width]] for c in range(256)]
            self._columns[key] = col
        return col


_TABLES = None


def tables():
    """The start-up tables, built once per process."""
    global _TABLES
    if _TABLES is None:
        _TABLES = Tables()
    return _TABLES


def pitchstep(pitchtable, fine, octave):
    return pitchtable[((256 + fine) * 8) >> (7 - octave)]


# ---------------------------------------------------------------------------
# Packed stream decoder
# ---------------------------------------------------------------------------

class DepackError(Exception):
    pass


GAMMA_LIMIT = 1 << 31


def depack(src, capacity):
    """Unpacks a packed stream.

    Returns the bytes produced up to the end mark, or None when the stream
    is broken: a copy from offset 0 or from before the start of the output,
    output beyond `capacity`, the source ending before the end mark, or a
    gamma number above 2^31.
    """
    try:
        return _depack(src, capacity)
    except DepackError:
        return None


def _depack(src, capacity):
    src = bytes(src)
    size = len(src)
    out = bytearray()
    pos = 0
    tag = 0
    bits = 0

    def data_byte():
        nonlocal pos
        if pos >= size:
            raise DepackError("source ended")
        b = src[pos]
        pos += 1
        return b

    def bit():
        nonlocal tag, bits, pos
        if bits == 0:
            if pos >= size:
                raise DepackError("source ended")
            tag = src[pos]
            pos += 1
            bits = 8
        bits -= 1
        return (tag >> bits) & 1

    def gamma():
        v = 1
        while True:
            v = v * 2 + bit()
            if v > GAMMA_LIMIT:
                raise DepackError("gamma number too large")
            if not bit():
                return v

    def put(b):
        if len(out) >= capacity:
            raise DepackError("output beyond capacity")
        out.append(b)

    def copy(offset, length):
        if offset == 0 or offset > len(out):
            raise DepackError("bad offset")
        for _ in range(length):
            put(out[len(out) - offset])

    put(data_byte())
    after_match = False
    last_offset = 0          # 0 = not set yet; a reuse of it fails
    while True:
        if not bit():
            put(data_byte())
            after_match = False
            continue
        if not bit():
            g = gamma()
            if not after_match and g == 2:
                copy(last_offset, gamma())
            else:
                high = g - 3 if not after_match else g - 2
                offset = high * 256 + data_byte()
                n = gamma()
                if offset >= 32000:
                    n += 2
                elif offset >= 1280:
                    n += 1
                elif offset < 128:
                    n += 2
                copy(offset, n)
                last_offset = offset
            after_match = True
            continue
        if not bit():
            b = data_byte()
            offset = b >> 1
            if offset == 0:
                return bytes(out)
            copy(offset, 2 + (b & 1))
            last_offset = offset
            after_match = True
            continue
        offset = 0
        for _ in range(4):
            offset = offset * 2 + bit()
        if offset == 0:
            put(0)
        else:
            copy(offset, 1)
        after_match = False


# ---------------------------------------------------------------------------
# Song loader
# ---------------------------------------------------------------------------

ACCEPTED = "accepted"
NOT_A_SONG = "not a song"
TRUNCATED = "truncated header"
PACKED_SIZE_MISSING = "packed size missing"
UNPACKING_FAILED = "unpacking failed"
BAD_VOICE_COUNT = "bad voice count"
FRAMERATE_ZERO = "frame rate 0"
NO_FRAMES = "no frame data"

REJECTION_TEXT = {
    NOT_A_SONG: "?No SID-DUMP file  ERROR",
    TRUNCATED: "?Truncated Header  ERROR",
    PACKED_SIZE_MISSING: "?Compressed Data  ERROR",
    UNPACKING_FAILED: "?Decompression  ERROR",
    BAD_VOICE_COUNT: None,
    FRAMERATE_ZERO: "?Frame Rate 0  ERROR",
    NO_FRAMES: "?No Frame Data  ERROR",
}


class Song:
    """The loaded song: header fields and frame geometry."""

    def __init__(self):
        self.data = b""
        self.sidmode = False
        self.flags = 0
        self.framerate = 0
        self.loopframe = 0
        self.titlelen = 0
        self.unpackedsize = 0
        self.title = b""
        self.dataoffset = 0
        self.contiguous = False
        self.packed = False
        self.lastvoice = 0
        self.framesize = 0
        self.framecount = 0
        self.samplesperframe = 0


def parse_song(data, samplerate=SAMPLERATE):
    """Checks a song file and prepares it; returns (outcome, song).

    The checks run in the program's order, which decides the outcome of a
    file with several faults.
    """
    song = Song()
    data = bytes(data)
    song.data = data
    if len(data) < 3 or data[0:3] not in (b"SYN", b"CYN"):
        return NOT_A_SONG, song
    if len(data) < 16:
        return TRUNCATED, song
    titlelen = data[10] | (data[11] << 8)
    if len(data) < 16 + titlelen:
        return TRUNCATED, song
    song.sidmode = data[0] == ord("C")
    flags = data[3]
    song.flags = flags
    song.framerate = data[4] | (data[5] << 8)
    song.loopframe = struct.unpack_from("<I", data, 6)[0]
    song.titlelen = titlelen
    song.unpackedsize = struct.unpack_from("<I", data, 12)[0]
    song.title = data[16:16 + titlelen]
    # Computed in 32 bits: a long title moves the frame area past 64 KiB.
    song.dataoffset = 16 + titlelen
    song.contiguous = bool(flags & 0x10)
    song.packed = bool(flags & 0x40)
    if song.packed:
        if song.unpackedsize == 0:
            return PACKED_SIZE_MISSING, song
        if song.dataoffset + song.unpackedsize > M32:
            return UNPACKING_FAILED, song
        produced = depack(data[song.dataoffset:], song.unpackedsize)
        if produced is None or len(produced) != song.unpackedsize:
            return UNPACKING_FAILED, song
        data = data[:song.dataoffset] + produced
        song.data = data
    song.lastvoice = ((flags & 15) - 1) & 0xFF
    song.framesize = ((song.lastvoice + 1) * 6) & 0xFF
    if song.lastvoice > 7:
        return BAD_VOICE_COUNT, song
    if song.framerate == 0:
        return FRAMERATE_ZERO, song
    song.samplesperframe = samplerate // song.framerate
    # The area is never shorter than the offset here (checked above), so
    # the signed division of the program is a plain floor division.
    song.framecount = ((len(data) - song.dataoffset) // song.framesize) & M32
    if song.framecount == 0:
        return NO_FRAMES, song
    return ACCEPTED, song


def fetch_frame(song, frame, regs):
    """Copies frame `frame` into regs[0..lastvoice].

    regs[v] is [pitch, pulsewidth, control, volume, cutoff].  A frame index
    at or beyond the frame count copies nothing, so the voices keep what
    they last held (including a pulse width that a decode step forced).
    """
    if frame >= song.framecount:
        return
    d = song.data
    nv = song.lastvoice + 1
    if song.contiguous:
        at = song.dataoffset + frame * song.framesize
        for v in range(nv):
            r = regs[v]
            r[0] = d[at] | (d[at + 1] << 8)
            r[1] = d[at + 2]
            r[2] = d[at + 3]
            r[3] = d[at + 4]
            r[4] = d[at + 5]
            at += 6
    else:
        fc = song.framecount
        plane = fc * nv
        for v in range(nv):
            i = song.dataoffset + v * fc + frame
            r = regs[v]
            r[0] = (d[i] << 8) | d[i + plane]
            r[1] = d[i + 2 * plane]
            r[2] = d[i + 3 * plane]
            r[3] = d[i + 4 * plane]
            r[4] = d[i + 5 * plane]


# ---------------------------------------------------------------------------
# Frame sequencer, voice decoding and mixer
# ---------------------------------------------------------------------------

SOURCE_TABLE = (2, 0, 1, 5, 3, 4, 8, 6, 7)
LEVEL_SHIFT = (0, 1, 3, 16)
HEADROOM = (0, 1, 2, 2, 3, 3, 3, 3)
NONE = 255


class Engine:
    """Engine state of one program run: eight oscillators, the voice
    registers, the play position and the frame countdown."""

    def __init__(self, tabs=None):
        self.t = tabs or tables()
        # voice registers: [pitch, pulsewidth, control, volume, cutoff]
        self.regs = [[0, 0, 0, 0, 0] for _ in range(8)]
        # oscillator parameters (set per frame)
        self.step = [0] * 8
        self.pw = [0] * 8
        self.vol = [0] * 8
        self.cutoff = [0] * 8
        self.sync = [NONE] * 8
        self.ring = [NONE] * 8
        self.wave = [0] * 8
        self.noise = [False] * 8
        self.lshift = [0] * 8
        self.rshift = [0] * 8
        # oscillator running state (kept by the mixer)
        self.lowpass = [0] * 8
        self.width = [0] * 8
        self.lastphase = [0] * 8
        self.output = [0] * 8
        self.wrapped = [False] * 8
        self.phase = [0] * 8
        # flags
        self.syncring = True
        self.pulsefold = True
        self.mutes = [False] * 8
        self.elapsed = 0
        # play state
        self.song = None
        self.frame = 0
        self.looping = False
        self.ended = False
        self.countdown = 0          # 16-bit, as in the program
        self.samples_done = 0
        # (sample index, frame index fetched) of every decode, for reports
        self.decodes = []
        self.force_general = False

    def start(self, song, looping=False):
        self.song = song
        self.frame = 0
        self.ended = False
        self.looping = looping

    # -- frame sequencer --------------------------------------------------

    def decode_frame(self):
        song = self.song
        self.decodes.append((self.samples_done, self.frame))
        fetch_frame(song, self.frame, self.regs)
        self.frame = (self.frame + 1) & M32
        if self.frame == song.framecount:
            if self.looping:
                # a loop point past the end starts over from the beginning
                self.frame = song.loopframe if song.loopframe < song.framecount else 0
            else:
                self.ended = True
        self.elapsed += 300000 // song.framerate
        if self.elapsed > 1799999999:
            self.elapsed = 1799999999
        pitchtable = self.t.pitch
        headroom = HEADROOM[song.lastvoice]
        for v in range(song.lastvoice + 1):
            r = self.regs[v]
            pitch, _, control, volume, cutoff = r
            fine = pitch & 0xFF
            octave = (pitch >> 8) & 7
            if song.sidmode:
                n = control >> 4
                if control & 0x08:
                    self.phase[v] = 0
                    self.lastphase[v] = 0
                # later tests override earlier ones
                if n == 1:
                    r[1] = 0x80
                    self.wave[v] = 1
                if n == 2:
                    r[1] = 0
                    self.wave[v] = 1
                if n & 4:
                    self.wave[v] = 1
                if n == 4:
                    self.wave[v] = 0
                if n == 8:
                    self.wave[v] = 1
                if self.syncring:
                    src = SOURCE_TABLE[v]
                    if src > 7:
                        src = NONE      # the table names a ninth voice
                    self.sync[v] = src if control & 0x02 else NONE
                    if control & 0x04:
                        self.ring[v] = src
                        r[1] = 0x80
                    else:
                        self.ring[v] = NONE
                else:
                    self.sync[v] = NONE
                    self.ring[v] = NONE
                self.step[v] = pitchstep(pitchtable, fine, octave)
                self.vol[v] = 0 if n == 0 else volume
                fold = bool(control & 0x40)
            else:
                if control == 0x10:
                    r[1] = 0
                elif control == 0x20:
                    r[1] = 0x80
                self.step[v] = pitchstep(pitchtable, fine, octave)
                self.vol[v] = volume
                self.sync[v] = NONE
                self.ring[v] = NONE
                self.wave[v] = 0
                fold = control == 0
            # common steps
            if self.mutes[v]:
                self.vol[v] = 0
            self.noise[v] = bool(pitch & 0x800)
            pw = r[1]
            self.cutoff[v] = cutoff
            ls = LEVEL_SHIFT[(pitch >> 14) & 3] + headroom
            rs = LEVEL_SHIFT[(pitch >> 12) & 3] + headroom
            self.lshift[v] = 16 if ls > 15 else ls
            self.rshift[v] = 16 if rs > 15 else rs
            if self.pulsefold and fold:
                if pw > 127:
                    pw = 255 - pw
                pw = 2 * pw + 1
            self.pw[v] = pw

    # -- rendering ----------------------------------------------------------

    def render(self, count):
        """Renders `count` stereo samples; returns the little-endian bytes."""
        L = [0] * count
        R = [0] * count
        spf16 = self.song.samplesperframe & 0xFFFF
        k = 0
        while k < count:
            if self.countdown == 0:
                self.decode_frame()
                self.countdown = spf16
            # The countdown is decremented before every sample, 16 bits
            # wide: a reload of 0 therefore lasts 65536 samples.
            left = self.countdown if self.countdown else 65536
            m = min(left, count - k)
            self.mix(L, R, k, m)
            self.countdown = left - m
            k += m
            self.samples_done += m
        buf = array("H", [0]) * (2 * count)
        for i in range(count):
            buf[2 * i] = L[i] & 0xFFFF
            buf[2 * i + 1] = R[i] & 0xFFFF
        if sys.byteorder != "little":
            buf.byteswap()
        return buf.tobytes()

    def mix(self, L, R, k0, m):
        """Advances voices 0..lastvoice by m samples into L/R[k0 : k0+m].

        Parameters are constant over the stretch (no frame decode inside).
        When no voice takes its sync or ring source from a higher voice that
        is itself being mixed, every voice only depends on lower voices (this
        very sample) or on idle ones (constant), so voices can be run one
        after another over the whole stretch, which is much faster in
        Python.  Otherwise the voices are interleaved sample by sample.
        """
        nv = self.song.lastvoice + 1
        if not self.force_general:
            for v in range(nv):
                for u in (self.sync[v], self.ring[v]):
                    if u != NONE and v < u < nv:
                        break
                else:
                    continue
                break
            else:
                self._mix_by_voice(L, R, k0, m, nv)
                return
        self._mix_interleaved(L, R, k0, m, nv)

    def _mix_interleaved(self, L, R, k0, m, nv):
        """The mixer in its plain form: sample after sample, each sample
        advancing the voices in ascending order."""
        t = self.t
        shape = t.shape
        wt = t.wavetable
        noise = t.noise
        phase = self.phase
        lastphase = self.lastphase
        wrapped = self.wrapped
        width = self.width
        output = self.output
        lowpass = self.lowpass
        step = self.step
        pw = self.pw
        vol = self.vol
        cutoff = self.cutoff
        sync = self.sync
        ring = self.ring
        wave = self.wave
        nz = self.noise
        lsh = self.lshift
        rsh = self.rshift
        voices = range(nv)
        for k in range(k0, k0 + m):
            lsum = 0
            rsum = 0
            for v in voices:
                ph = (phase[v] + step[v]) & M32
                p = (ph >> 16) & 0xFF
                if lastphase[v] & 0x80 and not p & 0x80:
                    width[v] = pw[v]
                    wrapped[v] = True
                else:
                    wrapped[v] = False
                u = sync[v]
                if u != NONE and wrapped[u]:
                    ph = 0
                    p = 0
                phase[v] = ph
                lastphase[v] = p
                c = noise[ph >> 20] if nz[v] else p
                s = wt[wave[v] * 512 + shape[c * 256 + width[v]]]
                u = ring[v]
                if u != NONE:
                    prod = (output[u] - 128) * (s - 128)
                    q = prod >> 7 if prod >= 0 else -((-prod) >> 7)
                    s = (q + 128) & 0xFF
                output[v] = s
                lp = lowpass[v]
                lp += ((s - lp) * (cutoff[v] + 1)) >> 8
                lowpass[v] = lp
                x = (lp - 128) * vol[v]
                lsum += x >> lsh[v]
                rsum += x >> rsh[v]
            L[k] += lsum
            R[k] += rsum

    def _mix_by_voice(self, L, R, k0, m, nv):
        """Same result as _mix_interleaved when every source voice is lower
        than the voice it feeds, or idle."""
        t = self.t
        noise = t.noise
        # per-sample wrap flags / outputs of voices that feed others
        feeds_sync = set()
        feeds_ring = set()
        for v in range(nv):
            if self.sync[v] != NONE and self.sync[v] < v:
                feeds_sync.add(self.sync[v])
            if self.ring[v] != NONE and self.ring[v] < v:
                feeds_ring.add(self.ring[v])
        wraps_of = {}
        outs_of = {}
        end = k0 + m
        for v in range(nv):
            ph = self.phase[v]
            lastp = self.lastphase[v]
            wd = self.width[v]
            lp = self.lowpass[v]
            st = self.step[v]
            pwid = self.pw[v]
            vol = self.vol[v]
            cf1 = self.cutoff[v] + 1
            wave = self.wave[v]
            nz = self.noise[v]
            ls = self.lshift[v]
            rs = self.rshift[v]
            col = t.wave_column(wave, wd)
            u_sync = self.sync[v]
            u_ring = self.ring[v]
            lastwrap = -1
            s = self.output[v]
            if u_sync == NONE and u_ring == NONE and v not in feeds_sync \
                    and v not in feeds_ring:
                for k in range(k0, end):
                    ph = (ph + st) & M32
                    p = (ph >> 16) & 0xFF
                    if lastp & 0x80 and not p & 0x80:
                        if wd != pwid:
                            wd = pwid
                            col = t.wave_column(wave, wd)
                        lastwrap = k
                    lastp = p
                    s = col[noise[ph >> 20]] if nz else col[p]
                    lp += ((s - lp) * cf1) >> 8
                    x = (lp - 128) * vol
                    L[k] += x >> ls
                    R[k] += x >> rs
            else:
                # sync source: per-sample flags of a lower voice, or the
                # constant flag of an idle voice
                sync_list = None
                sync_const = False
                if u_sync != NONE:
                    if u_sync < v:
                        sync_list = wraps_of[u_sync]
                    else:
                        sync_const = self.wrapped[u_sync]
                ring_list = None
                ring_const = None
                if u_ring != NONE:
                    if u_ring < v:
                        ring_list = outs_of[u_ring]
                    else:
                        ring_const = self.output[u_ring] - 128
                want_wraps = v in feeds_sync
                want_outs = v in feeds_ring
                wraps = [False] * m if want_wraps else None
                outs = [0] * m if want_outs else None
                for k in range(k0, end):
                    ph = (ph + st) & M32
                    p = (ph >> 16) & 0xFF
                    if lastp & 0x80 and not p & 0x80:
                        if wd != pwid:
                            wd = pwid
                            col = t.wave_column(wave, wd)
                        lastwrap = k
                        if want_wraps:
                            wraps[k - k0] = True
                    if sync_list is not None:
                        if sync_list[k - k0]:
                            ph = 0
                            p = 0
                    elif sync_const:
                        ph = 0
                        p = 0
                    lastp = p
                    s = col[noise[ph >> 20]] if nz else col[p]
                    if ring_list is not None or ring_const is not None:
                        a = ring_list[k - k0] - 128 if ring_list is not None else ring_const
                        prod = a * (s - 128)
                        q = prod >> 7 if prod >= 0 else -((-prod) >> 7)
                        s = (q + 128) & 0xFF
                    if want_outs:
                        outs[k - k0] = s
                    lp += ((s - lp) * cf1) >> 8
                    x = (lp - 128) * vol
                    L[k] += x >> ls
                    R[k] += x >> rs
                if want_wraps:
                    wraps_of[v] = wraps
                if want_outs:
                    outs_of[v] = outs
            self.phase[v] = ph
            self.lastphase[v] = lastp
            self.width[v] = wd
            self.lowpass[v] = lp
            self.output[v] = s
            self.wrapped[v] = lastwrap == end - 1


# ---------------------------------------------------------------------------
# Batch recording
# ---------------------------------------------------------------------------

def wav_header(data_bytes, samplerate=SAMPLERATE):
    return (b"RIFF" + struct.pack("<I", (data_bytes + 36) if data_bytes else 0)
            + b"WAVE" + b"fmt " + struct.pack("<IHHIIHH", 16, 1, 2, samplerate,
                                              samplerate * 4, 4, 16)
            + b"data" + struct.pack("<I", data_bytes))


class Recording:
    """What one `quortun SONG WAV` run produces."""

    def __init__(self):
        self.stdout = b""
        self.status = 0
        self.wav = b""
        self.outcome = None
        self.song = None
        self.decodes = []       # (sample index, frame fetched) per decode
        self.blocks = 0


def record_batch(song_arg, wav_arg, data, force_general=False):
    """The output of `quortun song_arg wav_arg` for a song file of `data`
    bytes, in a fresh process: standard output, exit status, WAV bytes."""
    rec = Recording()
    line = b"Recording " + os.fsencode(song_arg) + b" to " + os.fsencode(wav_arg) + b"\n"
    outcome, song = parse_song(data)
    rec.outcome = outcome
    rec.song = song
    if outcome != ACCEPTED:
        text = REJECTION_TEXT[outcome]
        rec.stdout = line + (text.encode() + b"\n" if text else b"")
        rec.wav = wav_header(0)
        return rec
    engine = Engine()
    engine.force_general = force_general
    engine.start(song, looping=False)
    chunks = []
    while not engine.ended:
        chunks.append(engine.render(BLOCK_SAMPLES))
    samples = b"".join(chunks)
    rec.blocks = len(chunks)
    rec.wav = wav_header(len(samples)) + samples
    rec.stdout = line + b"Recording Done\n"
    rec.decodes = engine.decodes
    return rec


def frame_at(decodes, sample):
    """The frame index fetched by the decode that governs `sample`."""
    lo, hi = 0, len(decodes) - 1
    if hi < 0 or sample < decodes[0][0]:
        return None
    while lo < hi:
        mid = (lo + hi + 1) // 2
        if decodes[mid][0] <= sample:
            lo = mid
        else:
            hi = mid - 1
    return decodes[lo][1]


def main(argv):
    if len(argv) != 3:
        print("usage: refengine.py SONG WAV", file=sys.stderr)
        return 2
    with open(argv[1], "rb") as f:
        data = f.read()
    rec = record_batch(argv[1], argv[2], data)
    with open(argv[2], "wb") as f:
        f.write(rec.wav)
    sys.stdout.buffer.write(rec.stdout)
    return rec.status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
