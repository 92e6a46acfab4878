"""Builders of song files for the reference check.

- song_file(): header, title and frame area in either layout, any voice
  count, native ("SYN") or SID-style ("CYN") signature, optionally packed.
- Packer: writes a packed stream the program's decoder accepts, using every
  token kind the data allow (literal, block match with a new offset or the
  last offset again, short match, tiny token, end mark).
- generate_songs(seed): a fixed, varied set of test songs, accepted and
  rejected ones, each with a short note saying what it exercises.

Standard library only.
"""

import random
import struct

# ---------------------------------------------------------------------------
# File layout
# ---------------------------------------------------------------------------

CONTIGUOUS = 0x10
PACKED = 0x40


def frame_area(frames, contiguous):
    """frames: list of frames, each a list of voice records
    (pitch, pulsewidth, control, volume, cutoff), all frames with the same
    number of voices."""
    if not frames:
        return b""
    nv = len(frames[0])
    if contiguous:
        out = bytearray()
        for frame in frames:
            assert len(frame) == nv
            for pitch, pw, ctrl, vol, cut in frame:
                out += bytes((pitch & 0xFF, pitch >> 8, pw, ctrl, vol, cut))
        return bytes(out)
    # column layout: six planes; inside a plane voice 0's frames, then
    # voice 1's...; the pitch word is stored high byte first (plane 0).
    planes = [bytearray() for _ in range(6)]
    for v in range(nv):
        for frame in frames:
            pitch, pw, ctrl, vol, cut = frame[v]
            planes[0].append(pitch >> 8)
            planes[1].append(pitch & 0xFF)
            planes[2].append(pw)
            planes[3].append(ctrl)
            planes[4].append(vol)
            planes[5].append(cut)
    return b"".join(bytes(p) for p in planes)


def header(signature=b"SYN", flags=0x11, framerate=50, loopframe=0, titlelen=0,
           unpackedsize=0):
    assert len(signature) == 3
    return (signature + bytes((flags & 0xFF,)) + struct.pack("<H", framerate & 0xFFFF)
            + struct.pack("<I", loopframe & 0xFFFFFFFF) + struct.pack("<H", titlelen & 0xFFFF)
            + struct.pack("<I", unpackedsize & 0xFFFFFFFF))


def song_file(frames=None, *, area=None, sid=False, signature=None, voices=None,
              contiguous=True, packed=False, framerate=50, loopframe=0, title=b"",
              titlelen=None, unpackedsize=None, flag_bits=0, trailing=b"",
              stream=None, pack_seed=1, pack_stats=None):
    """A complete song file.

    Either `frames` (laid out by `contiguous`) or a ready `area` is given.
    `voices` overrides the voice nibble (default: the frames' voice count);
    `flag_bits` ORs in other bits (5 and 7 are ignored by the loader).
    For packed songs the area is packed unless a ready `stream` is given;
    `unpackedsize` defaults to the area's length.  `trailing` is appended
    after the area or stream (bytes after the last whole frame, or after the
    end mark).  The packer's token counts are added to `pack_stats`.
    """
    if area is None:
        area = frame_area(frames or [], contiguous)
    if voices is None:
        voices = len(frames[0]) if frames else 1
    flags = (voices & 15) | (CONTIGUOUS if contiguous else 0) | (PACKED if packed else 0) \
        | flag_bits
    if signature is None:
        signature = b"CYN" if sid else b"SYN"
    if packed:
        if stream is None:
            packer = Packer(random.Random(pack_seed))
            stream = packer.pack(area)
            if pack_stats is not None:
                for kind, count in packer.stats.items():
                    pack_stats[kind] = pack_stats.get(kind, 0) + count
        body = stream
        if unpackedsize is None:
            unpackedsize = len(area)
    else:
        body = area
        if unpackedsize is None:
            unpackedsize = 0
    if titlelen is None:
        titlelen = len(title)
    return header(signature, flags, framerate, loopframe, titlelen, unpackedsize) \
        + title + body + trailing


# ---------------------------------------------------------------------------
# Packer
# ---------------------------------------------------------------------------

