"""Checks of the reference model on its own, against the values the
program's behaviour is defined by (table entries, decoder and mixer cases,
recorder block counts), and of the song builders (the packer's streams must
unpack to their input).  Run standalone or from crosscheck.py.
"""

import os
import random
import struct
import sys

# keep the source tree free of compiled files
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import refengine as ref  # noqa: E402
import songgen as gen  # noqa: E402


class Checker:
    def __init__(self):
        self.failures = []
        self.count = 0

    def eq(self, what, got, want):
        self.count += 1
        if got != want:
            self.failures.append("%s: got %r, expected %r" % (what, got, want))

    def true(self, what, cond):
        self.count += 1
        if not cond:
            self.failures.append(what)


def check_tables(c):
    t = ref.tables()
    for i, v in ((0, 0), (1, 349), (16, 5592), (440, 153791), (2048, 715827), (4095, 1431306),
                 (256, 89478), (17, t.pitch[17])):
        c.eq("pitch[%d] at 48000" % i, t.pitch[i], v)
    c.eq("pitch[440] at 44100", t.pitch44100[440], 167391)
    c.eq("pitchstep(0, 0)", ref.pitchstep(t.pitch, 0, 0), 5592)
    c.eq("pitchstep(255, 7)", ref.pitchstep(t.pitch, 255, 7), t.pitch[4088])
    c.eq("pitchstep(15, 0)", ref.pitchstep(t.pitch, 15, 0), t.pitch[16])
    c.eq("pitchstep(16, 0)", ref.pitchstep(t.pitch, 16, 0), t.pitch[17])
    c.eq("pitchstep(0, 4)", ref.pitchstep(t.pitch, 0, 4), 89478)
    c.eq("noise first", t.noise[:8], [198, 9, 167, 225, 181, 100, 111, 242])
    c.eq("noise last", t.noise[-4:], [189, 150, 193, 231])
    c.eq("noise reproducible", ref.build_noise_table(ref.NoiseGenerator(ref.NOISE_SEED)), t.noise)
    # the standard library's generator of the same kind, given our seeded
    # state, must produce the same outputs
    g = ref.NoiseGenerator(ref.NOISE_SEED)
    r = random.Random()
    r.setstate((3, tuple(g.mt) + (624,), None))
    c.eq("noise vs library generator", [r.getrandbits(32) >> 24 for _ in range(4096)], t.noise)
    sh = t.shape
    c.eq("shape width 0", [sh[p * 256] for p in range(256)], list(range(256)))
    c.eq("shape width 128", [sh[p * 256 + 128] for p in (0, 127, 128, 255)], [256, 508, 0, 254])
    c.eq("shape width 255", [sh[p * 256 + 255] for p in range(256)],
         [256 + p for p in range(255)] + [0])
    c.eq("shape row w col w", [sh[w * 256 + w] for w in range(256)], [0] * 256)
    c.true("shape row w-1 col w in half 1",
           all(256 <= sh[(w - 1) * 256 + w] <= 511 for w in range(1, 256)))
    c.true("shape range", all(0 <= e <= 511 for e in sh))
    sine = t.sine
    c.eq("sine[0]", sine[0], 128)
    c.eq("sine[511]", sine[511], 128)
    c.eq("sine first max", sine.index(255), 121)
    c.eq("sine first min", sine.index(1), 377)
    c.eq("sine extremes", (max(sine), min(sine)), (255, 1))