class BitWriter:
    """Interleaves control bits and data bytes the way the decoder reads
    them: a tag byte is placed where its first control bit is needed."""

    def __init__(self):
        self.out = bytearray()
        self.tagpos = -1
        self.bits = 0

    def byte(self, b):
        self.out.append(b & 0xFF)

    def bit(self, b):
        if self.bits == 0:
            self.tagpos = len(self.out)
            self.out.append(0)
            self.bits = 8
        self.bits -= 1
        if b:
            self.out[self.tagpos] |= 1 << self.bits

    def control(self, *bs):
        for b in bs:
            self.bit(b)

    def gamma(self, v):
        """v >= 2: the bits below the leading 1, each followed by a
        continue bit (1 more, 0 last)."""
        assert v >= 2
        n = v.bit_length()
        for i in range(n - 2, -1, -1):
            self.bit((v >> i) & 1)
            self.bit(1 if i > 0 else 0)

    def literal(self, b):
        self.bit(0)
        self.byte(b)

    def end(self):
        """The end mark; returns the finished stream."""
        self.control(1, 1, 0)
        self.byte(0)
        return bytes(self.out)


def length_correction(offset):
    if offset >= 32000:
        return 2
    if offset >= 1280:
        return 1
    if offset < 128:
        return 2
    return 0


def min_block_length(offset):
    return 2 + length_correction(offset)


class Packer:
    """Greedy packer.  The random generator only varies the choice between
    valid encodings (so that every token kind shows up); the result always
    unpacks to the input."""

    def __init__(self, rng=None, variety=0.1, max_len=600):
        self.rng = rng or random.Random(0)
        self.variety = variety
        self.max_len = max_len
        self.stats = {}

    def _count(self, kind):
        self.stats[kind] = self.stats.get(kind, 0) + 1

    # token writers ------------------------------------------------------

    def literal(self, w, b):
        w.bit(0)
        w.byte(b)
        self._count("literal")

    def block(self, w, offset, n, after_match):
        w.bit(1)
        w.bit(0)
        w.gamma((offset >> 8) + (2 if after_match else 3))
        w.byte(offset & 0xFF)
        w.gamma(n - length_correction(offset))
        if offset >= 32000:
            self._count("block>=32000")
        elif offset >= 1280:
            self._count("block>=1280")
        elif offset >= 128:
            self._count("block>=128")
        else:
            self._count("block<128")
        if after_match and (offset >> 8) == 0:
            self._count("block g=2 after match")

    def reuse(self, w, n):
        w.bit(1)
        w.bit(0)
        w.gamma(2)
        w.gamma(n)
        self._count("reuse")

    def short(self, w, offset, n):
        assert 1 <= offset <= 127 and n in (2, 3)
        w.bit(1)
        w.bit(1)
        w.bit(0)
        w.byte(offset * 2 + (n - 2))
        self._count("short")

    def tiny(self, w, offset):
        w.bit(1)
        w.bit(1)
        w.bit(1)
        for i in range(3, -1, -1):
            w.bit((offset >> i) & 1)
        self._count("tiny zero" if offset == 0 else "tiny")

    def end(self, w, byte=0):
        w.bit(1)
        w.bit(1)
        w.bit(0)
        w.byte(byte)
        self._count("end")

    # matching -----------------------------------------------------------

    @staticmethod
    def _match_len(data, i, offset, limit):
        n = 0
        j = i - offset
        while n < limit and data[i + n] == data[j + n]:
            n += 1
        return n

    def pack(self, data, end_byte=0):
        """Packs `data` (at least one byte)."""
        data = bytes(data)
        assert data
        rng = self.rng
        w = BitWriter()
        w.byte(data[0])
        chains = {}
        pairs = {}
        size = len(data)

        def remember(pos):
            if pos + 3 <= size:
                chains.setdefault(data[pos:pos + 3], []).append(pos)
            if pos + 2 <= size:
                pairs.setdefault(data[pos:pos + 2], []).append(pos)

        remember(0)
        i = 1
        after = False
        last = 0
        while i < size:
            limit = min(self.max_len, size - i)
            # last offset again (only right after a literal or tiny token)
            reuse_len = 0
            if not after and last and last <= i:
                reuse_len = self._match_len(data, i, last, limit)
            # longest new-offset match among recent and oldest candidates
            best_len, best_off = 0, 0
            chain = chains.get(data[i:i + 3]) if i + 3 <= size else None
            if chain:
                cands = chain[-24:] + chain[:6]
                far_pick = rng.random() < 0.3
                for j in cands:
                    off = i - j
                    n = self._match_len(data, i, off, limit)
                    if n < min_block_length(off):
                        continue
                    if n > best_len or (n == best_len and far_pick and off > best_off):
                        best_len, best_off = n, off
            # short match: offsets 1..127, two or three bytes
            short_len, short_off = 0, 0
            for j in reversed(pairs.get(data[i:i + 2], ())):
                off = i - j
                if off > 127:
                    break
                n = self._match_len(data, i, off, min(3, size - i))
                if n >= 2 and n > short_len:
                    short_len, short_off = n, off
                    if n == 3:
                        break
            # tiny token: a zero byte, or one byte from offsets 1..15
            tiny_off = -1
            if data[i] == 0:
                tiny_off = 0
            else:
                for off in range(1, min(15, i) + 1):
                    if data[i - off] == data[i]:
                        tiny_off = off
                        break
            options = []
            if reuse_len >= 2:
                options.append(("reuse", reuse_len))
            if best_len:
                options.append(("block", best_len))
            if short_len:
                options.append(("short", short_len))
            if tiny_off >= 0:
                options.append(("tiny", 1))
            options.append(("literal", 1))
            if rng.random() < self.variety:
                kind, n = rng.choice(options)
            else:
                kind, n = max(options, key=lambda o: (o[1], o[0] == "reuse"))
            if kind == "reuse":
                if rng.random() < 0.2 and n > 2:
                    n = rng.randint(2, n)
                self.reuse(w, n)
                after = True
            elif kind == "block":
                if rng.random() < 0.2 and n > min_block_length(best_off):
                    n = rng.randint(min_block_length(best_off), n)
                self.block(w, best_off, n, after)
                last = best_off
                after = True
            elif kind == "short":
                self.short(w, short_off, n)
                last = short_off
                after = True
            elif kind == "tiny":
                self.tiny(w, tiny_off)
                after = False
            else:
                self.literal(w, data[i])
                after = False
            for pos in range(i, i + n):
                remember(pos)
            i += n
        self.end(w, end_byte)
        return bytes(w.out)


# ---------------------------------------------------------------------------
# Register content
# ---------------------------------------------------------------------------

SID_NIBBLE_WEIGHTS = [2, 3, 3, 2, 4, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1]


def pitch_word(fine, octave, noise=False, leftatt=0, rightatt=0):
    return (fine & 0xFF) | ((octave & 7) << 8) | (0x800 if noise else 0) \
        | ((rightatt & 3) << 12) | ((leftatt & 3) << 14)


def _att(rng):
    return rng.choice((0, 0, 0, 1, 1, 2, 3))


def _width(rng):
    return rng.choice((0, 0x7F, 0x80, 0xFF, rng.randrange(256), rng.randrange(256),
                       rng.randrange(256), 0x30, 0xF0, 0x55))


def _sid_control(rng, sync_ring_rate=0.3, test_rate=0.08):
    n = rng.choices(range(16), SID_NIBBLE_WEIGHTS)[0]
    c = n << 4
    if rng.random() < 0.7:
        c |= 0x01
    if rng.random() < sync_ring_rate:
        c |= 0x02
    if rng.random() < sync_ring_rate:
        c |= 0x04
    if rng.random() < test_rate:
        c |= 0x08
    return c


def _native_control(rng):
    r = rng.random()
    if r < 0.35:
        return 0x00
    if r < 0.55:
        return 0x10
    if r < 0.75:
        return 0x20
    return rng.choice((0x01, 0x11, 0x21, 0x30, 0x40, 0x80, 0xFF, rng.randrange(256)))