def check_waves(c):
    t = ref.tables()
    wt = t.wavetable
    at = (0, 64, 128, 192, 255)
    c.eq("slot 0 half 0", [wt[i] for i in at], [128, 191, 128, 65, 122])
    c.eq("slot 0 half 1", [wt[256 + i] for i in at], [128, 255, 127, 0, 118])
    c.eq("slot 0 half 1 run of 255", wt[266:375], [255] * 109)
    c.eq("slot 0 half 1 before run", wt[265] != 255 and wt[375] != 255, True)
    c.eq("slot 0 half 1 run of 0", wt[394:503], [0] * 109)
    c.eq("slot 0 half 1 around zeros", wt[393] != 0 and wt[503] != 0, True)
    c.eq("slot 1 half 0", [wt[512 + i] for i in at], [0, 39, 128, 216, 253])
    c.eq("slot 1 half 1", [wt[768 + i] for i in at], [255, 244, 128, 11, 0])
    c.eq("defaults stay clean", bytes(t.wavedefs), ref.DEFAULT_WAVEDEFS)
    sine = t.sine

    def build(half0, half1=None):
        d = bytearray(32)
        d[0:8] = bytes(half0)
        d[8:16] = bytes(half1 if half1 is not None else half0)
        return ref.build_wave(d, 0, sine), d

    slot, _ = build([0] * 8)
    c.eq("all zero", slot, [128] * 512)
    slot, _ = build([0, 0x40, 0, 0, 0, 0, 0, 0])
    c.eq("inverted gain 0", slot, [128] * 512)
    slot, _ = build([1, 16, 3, 0, 0, 0, 0, 0])
    c.eq("square m1", slot[:256], [0] * 128 + [255] * 128)
    slot, _ = build([1, 16, 2, 0, 0, 0, 0, 0])
    c.eq("saw m1", slot[:256], list(range(256)))
    slot, _ = build([0, 0x50, 3, 0, 0, 0, 0, 0])
    c.eq("inverted square m0", slot[:256], [255] * 256)
    slot, _ = build([0, 0x50, 3, 3, 0, 0, 0, 0])
    c.eq("inverted square TRI", (slot[0], slot[128]), (128, 255))
    slot, _ = build([1, 63, 0, 0, 1, 63, 0, 0])
    c.eq("overdriven sines", (slot[64], slot[192]), (255, 0))
    slot, d = build([0xFF] * 8)
    c.eq("0xFF cleaned", bytes(d[0:16]), bytes([0x0F, 0x7F, 3, 3] * 4))
    slot2, _ = build([0x0F, 0x7F, 3, 3] * 2)
    c.eq("0xFF builds as cleaned", slot, slot2)
    slot, d = build([0, 0xBF, 0, 0, 0, 0x80, 0, 0])
    c.eq("amp bit 7 ignored", bytes(d[0:8]), bytes([0, 0x3F, 0, 0, 0, 0, 0, 0]))


def check_depack(c):
    c.eq("abc example", ref.depack(bytes.fromhex("612B626303B000"), 100), b"abcabcabcabc")
    c.eq("short/tiny example", ref.depack(bytes.fromhex("78DC03396000"), 100),
         bytes.fromhex("787878780078"))
    c.eq("reuse example", ref.depack(bytes.fromhex("616462046318" + "00"), 100), b"ababcbc")
    # first token is the end mark
    w = gen.BitWriter()
    w.byte(0x33)
    w.bit(1), w.bit(1), w.bit(0), w.byte(0)
    c.eq("end first", ref.depack(bytes(w.out) + b"\xAA", 10), b"\x33")
    w = gen.BitWriter()
    w.byte(0x33)
    w.bit(1), w.bit(1), w.bit(0), w.byte(1)
    c.eq("end byte 01", ref.depack(bytes(w.out), 10), b"\x33")
    c.eq("end first capacity exact", ref.depack(bytes(w.out), 1), b"\x33")
    # block matches with coded length 2 at the thresholds
    for offset, want in ((127, 4), (128, 2), (1279, 2), (1280, 3), (31999, 3), (32000, 4)):
        prefix = bytes(random.Random(offset).randrange(256) for _ in range(offset))
        p = gen.Packer()
        w = gen.BitWriter()
        w.byte(prefix[0])
        for b in prefix[1:]:
            w.bit(0)
            w.byte(b)
        w.bit(1), w.bit(0)
        w.gamma((offset >> 8) + 3)
        w.byte(offset & 0xFF)
        w.gamma(2)
        p.end(w)
        out = ref.depack(bytes(w.out), 100000)
        c.eq("block offset %d length" % offset, len(out) - offset if out else None, want)
    # after a match, g = 2 means a new offset with high byte 0
    w = gen.BitWriter()
    w.byte(1)
    for b in (2, 3, 4):
        w.bit(0)
        w.byte(b)
    w.bit(1), w.bit(1), w.bit(0), w.byte(2 * 2)         # short: offset 2, 2 bytes
    w.bit(1), w.bit(0), w.gamma(2), w.byte(3), w.gamma(2)  # offset 3, length 4
    w.bit(1), w.bit(1), w.bit(0), w.byte(0)
    c.eq("g=2 after match", ref.depack(bytes(w.out), 100), bytes([1, 2, 3, 4, 3, 4, 4, 3, 4, 4]))
    # failures
    c.eq("empty source", ref.depack(b"", 10), None)
    c.eq("beyond capacity", ref.depack(bytes.fromhex("612B626303B000"), 11), None)
    c.eq("capacity exact", ref.depack(bytes.fromhex("612B626303B000"), 12), b"abcabcabcabc")
    c.eq("cut before end", ref.depack(bytes.fromhex("612B626303B0"), 100), None)
    for name in ("stream_offset_beyond_output", "stream_block_offset_zero", "stream_reuse_unset",
                 "stream_tiny_beyond_output", "stream_short_beyond_output", "stream_huge_gamma"):
        c.eq(name, ref.depack(getattr(gen, name)(), 100), None)
    area = bytes(range(40)) * 3
    c.eq("cut before the end byte", ref.depack(gen.stream_without_end(area), 1000), None)
    c.eq("uncut", ref.depack(gen.stream_without_end(area) + b"\x00", 1000), area)
    c.eq("offset wrapping 32 bits", ref.depack(gen.stream_offset_wraps_32bits(b"abcdef"), 100),
         None)
    # packer round trips, and every token kind shows up
    rng = random.Random(99)
    kinds = {}
    for n in range(60):
        size = rng.choice((1, 2, 3, 10, 100, 1000, 5000))
        mode = n % 4
        if mode == 0:
            data = bytes(rng.randrange(256) for _ in range(size))
        elif mode == 1:
            data = bytes(rng.choice((0, 1, 2, 0x80)) for _ in range(size))
        elif mode == 2:
            base = bytes(rng.randrange(256) for _ in range(rng.randint(1, 300)))
            data = (base * (size // len(base) + 1))[:size]
        else:
            data = gen.frame_area(gen.random_frames(rng, max(1, size // 18), 3, n % 2 == 0), True)
        p = gen.Packer(random.Random(n))
        stream = p.pack(data, end_byte=n % 2)
        for k, v in p.stats.items():
            kinds[k] = kinds.get(k, 0) + v
        c.eq("round trip %d (%d bytes)" % (n, len(data)), ref.depack(stream, len(data)), data)
        c.eq("round trip %d with trailing bytes" % n, ref.depack(stream + b"\x17\x00", len(data)),
             data)
    far = gen.repeating_frames(random.Random(3), 800, 8, True, 700)
    data = gen.frame_area(far, True)
    p = gen.Packer(random.Random(77))
    stream = p.pack(data)
    c.eq("far round trip", ref.depack(stream, len(data)), data)
    for k, v in p.stats.items():
        kinds[k] = kinds.get(k, 0) + v
    used = gen.packer_use()
    for kind in ("literal", "block<128", "block>=128", "block>=1280", "block>=32000", "reuse",
                 "short", "tiny", "tiny zero", "end", "block g=2 after match"):
        c.true("packer never used token kind %r" % kind, kinds.get(kind, 0) > 0)
        c.true("packed test songs never use token kind %r" % kind, used.get(kind, 0) > 0)


def check_loader(c):
    rng = random.Random(5)
    frames = gen.noise_frames(rng, 100, 3)
    song = gen.song_file(frames, contiguous=False, title=b"hello")
    c.eq("column file length", len(song), 21 + 1800)
    outcome, s = ref.parse_song(song)
    c.eq("column outcome", outcome, ref.ACCEPTED)
    c.eq("column geometry", (s.dataoffset, s.framesize, s.framecount), (21, 18, 100))
    pitch, pw, ctrl, vol, cut = frames[7][2]
    c.eq("column offsets", (song[228], song[528], song[828], song[1128], song[1428], song[1728]),
         (pitch >> 8, pitch & 0xFF, pw, ctrl, vol, cut))
    regs = [[0] * 5 for _ in range(8)]
    ref.fetch_frame(s, 7, regs)
    c.eq("column fetch", regs[2], list(frames[7][2]))
    song = gen.song_file(frames, contiguous=True, title=b"hello")
    c.eq("contiguous offset", song[159:165],
         bytes((pitch & 0xFF, pitch >> 8, pw, ctrl, vol, cut)))
    outcome, s = ref.parse_song(song)
    regs = [[0] * 5 for _ in range(8)]
    ref.fetch_frame(s, 7, regs)
    c.eq("contiguous fetch", regs[:3], [list(r) for r in frames[7]])
    regs2 = [list(r) for r in regs]
    ref.fetch_frame(s, 100, regs)
    c.eq("fetch past the end keeps registers", regs, regs2)
    outcome, s = ref.parse_song(gen.header(b"SYN", 0x13) + bytes(1000))
    c.eq("1000 bytes 3 voices", s.framecount, 55)
    outcome, s = ref.parse_song(gen.header(b"CYN", 0x13, 50) + bytes(18))
    c.eq("CYN", (outcome, s.sidmode, s.samplesperframe), (ref.ACCEPTED, True, 960))
    outcome, s = ref.parse_song(gen.header(b"SYN", 0x13, 60) + bytes(18))
    c.eq("SYN", (outcome, s.sidmode, s.samplesperframe), (ref.ACCEPTED, False, 800))
    outcome, s = ref.parse_song(gen.header(b"SYN", 0x13, 44) + bytes(18))
    c.eq("44 fps", s.samplesperframe, 1090)
    expected = {
        "sig_lower": ref.NOT_A_SONG, "empty": ref.NOT_A_SONG, "two": ref.NOT_A_SONG,
        "three": ref.TRUNCATED, "fifteen": ref.TRUNCATED, "fifteenbad": ref.NOT_A_SONG,
        "titlepast": ref.TRUNCATED, "titlepastpacked": ref.TRUNCATED,
        "titleexact": ref.NO_FRAMES, "noframe": ref.NO_FRAMES, "framerate0": ref.FRAMERATE_ZERO,
        "framerate0bad": ref.BAD_VOICE_COUNT, "voices0": ref.BAD_VOICE_COUNT,
        "voices9": ref.BAD_VOICE_COUNT, "voices15": ref.BAD_VOICE_COUNT,
        "packedvoices0": ref.BAD_VOICE_COUNT, "packedvoices0broken": ref.UNPACKING_FAILED,
        "packedsize0": ref.PACKED_SIZE_MISSING, "packedsize0badvoices": ref.PACKED_SIZE_MISSING,
        "packedshort": ref.UNPACKING_FAILED, "packedlong": ref.UNPACKING_FAILED,
        "packedcut": ref.UNPACKING_FAILED, "packedhalf": ref.UNPACKING_FAILED, "packedempty": ref.UNPACKING_FAILED,
        "packedoverflow": ref.UNPACKING_FAILED, "packednoframe": ref.NO_FRAMES,
        "packedframerate0": ref.FRAMERATE_ZERO, "longtitle": ref.ACCEPTED,
        "longtitlepacked": ref.ACCEPTED, "rate50000": ref.ACCEPTED, "packedfar": ref.ACCEPTED,
        "broken_offsetwrap": ref.UNPACKING_FAILED, "framerate0noframe": ref.FRAMERATE_ZERO,
        "truncatedbadvoices": ref.TRUNCATED, "packedsize0framerate0": ref.PACKED_SIZE_MISSING,
        "packedoverflowtitle": ref.UNPACKING_FAILED, "sixteen": ref.NO_FRAMES,
    }
    songs = {s.name: s for s in gen.generate_songs()}
    for name, want in expected.items():
        c.eq("outcome of " + name, ref.parse_song(songs[name].data)[0], want)
    rec = ref.record_batch("h.sng", "h.wav", songs["hundred50"].data)
    c.eq("hundred50 blocks", rec.blocks, 24)
    outcome, s = ref.parse_song(songs["longtitle"].data)
    c.eq("long title offset", s.dataoffset, 16 + 65530)
    outcome, s = ref.parse_song(songs["rate50000"].data)
    c.eq("samples per frame above 48000 fps", s.samplesperframe, 0)
    # the packed song with voice nibble 0 is unpacked before the voice check
    outcome, s = ref.parse_song(songs["packedvoices0"].data)
    c.eq("packed nibble 0 unpacked", len(s.data) - s.dataoffset, s.unpackedsize)


def _engine_for(frames, sid=False, framerate=50):
    outcome, song = ref.parse_song(gen.song_file(frames, sid=sid, framerate=framerate))
    assert outcome == ref.ACCEPTED
    e = ref.Engine()
    e.start(song)
    return e


def check_decoder(c):
    e = _engine_for([[(0x400, 0x55, 0x10, 200, 77)]])
    e.decode_frame()
    c.eq("native 0x10", (e.regs[0][1], e.pw[0], e.vol[0], e.cutoff[0], e.wave[0]),
         (0, 0, 200, 77, 0))
    e = _engine_for([[(0x400, 0x30, 0x00, 1, 1)]])
    e.decode_frame()
    c.eq("native 0 fold 0x30", (e.pw[0], e.regs[0][1]), (0x61, 0x30))
    e = _engine_for([[(0x400, 0xF0, 0x00, 1, 1)]])
    e.decode_frame()
    c.eq("native 0 fold 0xF0", e.pw[0], 0x1F)
    e = _engine_for([[(0x400, 0x55, 0x20, 1, 1)]])
    e.decode_frame()
    c.eq("native 0x20", (e.regs[0][1], e.pw[0]), (0x80, 0x80))
    e = _engine_for([[(0x400, 0x80, 0x41, 9, 1)]], sid=True)
    e.decode_frame()
    c.eq("sid 0x41 fold", (e.wave[0], e.pw[0], e.vol[0]), (0, 255, 9))
    e = _engine_for([[(0x400, 0x80, 0x41, 9, 1)]], sid=True)
    e.pulsefold = False
    e.decode_frame()
    c.eq("sid 0x41 no fold", e.pw[0], 0x80)
    e = _engine_for([[(0x400, 0x80, 0x21, 9, 1)]], sid=True)
    e.decode_frame()
    c.eq("sid 0x21", (e.regs[0][1], e.wave[0]), (0, 1))
    e = _engine_for([[(0x400, 0x33, 0x25, 9, 1)]] * 1, sid=True)
    e.decode_frame()
    c.eq("sid 0x25 ring", (e.ring[0], e.sync[0], e.pw[0]), (2, 255, 0x80))
    e = _engine_for([[(0x400, 0x33, 0x11, 9, 1)] * 3, [(0x400, 0x33, 0x01, 9, 1)] * 3,
                     [(0x400, 0x44, 0x31, 9, 1)] * 3, [(0x400, 0x44, 0x43, 9, 1)] * 3], sid=True)
    e.decode_frame()
    c.eq("sid 0x11", (e.wave[1], e.pw[1]), (1, 0x80))
    e.wave[1] = 0
    e.decode_frame()
    c.eq("sid 0x01 keeps wave, volume 0", (e.wave[1], e.vol[1]), (0, 0))
    e.wave[1] = 1
    e.decode_frame()
    c.eq("sid 0x31 keeps wave and width", (e.wave[1], e.regs[1][1], e.pw[1]), (1, 0x44, 0x44))
    e.decode_frame()
    c.eq("sid 0x43 sync sources", e.sync, [2, 0, 1, 255, 255, 255, 255, 255])
    c.eq("sid 0x43 wave", e.wave[:3], [0, 0, 0])
    e = _engine_for([[(0x400, 0x33, 0x43, 9, 1)]] * 1, sid=True)
    e.syncring = False
    e.decode_frame()
    c.eq("syncring clear", (e.sync[0], e.ring[0]), (255, 255))
    for n, want in ((1, 1), (2, 1), (4, 0), (5, 1), (6, 1), (7, 1), (8, 1), (12, 1), (13, 1),
                    (14, 1), (15, 1)):
        e = _engine_for([[(0x400, 0x33, n << 4, 9, 1)]], sid=True)
        e.wave[0] = 1 - want
        e.decode_frame()
        c.eq("sid nibble %d wave" % n, e.wave[0], want)
    for n in (0, 3, 9, 10, 11):
        for start in (0, 1):
            e = _engine_for([[(0x400, 0x33, n << 4, 9, 1)]], sid=True)
            e.wave[0] = start
            e.decode_frame()
            c.eq("sid nibble %d keeps wave %d" % (n, start), (e.wave[0], e.regs[0][1]),
                 (start, 0x33))
    e = _engine_for([[(0x400, 0x33, 0x49, 9, 1)]], sid=True)
    e.phase[0] = 12345
    e.lastphase[0] = 200
    e.decode_frame()
    c.eq("test bit", (e.phase[0], e.lastphase[0]), (0, 0))
    e = _engine_for([[(0xC000, 0, 0, 255, 255)] * 3])
    e.decode_frame()
    c.eq("att 3/0 with 3 voices", (e.lshift[0], e.rshift[0]), (16, 2))
    e = _engine_for([[(0x5000, 0, 0, 255, 255)] * 8])
    e.decode_frame()
    c.eq("att 1/1 with 8 voices", (e.lshift[0], e.rshift[0]), (4, 4))
    e = _engine_for([[(0x2800, 0, 0, 255, 255)] * 5])
    e.decode_frame()
    c.eq("att 0/2, noise, 5 voices", (e.lshift[0], e.rshift[0], e.noise[0]), (3, 6, True))
    e = _engine_for([[(0x400, 0, 0x06, 9, 1)] * 8], sid=True)
    e.decode_frame()
    c.eq("voice 6 source is none", (e.sync[6], e.ring[6], e.regs[6][1]), (255, 255, 0x80))
    c.eq("voice 7 source", (e.sync[7], e.ring[7]), (6, 6))
    # sequencing
    e = _engine_for([[(0x400, 0, 0, 9, 1)]] * 3)
    fetched = []
    for _ in range(3):
        fetched.append(e.frame)
        c.true("not ended before decode %d" % len(fetched), not e.ended)
        e.decode_frame()
    c.eq("3-frame song", (fetched, e.ended, e.frame), ([0, 1, 2], True, 3))
    outcome, song = ref.parse_song(gen.song_file([[(0x400, 0, 0, 9, 1)]] * 4, loopframe=2))
    e = ref.Engine()
    e.start(song, looping=True)
    order = []
    for _ in range(8):
        order.append(e.frame)
        e.decode_frame()
    c.eq("looping order", order, [0, 1, 2, 3, 2, 3, 2, 3])
    outcome, song = ref.parse_song(gen.song_file([[(0x400, 0, 0, 9, 1)]] * 4, loopframe=4))
    e = ref.Engine()
    e.start(song, looping=True)
    order = []
    for _ in range(6):
        order.append(e.frame)
        e.decode_frame()
    c.eq("loop point past the end", order, [0, 1, 2, 3, 0, 1])
    e = _engine_for([[(0x400, 0, 0, 9, 1)]] * 3, framerate=70)
    e.decode_frame()
    e.decode_frame()
    c.eq("elapsed at 70 fps", e.elapsed, 8570)


def check_mixer(c):
    def one_sample(lowpass, vol=255, pitch=0x400, voices=1, cutoff=255, wave_byte=None):
        e = _engine_for([[(pitch, 0, 0x10, vol, cutoff)] * voices])
        e.decode_frame()
        e.countdown = 5
        for v in range(voices):
            e.lowpass[v] = lowpass
        if wave_byte is not None:
            e.t = _FixedWave(e.t, wave_byte)
        L = [0]
        R = [0]
        e.mix(L, R, 0, 1)
        return L[0], R[0], e

    # a constant wave slot makes the filter input known
    l, r, _ = one_sample(255, wave_byte=255)
    c.eq("full positive", (l, r), (32385, 32385))
    l, r, _ = one_sample(0, wave_byte=0)
    c.eq("full negative", (l, r), (-32640, -32640))
    l, r, _ = one_sample(0, pitch=0x6400, wave_byte=0)
    c.eq("codes 1 and 2 negative", (l, r), (-16320, -4080))
    l, r, _ = one_sample(255, pitch=0x6400, wave_byte=255)
    c.eq("codes 1 and 2 positive", (l, r), (16192, 4048))
    l, r, _ = one_sample(0, pitch=0xF000, wave_byte=0)
    c.eq("code 3 negative", (l, r), (-1, -1))
    l, r, _ = one_sample(255, pitch=0xF000, wave_byte=255)
    c.eq("code 3 positive", (l, r), (0, 0))
    l, r, e = one_sample(10, vol=0, wave_byte=250)
    c.eq("volume 0", (l, r, e.lowpass[0]), (0, 0, 250))
    for start, inp, want in ((200, 100, [199, 198, 197]), (200, 250, [200, 200, 200])):
        e = _engine_for([[(0x400, 0, 0x10, 255, 0)]])
        e.decode_frame()
        e.t = _FixedWave(e.t, inp)
        e.lowpass[0] = start
        got = []
        for _ in range(3):
            e.mix([0], [0], 0, 1)
            got.append(e.lowpass[0])
        c.eq("cutoff 0 from %d toward %d" % (start, inp), got, want)
    for general in (False, True):
        # pulse width latch: only at a wrap
        e = _engine_for([[(0x700, 0x10, 0x00, 255, 255)]])
        e.force_general = general
        e.decode_frame()
        e.phase[0] = 0x00500000
        e.lastphase[0] = 0x50
        e.width[0] = 0x22
        e.mix([0] * 10, [0] * 10, 0, 10)
        c.eq("no latch before wrap", e.width[0], 0x22)
        e.phase[0] = 0x00FF0000
        e.lastphase[0] = 0xFF
        e.mix([0], [0], 0, 1)
        c.eq("latch at wrap (general=%s)" % general, (e.width[0], e.wrapped[0]), (0x21, True))
        e.mix([0], [0], 0, 1)
        c.eq("wrapped only in the wrap sample", e.wrapped[0], False)
    # ring modulation arithmetic
    for a, b, want in ((0, 0, 0), (128, 77, 128), (255, 255, 254), (0, 255, 1), (200, 50, 85),
                       (64, 0, 192), (0, 1, 255)):
        e = _engine_for([[(0x400, 0, 0x05, 255, 255)] * 3], sid=True)
        e.decode_frame()
        e.t = _FixedWave(e.t, b)
        e.output[2] = a
        e.force_general = True
        e.mix([0], [0], 0, 1)
        c.eq("ring %d x %d" % (a, b), e.output[0], want)
    # sync by a lower voice acts in the same sample, by a higher one later
    for general in (False, True):
        e = _engine_for([[(0x700, 0, 0x41, 255, 255), (0x700, 0, 0x43, 255, 255)]], sid=True)
        e.decode_frame()
        e.force_general = general
        e.phase[0] = 0x00FF0000
        e.lastphase[0] = 0xFF
        e.phase[1] = 0x00400000
        e.lastphase[1] = 0x40
        e.mix([0], [0], 0, 1)
        c.eq("sync lower voice same sample (general=%s)" % general, (e.phase[1], e.wrapped[0]),
             (0, True))
    e = _engine_for([[(0x700, 0, 0x43, 255, 255), (0x700, 0, 0x41, 255, 255),
                      (0x700, 0, 0x41, 255, 255)]], sid=True)
    e.decode_frame()
    e.phase[2] = 0x00FF0000
    e.lastphase[2] = 0xFF
    e.phase[0] = 0x00400000
    e.lastphase[0] = 0x40
    e.mix([0], [0], 0, 1)
    c.true("sync by higher voice not yet", e.phase[0] != 0 and e.wrapped[2])
    e.mix([0], [0], 0, 1)
    c.eq("sync by higher voice one sample later", e.phase[0], 0)


class _FixedWave:
    """Tables whose wave slots hold one constant byte."""

    def __init__(self, base, byte):
        self.__dict__.update(base.__dict__)
        self.wavetable = [byte] * 1024
        self._columns = {}

    wave_column = ref.Tables.wave_column


def check_recorder(c):
    rng = random.Random(11)
    frames = gen.random_frames(rng, 100, 3, False)
    data = gen.song_file(frames, framerate=50)
    rec = ref.record_batch("a.sng", "b.wav", data)
    c.eq("100 frames at 50 fps: blocks", rec.blocks, 24)
    c.eq("100 frames at 50 fps: file size", len(rec.wav), 44 + 393216)
    c.eq("RIFF size", struct.unpack_from("<I", rec.wav, 4)[0], len(rec.wav) - 8)
    c.eq("data size", struct.unpack_from("<I", rec.wav, 40)[0], len(rec.wav) - 44)
    c.eq("header", rec.wav[:4] + rec.wav[8:16] + rec.wav[36:40], b"RIFFWAVEfmt data")
    c.eq("format", struct.unpack_from("<IHHIIHH", rec.wav, 16), (16, 1, 2, 48000, 192000, 4, 16))
    c.eq("stdout", rec.stdout, b"Recording a.sng to b.wav\nRecording Done\n")
    c.eq("last frame decoded at", rec.decodes[99], (99 * 960, 99))
    c.eq("decodes after the end", rec.decodes[-1][0] < 24 * 4096 and len(rec.decodes), 103)
    rec = ref.record_batch("x.sng", "y.wav", b"hello")
    c.eq("not a song stdout", rec.stdout,
         b"Recording x.sng to y.wav\n?No SID-DUMP file  ERROR\n")
    c.eq("not a song wav", rec.wav, ref.wav_header(0))
    c.eq("empty header sizes", (rec.wav[4:8], rec.wav[40:44], len(rec.wav)),
         (bytes(4), bytes(4), 44))
    rec = ref.record_batch("x.sng", "y.wav",
                           gen.song_file(area=bytes(36), voices=9))
    c.eq("bad voice count stdout", rec.stdout, b"Recording x.sng to y.wav\n")
    # fast and general mixer paths agree on sync/ring heavy songs
    for i in range(4):
        frames = gen.sid_group_frames(rng, 15, (3, 6, 8, 4)[i])
        data = gen.song_file(frames, sid=True, framerate=50)
        a = ref.record_batch("a", "b", data)
        b = ref.record_batch("a", "b", data, force_general=True)
        c.eq("mixer paths agree %d" % i, a.wav == b.wav, True)


def run(verbose=False):
    c = Checker()
    for fn in (check_tables, check_waves, check_depack, check_loader, check_decoder,
               check_mixer, check_recorder):
        fn(c)
    return c


if __name__ == "__main__":
    c = run()
    for f in c.failures:
        print("FAIL:", f)
    print("%d reference checks, %d failed" % (c.count, len(c.failures)))
    sys.exit(1 if c.failures else 0)