def voice_track(rng, nframes, sid, noise_rate=0.12):
    """Registers of one voice over `nframes` frames: values are held for
    several frames (so latches, filters, sync and ring have time to act),
    with occasional slides of pitch and pulse width."""
    fine = rng.randrange(256)
    octave = rng.choice((0, 1, 2, 3, 4, 4, 5, 5, 6, 7))
    noise = rng.random() < noise_rate
    la, ra = _att(rng), _att(rng)
    pw = _width(rng)
    ctrl = _sid_control(rng) if sid else _native_control(rng)
    vol = rng.choice((255, 255, 200, 128, 64, 0, rng.randrange(256)))
    cut = rng.choice((255, 255, 128, 40, 8, 1, 0, rng.randrange(256)))
    fine_slide = 0
    pw_slide = 0
    track = []
    hold = 0
    for _ in range(nframes):
        if hold == 0:
            hold = rng.randint(1, 8)
            if rng.random() < 0.5:
                fine = rng.randrange(256)
                octave = rng.randrange(8)
            if rng.random() < 0.15:
                noise = not noise if rng.random() < 0.5 else rng.random() < noise_rate
            if rng.random() < 0.3:
                la, ra = _att(rng), _att(rng)
            if rng.random() < 0.4:
                pw = _width(rng)
            if rng.random() < 0.5:
                ctrl = _sid_control(rng) if sid else _native_control(rng)
            if rng.random() < 0.4:
                vol = rng.choice((255, 180, 90, 0, rng.randrange(256)))
            if rng.random() < 0.4:
                cut = rng.choice((255, 200, 64, 10, 2, 0, rng.randrange(256)))
            fine_slide = rng.choice((0, 0, 0, 1, -1, 3, -5, 17))
            pw_slide = rng.choice((0, 0, 0, 1, -2, 8, 31))
        else:
            # a test bit usually lasts one frame only
            if sid and ctrl & 0x08 and rng.random() < 0.8:
                ctrl &= ~0x08
        hold -= 1
        fine = (fine + fine_slide) & 0xFF
        pw = (pw + pw_slide) & 0xFF
        track.append((pitch_word(fine, octave, noise, la, ra), pw, ctrl, vol, cut))
    return track


def random_frames(rng, nframes, voices, sid, noise_rate=0.12):
    tracks = [voice_track(rng, nframes, sid, noise_rate) for _ in range(voices)]
    return [[tracks[v][f] for v in range(voices)] for f in range(nframes)]


def noise_frames(rng, nframes, voices):
    """Every register random every frame."""
    return [[(rng.randrange(65536), rng.randrange(256), rng.randrange(256),
              rng.randrange(256), rng.randrange(256)) for _ in range(voices)]
            for _ in range(nframes)]


def sid_group_frames(rng, nframes, voices):
    """SID-style voices in groups of three with sync and ring set on purpose:
    a steady source voice, a synced voice at a lower pitch, a ring-modulated
    voice; all filters and widths held over long stretches."""
    frames = []
    setups = []
    for v in range(voices):
        role = v % 3
        octave = rng.randrange(3, 7)
        fine = rng.randrange(256)
        if role == 0:
            ctrl = rng.choice((0x41, 0x21, 0x11, 0x43, 0x45, 0x47, 0x23, 0x15))
        elif role == 1:
            ctrl = rng.choice((0x23, 0x43, 0x13, 0x27, 0x47, 0x83, 0x33))
            octave = max(0, octave - 2)
        else:
            ctrl = rng.choice((0x15, 0x25, 0x45, 0x17, 0x47, 0x55, 0x65, 0x35))
        setups.append([fine, octave, ctrl, rng.randrange(256), rng.choice((255, 160, 30)),
                       _att(rng), _att(rng), rng.random() < 0.15])
    for f in range(nframes):
        frame = []
        for v in range(voices):
            s = setups[v]
            if rng.random() < 0.08:
                s[2] = _sid_control(rng, 0.5, 0.05)
            if rng.random() < 0.1:
                s[0] = rng.randrange(256)
                s[1] = rng.randrange(8)
            s[3] = (s[3] + 3) & 0xFF
            frame.append((pitch_word(s[0], s[1], s[7], s[5], s[6]), s[3], s[2],
                          rng.choice((255, 255, 200)), s[4]))
        frames.append(frame)
    return frames


def repeating_frames(rng, nframes, voices, sid, period):
    """A pattern that repeats every `period` frames, with small changes, so
    that a packed stream finds long matches at far offsets."""
    base = random_frames(rng, period, voices, sid)
    frames = []
    for f in range(nframes):
        fr = list(base[f % period])
        if rng.random() < 0.02:
            v = rng.randrange(voices)
            p, pw, c, vol, cut = fr[v]
            fr[v] = (p, pw ^ 0x10, c, vol, cut)
        frames.append(fr)
    return frames


# ---------------------------------------------------------------------------
# Broken packed streams
# ---------------------------------------------------------------------------

def stream_offset_beyond_output():
    w = BitWriter()
    w.byte(0x41)
    w.literal(0x42)
    w.control(1, 0)
    w.gamma(3)              # new offset, high byte 0 after a literal
    w.byte(5)               # offset 5 with only two bytes produced
    w.gamma(2)
    return w.end()


def stream_block_offset_zero():
    w = BitWriter()
    w.byte(0x41)
    w.control(1, 0)
    w.gamma(3)
    w.byte(0)               # offset 0
    w.gamma(2)
    return w.end()


def stream_reuse_unset():
    w = BitWriter()
    w.byte(0x41)
    w.literal(0x41)
    w.control(1, 0)
    w.gamma(2)              # last offset again, but none was set
    w.gamma(2)
    return w.end()


def stream_tiny_beyond_output():
    w = BitWriter()
    w.byte(0x41)
    w.control(1, 1, 1)
    w.control(0, 1, 1, 1)      # offset 7 with one byte produced
    return w.end()


def stream_short_beyond_output():
    w = BitWriter()
    w.byte(0x41)
    w.control(1, 1, 0)
    w.byte(2 * 3)           # offset 3, length 2, one byte produced
    return w.end()


def stream_huge_gamma():
    """A block match whose gamma number runs far beyond 2^31."""
    w = BitWriter()
    w.byte(0x41)
    w.control(1, 0)
    w.control(*[1] * 80)
    w.control(0, 0)
    w.byte(1)
    w.gamma(2)
    return w.end()


def stream_offset_wraps_32bits(prefix):
    """After `prefix` literal bytes, a block match whose offset is
    2^32 + 1: far beyond the output, though its low 32 bits are 1 (so that
    offset arithmetic wrapping at 32 bits would copy 6 bytes and, after six
    literals, produce exactly 12)."""
    w = BitWriter()
    w.byte(prefix[0])
    for b in prefix[1:]:
        w.literal(b)
    w.control(1, 0)
    w.gamma((1 << 24) + 3)  # high byte 2^24 after a literal
    w.byte(1)
    w.gamma(4)
    return w.end()


def stream_without_end(area, keep=None):
    """A valid stream without its last byte (the end mark's data byte), or
    cut down to its first `keep` bytes."""
    s = Packer(random.Random(5)).pack(area)
    return s[:-1] if keep is None else s[:keep]


# ---------------------------------------------------------------------------
# The test set
# ---------------------------------------------------------------------------

class TestSong:
    def __init__(self, name, data, note, filename=None):
        self.name = name
        self.data = data
        self.note = note
        # file name without extension (the WAV file gets the same base name)
        self.filename = filename or name


_generated = {}


def generate_songs(seed=20240516):
    """The fixed set of songs the cross-check records (built once per seed
    and process)."""
    if seed not in _generated:
        _generated[seed] = _generate_songs(seed, {})
    return _generated[seed]


def packer_use(seed=20240516):
    """How often the packer used each token kind in the packed test songs."""
    generate_songs(seed)
    return _generated[seed].pack_stats


class SongList(list):
    pack_stats = None


def _generate_songs(seed, stats):
    rng = random.Random(seed)
    songs = SongList()
    songs.pack_stats = stats

    def add(name, data, note, filename=None):
        songs.append(TestSong(name, data, note, filename))

    # --- accepted songs: varied registers, both dialects and layouts -------
    rates = (50, 60, 44, 70, 50, 100, 1000, 50, 60, 25, 300)
    for i in range(48):
        sid = i % 2 == 1
        voices = 1 + (i * 3 + i // 16) % 8
        rate = rates[i % len(rates)]
        seconds = rng.uniform(0.2, 2.0)
        nframes = max(2, int(seconds * rate))
        contiguous = (i // 2) % 2 == 0
        frames = random_frames(rng, nframes, voices, sid)
        title = bytes(rng.randrange(32, 256) for _ in range(rng.choice((0, 5, 31))))
        loop = rng.choice((0, nframes - 1, nframes, 0xFFFFFFFF))
        add("mixed%02d" % i, song_file(frames, sid=sid, contiguous=contiguous, framerate=rate,
                                       title=title, loopframe=loop),
            "%s, %d voices, %s layout, %d fps, %d frames"
            % ("SID-style" if sid else "native", voices, "contiguous" if contiguous else "column",
               rate, nframes))

    for i in range(12):
        voices = (3, 6, 8, 4, 7, 2, 5, 8, 3, 6, 1, 4)[i]
        rate = (50, 60, 70, 50, 44, 200, 50, 1000, 60, 50, 50, 70)[i]
        nframes = int(rng.uniform(0.3, 1.0) * rate)
        frames = sid_group_frames(rng, nframes, voices)
        add("groups%02d" % i, song_file(frames, sid=True, contiguous=i % 2 == 0, framerate=rate),
            "SID-style sync/ring groups, %d voices, %d fps" % (voices, rate))

    for i in range(8):
        voices = (8, 3, 5, 1, 2, 4, 6, 7)[i]
        sid = i % 2 == 0
        nframes = 12 + 6 * i
        frames = noise_frames(rng, nframes, voices)
        add("noisy%02d" % i, song_file(frames, sid=sid, contiguous=i < 2, framerate=60),
            "random registers every frame, %d voices" % voices)

    # every SID control byte once per frame, on a 3-voice group
    frames = []
    for c in range(256):
        frames.append([(pitch_word(c, 5, c % 7 == 0, c & 3, (c >> 2) & 3), c, c, 255, 255 - c),
                       (pitch_word(255 - c, 3), 0x40, (c * 5) & 0xFF, 200, 128),
                       (pitch_word(c // 2, 6), 0x90, (c * 11 + 3) & 0xFF, 255, 255)])
    add("sidall", song_file(frames, sid=True, contiguous=True, framerate=1000),
        "all 256 SID-style control bytes, 1000 fps")
    frames = []
    for c in range(256):
        frames.append([(pitch_word(c, 4, False, (c >> 4) & 3, (c >> 6) & 3), 255 - c, c, 255, c),
                       (pitch_word(c, 2, c % 5 == 0), c, (0x00, 0x10, 0x20)[c % 3], 255, 255)])
    add("nativeall", song_file(frames, sid=False, contiguous=False, framerate=1000),
        "all 256 native control bytes, column layout, 1000 fps")

    # test bit held on the last frame: after the end the held registers keep
    # clearing the phase every frame
    frames = random_frames(rng, 20, 3, True)
    frames[-1] = [(pitch_word(100, 5), 0x80, 0x49, 255, 255),
                  (pitch_word(10, 6), 0x20, 0x21, 255, 255),
                  (pitch_word(10, 6), 0x20, 0x27, 255, 200)]
    add("heldtest", song_file(frames, sid=True, framerate=50),
        "test bit held in the last frame, SID-style")

    # a file name with blanks and bytes above 127 appears as given on
    # standard output
    add("oddname", song_file(random_frames(rng, 10, 2, False), framerate=50),
        "file name with blanks and non-ASCII bytes",
        filename="odd name \u00e9\u00df x.y")

    # idle voices as sources: voice 3 of a 4-voice SID-style song takes
    # voice 5, voice 6 of a 7-voice one names a ninth voice
    for voices in (4, 5, 7):
        frames = sid_group_frames(rng, 25, voices)
        for f in frames:
            for v in range(3, voices):
                p, pw, c, vol, cut = f[v]
                f[v] = (p, pw, (c & 0xF1) | 0x06, vol, cut)
        add("idlesource%d" % voices, song_file(frames, sid=True, framerate=50),
            "SID-style, %d voices, upper voices synced to and ring-modulated by idle or "
            "missing voices" % voices)

    # the last frame decoded right at a block boundary, or just before one
    for rate, nframes in ((50, 65), (50, 64), (48000, 4096), (48000, 4097), (48000, 4095)):
        frames = random_frames(rng, nframes, 1, rate == 50)
        add("boundary%d_%d" % (rate, nframes), song_file(frames, sid=rate == 50, framerate=rate),
            "%d frames at %d fps: last frame near a block boundary" % (nframes, rate))

    # 100 frames at 50 fps: 96000 samples, recorded as 24 whole blocks
    add("hundred50", song_file(random_frames(rng, 100, 3, False), contiguous=False,
                               title=b"hello", framerate=50),
        "100 frames at 50 fps, 3 voices, column layout")

    # frame rates
    for rate, nframes, voices in ((1, 2, 2), (44, 25, 4), (48000, 3000, 2), (24000, 2500, 3),
                                  (47999, 100, 1), (50000, 2, 1), (65535, 2, 2)):
        sid = rate % 2 == 0
        frames = random_frames(rng, nframes, voices, sid)
        add("rate%d" % rate, song_file(frames, sid=sid, contiguous=nframes % 2 == 0,
                                       framerate=rate),
            "%d fps, %d frames, %d voices" % (rate, nframes, voices))

    # many frames: fetch offsets far beyond 64 KiB in both layouts
    frames = random_frames(rng, 40000, 2, False)
    add("manyframescol", song_file(frames, contiguous=False, framerate=24000),
        "40000 frames at 24000 fps, column layout")
    frames = random_frames(rng, 30000, 3, True)
    add("manyframes", song_file(frames, sid=True, contiguous=True, framerate=16000),
        "30000 frames at 16000 fps, contiguous layout")

    # a long title puts the frame area beyond 64 KiB
    frames = random_frames(rng, 15, 2, False)
    add("longtitle", song_file(frames, title=bytes(rng.randrange(256) for _ in range(65530)),
                               framerate=50),
        "title of 65530 bytes")
    frames = random_frames(rng, 10, 2, True)
    add("longtitlepacked",
        song_file(frames, sid=True, packed=True, contiguous=False, framerate=50,
                  title=b"T" * 65525),
        "packed, title of 65525 bytes")

    # trailing bytes after the last whole frame, ignored flag bits 5 and 7
    frames = random_frames(rng, 21, 3, False)
    add("trailing", song_file(frames, contiguous=True, framerate=60,
                              trailing=b"\x01\x02\x03\x04\x05", flag_bits=0xA0),
        "5 trailing bytes, flag bits 5 and 7 set")
    frames = random_frames(rng, 17, 5, True)
    add("trailingcol", song_file(frames, sid=True, contiguous=False, framerate=50,
                                 trailing=bytes(range(29))),
        "column layout with 29 trailing bytes")
    add("oneframe", song_file(random_frames(rng, 1, 4, True), sid=True, framerate=50),
        "a single frame")

    # packed songs
    for i in range(10):
        voices = (3, 8, 1, 6, 2, 4, 5, 7, 3, 2)[i]
        sid = i % 2 == 0
        nframes = (40, 25, 60, 30, 50, 45, 20, 35, 70, 10)[i]
        frames = random_frames(rng, nframes, voices, sid)
        add("packed%02d" % i, song_file(frames, sid=sid, packed=True, contiguous=i % 2 == 1,
                                        pack_stats=stats,
                                        framerate=(50, 60, 70, 50, 100, 44, 50, 60, 1000, 1)[i],
                                        pack_seed=i,
                                        trailing=b"\xFF\x00" if i == 2 else b""),
            "packed, %d voices, %d frames" % (voices, nframes))
    # a long packed song whose repeats reach offsets of 32000 and more
    frames = repeating_frames(rng, 800, 8, True, 700)
    add("packedfar", song_file(frames, sid=True, packed=True, contiguous=True, framerate=1000,
                               pack_seed=77, pack_stats=stats),
        "packed 8 voices, 800 frames, far repeats")
    # packed area that is not a whole number of frames
    frames = random_frames(rng, 30, 3, False)
    area = frame_area(frames, True) + b"\x10\x20\x30\x40"
    add("packedtrail", song_file(area=area, voices=3, packed=True, contiguous=True,
                                 framerate=50, pack_stats=stats),
        "packed area with 4 bytes after the last whole frame")

    # --- rejected files -------------------------------------------------
    good = song_file(random_frames(rng, 5, 2, False), framerate=50)
    add("sig_lower", b"syn" + good[3:], "lower-case native signature")
    add("sig_lowerc", b"cyn" + good[3:], "lower-case SID-style signature")
    add("sig_other", b"SYM" + good[3:], "other signature")
    add("sig_binary", b"\x00\xff\x10" + good[3:], "binary signature")
    add("empty", b"", "empty file")
    add("two", b"SY", "two bytes")
    add("three", b"SYN", "three bytes, right signature")
    add("threebad", b"ABC", "three bytes, wrong signature")
    add("fifteen", good[:15], "fifteen bytes")
    add("fifteenbad", b"XYN" + good[3:15], "fifteen bytes, wrong signature")
    add("sixteen", good[:16], "header only, no frames")
    add("titlepast", header(b"SYN", 0x11, 50, 0, 100, 0) + b"x" * 60,
        "title running past the end of the file")
    add("titlepastpacked", header(b"CYN", 0x51, 50, 0, 20, 0) + b"x" * 19,
        "packed, size 0, title past the end: truncated first")
    add("titleexact", header(b"SYN", 0x11, 50, 0, 10, 0) + b"y" * 10,
        "title ending at the end of the file")
    add("noframe", header(b"SYN", 0x12, 50, 0, 0, 0) + b"z" * 11, "11 bytes for 2 voices")
    add("framerate0", song_file(random_frames(rng, 4, 1, False), framerate=0), "frame rate 0")
    add("framerate0noframe", header(b"SYN", 0x11, 0, 0, 0, 0) + b"q" * 5,
        "frame rate 0 and no whole frame: frame rate first")
    add("truncatedbadvoices", header(b"CYN", 0x0C, 0, 0, 0, 0)[:14],
        "14 bytes, voice nibble 12: truncated first")
    add("packedsize0framerate0", song_file(area=b"", voices=1, packed=True,
                                           unpackedsize=0, framerate=0, stream=b"\x00"),
        "packed, size 0, frame rate 0: size first")
    add("framerate0bad", song_file(random_frames(rng, 4, 1, False), framerate=0, voices=0),
        "frame rate 0 and voice nibble 0: bad voice count first")
    for nibble in (0, 9, 15):
        add("voices%d" % nibble,
            song_file(area=frame_area(random_frames(rng, 4, 2, False), True), voices=nibble),
            "voice nibble %d" % nibble)
    area = frame_area(random_frames(rng, 6, 2, True), False)
    add("packedvoices0", song_file(area=area, voices=0, packed=True, contiguous=False, sid=True),
        "packed, voice nibble 0: unpacked, then bad voice count")
    add("packedvoices0broken",
        song_file(area=area, voices=0, packed=True, stream=stream_offset_beyond_output(),
                  unpackedsize=len(area)),
        "packed, voice nibble 0, broken stream: unpacking fails first")
    add("packedsize0", song_file(area=area, voices=2, packed=True, unpackedsize=0),
        "packed with unpacked size 0")
    add("packedsize0badvoices", song_file(area=area, voices=12, packed=True, unpackedsize=0),
        "packed with unpacked size 0 and voice nibble 12")
    add("packedshort", song_file(area=area, voices=2, packed=True, unpackedsize=len(area) + 1),
        "stream unpacks to one byte less than the size")
    add("packedlong", song_file(area=area, voices=2, packed=True, unpackedsize=len(area) - 1),
        "stream unpacks to one byte more than the size")
    add("packedcut", song_file(area=area, voices=2, packed=True,
                               stream=stream_without_end(area), unpackedsize=len(area)),
        "stream ends before its end mark")
    add("packedhalf", song_file(area=area, voices=2, packed=True,
                                stream=stream_without_end(area, 20), unpackedsize=len(area)),
        "stream cut after 20 bytes")
    add("packedempty", song_file(area=area, voices=2, packed=True, stream=b"",
                                 unpackedsize=len(area)),
        "packed with no stream at all")
    for name, stream in (("offsetbeyond", stream_offset_beyond_output()),
                         ("offsetzero", stream_block_offset_zero()),
                         ("reuseunset", stream_reuse_unset()),
                         ("tinybeyond", stream_tiny_beyond_output()),
                         ("shortbeyond", stream_short_beyond_output()),
                         ("hugegamma", stream_huge_gamma()),
                         ("offsetwrap", stream_offset_wraps_32bits(bytes(range(1, 7))))):
        add("broken_" + name, song_file(area=b"", voices=2, packed=True, stream=stream,
                                        unpackedsize=12),
            "broken packed stream: " + name)
    add("packedoverflow", song_file(area=area, voices=2, packed=True,
                                    unpackedsize=0xFFFFFFF0),
        "data offset + unpacked size is 2^32")
    add("packedoverflowtitle", song_file(area=area, voices=2, packed=True, title=b"abcd",
                                         unpackedsize=0xFFFFFFFE),
        "title 4, unpacked size 2^32 - 2: sum does not fit 32 bits")
    add("packednoframe", song_file(area=b"\x01\x02\x03\x04\x05", voices=1, packed=True),
        "packed to 5 bytes: no whole frame")
    add("packedframerate0", song_file(random_frames(rng, 3, 3, True), sid=True, packed=True,
                                      framerate=0),
        "packed with frame rate 0")
    return songs
