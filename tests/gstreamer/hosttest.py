"""The plugin in every host: whatever opens songs through GStreamer (a
player, a file manager's preview, an indexer, the discoverer) can stop a
pipeline at any moment, seek anywhere, and open files that are not songs or
are broken, and is never crashed, frozen, flooded or left waiting.

    hosttest.py --quortun QUORTUN --songtool SONGTOOL --source SOURCEDIR
                --plugins PLUGINDIR --registry REGISTRYFILE --library LIBQUORTUN
                [--sanitize LIST --cxx COMPILER] [unittest arguments]

The options are plugintest.py's, whose songs and helpers these tests share;
in a build with the address sanitizer the script starts itself again with
the sanitizer preloaded, as plugintest.py does, so that every pipeline here
runs the sanitized plugin in this process.
"""

import os
import random
import shutil
import struct
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import plugintest  # noqa: E402  (parses the options, preloads the sanitizer, starts GStreamer)
from plugintest import BLOCK, NOTASONG, TOOLARGE, Gst, args, data, library, pullsamples, sampleat, settle, songs  # noqa: E402

LIMIT = 64 << 20  # QUORTUN_LIMIT
SANITIZED = "address" in args.sanitize


class packedwriter:
    """A packed frame area token by token, as tests/support/packedbits.h
    writes one: a tag byte goes in where its first bit is needed."""

    def __init__(self, first):
        self.bytes = bytearray([first])
        self.tagpos = self.bitsleft = 0

    def bit(self, b):
        if self.bitsleft == 0:
            self.tagpos = len(self.bytes)
            self.bytes.append(0)
            self.bitsleft = 8
        self.bitsleft -= 1
        if b:
            self.bytes[self.tagpos] |= 1 << self.bitsleft

    def gamma(self, v):
        for i in range(v.bit_length() - 2, -1, -1):
            self.bit((v >> i) & 1)
            self.bit(i > 0)

    def literal(self, b):
        self.bit(0)
        self.bytes.append(b)

    def blockmatch(self, g, low, coded):
        self.bit(1)
        self.bit(0)
        self.gamma(g)
        self.bytes.append(low)
        self.gamma(coded)

    def end(self):
        self.bit(1)
        self.bit(1)
        self.bit(0)
        self.bytes.append(0)


def packedsilence(size, rate=1):
    """A packed song of one native voice whose frame area is size zero
    bytes, from a few dozen: two literals, then copies from one byte back
    (the first block match after a literal has gamma 3, the next ones 2;
    a length of 2^30 at most keeps the numbers below 2^31)."""
    w = packedwriter(0)
    w.literal(0)
    left, first = size - 2, True
    while left:
        n = min(left, 1 << 30)
        w.blockmatch(3 if first else 2, 1, n - 2)
        left -= n
        first = False
    w.end()
    return b"SYN" + bytes([0x41]) + struct.pack("<HIHI", rate, 0, 0, size) + bytes(w.bytes)


def write(name, content):
    with open(songs.path(name), "wb") as f:
        f.write(content)
    return songs.path(name)


def bus(pipeline):
    return pipeline.get_bus()


def ending(pipeline, seconds):
    """The first error or end of the pipeline, or None after seconds."""
    return bus(pipeline).timed_pop_filtered(int(seconds * Gst.SECOND), Gst.MessageType.ERROR | Gst.MessageType.EOS)


def countbytes(pad, kind):
    """A count of the bytes of the buffers that pass pad (kind: the probe
    type, BUFFER for pushing, PULL for pulling)."""
    seen = [0]

    def probe(pad, info):
        buffer = info.get_buffer()
        if buffer is not None:
            seen[0] += buffer.get_size()
        return Gst.PadProbeReturn.OK

    pad.add_probe(kind | Gst.PadProbeType.BUFFER, probe)
    return seen


def watchdog(work, seconds):
    """Runs work on a thread of its own: whether it came back within
    seconds (a hung one is left behind)."""
    worker = threading.Thread(target=work, daemon=True)
    worker.start()
    worker.join(seconds)
    return not worker.is_alive()


class stopping(unittest.TestCase):
    CYCLES = 300

    def test_stoppingwhileasongopens(self):
        """PLAYING and at once READY or NULL again, hundreds of times, while a
        packed song takes milliseconds to unpack, pulled and pushed: the
        element never renders a song it has let go (under the address
        sanitizer here, which would end the process), and plays afterwards."""
        path = write("slow.sng", packedsilence(4 << 20))
        rng = random.Random(8044)
        for push in (False, True):
            with self.subTest(push=push):
                p = Gst.parse_launch('filesrc location="%s" ! %s quortundec name=dec ! fakesink name=sink sync=false'
                                     % (path, "queue !" if push else ""))
                for i in range(self.CYCLES):
                    p.set_state(Gst.State.PLAYING)
                    time.sleep(rng.uniform(0, 0.02))
                    p.set_state(Gst.State.NULL if i % 3 == 0 else Gst.State.READY)
                    settle(p)
                    while True:
                        m = bus(p).pop_filtered(Gst.MessageType.ERROR)
                        if m is None:
                            break
                        self.fail("cycle %d: %s" % (i, m.parse_error()))
                # Still a player: the song goes out after all that.
                buffers = countbytes(p.get_by_name("sink").get_static_pad("sink"), Gst.PadProbeType.BUFFER)
                p.set_state(Gst.State.PLAYING)
                deadline = time.time() + 60
                while buffers[0] < 10 * 4 * BLOCK and time.time() < deadline:
                    time.sleep(0.01)
                p.set_state(Gst.State.NULL)
                self.assertGreaterEqual(buffers[0], 10 * 4 * BLOCK, "nothing played after the cycles")
        print("\n%d cycles pulled and pushed" % self.CYCLES, file=sys.stderr)


class limits(unittest.TestCase):
    @staticmethod
    def sparse(name, size, head):
        """A file of size bytes beginning with head, holes after it."""
        path = songs.path(name)
        with open(path, "wb") as f:
            f.write(head)
            f.truncate(size)
        return path

    def refusal(self, path, push, extra=""):
        """The first error of filesrc ! [queue !] quortundec on path, and the
        bytes that went into the element."""
        p = Gst.parse_launch('filesrc location="%s" %s ! %s quortundec name=dec ! fakesink'
                             % (path, extra, "queue !" if push else ""))
        sink = p.get_by_name("dec").get_static_pad("sink")
        taken = countbytes(sink, Gst.PadProbeType.BUFFER if push else Gst.PadProbeType.PULL)
        p.set_state(Gst.State.PLAYING)
        end = ending(p, 120)
        p.set_state(Gst.State.NULL)
        self.assertIsNotNone(end, "neither an end nor an error")
        return end, taken[0]

    def test_apulledfileisreadonce(self):
        """Pulled: the header and upstream's size first, so that what they
        refuse costs 16 bytes whatever the file's size; a song is read
        exactly once."""
        harbour = songs.path("harbour.sng")
        cases = [
            ("a song", harbour, os.path.getsize(harbour), None),
            ("a 256 MiB song", self.sparse("big.sng", 256 << 20, b"SYN\x11\x32\x00" + bytes(10)), 16, TOOLARGE),
            ("a 256 MiB WAV", self.sparse("big.wav", 256 << 20, b"RIFF\0\0\0\0WAVEfmt "), 16, TOOLARGE),
            ("a WAV of 1 MiB", self.sparse("small.wav", 1 << 20, b"RIFF\0\0\0\0WAVEfmt "), 16, NOTASONG),
            ("54 bytes promising 4 GiB", os.path.join(args.source, "tests", "faults",
                                                      "discoverer-takes-4-gib-for-a-54-byte-song.sng"), 54, TOOLARGE),
        ]
        for label, path, read, status in cases:
            with self.subTest(label):
                end, taken = self.refusal(path, push=False)
                self.assertEqual(taken, read)
                if status is None:
                    self.assertEqual(end.type, Gst.MessageType.EOS, end.type == Gst.MessageType.ERROR
                                     and end.parse_error())
                else:
                    self.assertEqual(end.type, Gst.MessageType.ERROR)
                    self.assertEqual(end.parse_error()[0].message, library.text(status))

    def test_apushedstreamisprobedatonce(self):
        """Pushed: what is not a song is refused as soon as its first 16
        bytes are in, not after 64 MiB of it."""
        path = self.sparse("big.wav", 256 << 20, b"RIFF\0\0\0\0WAVEfmt ")
        end, taken = self.refusal(path, push=True, extra="blocksize=4096")
        self.assertEqual(end.type, Gst.MessageType.ERROR)
        self.assertEqual(end.parse_error()[0].message, library.text(NOTASONG))
        self.assertLessEqual(taken, 2 * 4096)

    def endless(self, head):
        """A pipe that never ends, head then zeros, pushed to the element:
        its error and the bytes it took."""
        r, w = os.pipe()
        feeder = subprocess.Popen([sys.executable, "-c", "import os, sys\nos.write(1, bytes.fromhex(sys.argv[1]))\n"
                                   "z = bytes(65536)\nwhile True: os.write(1, z)", head.hex()],
                                  stdout=w)
        os.close(w)
        try:
            p = Gst.parse_launch("fdsrc fd=%d ! quortundec name=dec ! fakesink" % r)
            taken = countbytes(p.get_by_name("dec").get_static_pad("sink"), Gst.PadProbeType.BUFFER)
            p.set_state(Gst.State.PLAYING)
            end = ending(p, 120)
            p.set_state(Gst.State.NULL)
        finally:
            feeder.kill()
            feeder.wait()
            os.close(r)
        self.assertIsNotNone(end, "neither an end nor an error")
        self.assertEqual(end.type, Gst.MessageType.ERROR)
        return end.parse_error()[0].message, taken[0]

    def test_anendlessstreamends(self):
        """Zeros without end are not a song, found out from their first 16
        bytes; a stream that begins as a song and never ends is refused with
        the library's limit once more than it takes has come, not with the
        machine's memory."""
        text, taken = self.endless(b"")
        self.assertEqual(text, library.text(NOTASONG))
        self.assertLessEqual(taken, 1 << 20)
        text, taken = self.endless(b"SYN\x11\x32\x00" + bytes(10))
        self.assertEqual(text, library.text(TOOLARGE))
        self.assertGreater(taken, LIMIT)
        self.assertLessEqual(taken, LIMIT + (1 << 20))

    def test_discoveringa54bytesong(self):
        """gst-discoverer-1.0 on 54 bytes whose stream makes 4 GiB of frames
        is done at once, in far less than 100 MB."""
        path = os.path.join(args.source, "tests", "faults", "discoverer-takes-4-gib-for-a-54-byte-song.sng")
        # Measured by GNU time: a child of this process would count the
        # pages it shares with it before it runs the discoverer.
        began = time.time()
        r = plugintest.run(["/usr/bin/time", "-f", "%M", "-o", songs.path("discoverer.rss"),
                            "gst-discoverer-1.0", "-t", "60", path])
        took = time.time() - began
        with open(songs.path("discoverer.rss")) as f:
            kib = int(f.read().split()[-1])
        said = r.stdout + r.stderr
        print("\ngst-discoverer-1.0: %.2f s, %d MiB at most" % (took, kib // 1024), file=sys.stderr)
        self.assertEqual(r.returncode, 0, said)
        self.assertIn(library.text(TOOLARGE), said)
        # The sanitizer's own shadow memory comes on top.
        self.assertLess(kib * 1024, (400 if SANITIZED else 100) * 10 ** 6)


class seekwork(unittest.TestCase):
    """Seeks in a song of 1092 hours: 60 frames of one second, played
    65536 times. Rendering the way to its far end takes tens of minutes."""

    LOOPS = 65535
    COUNT = 10000

    @classmethod
    def setUpClass(cls):
        frames = "".join("%04X 80 41 FF 80\n" % (0x0C40 + 37 * i) for i in range(60))
        songs.build("long.sng", "signature SYN\nlayout contiguous\npacked no\nrate 1\nloop 0\n"
                                "title Long\nvoices 1\nframes\n" + frames)

    def pipeline(self):
        p = Gst.parse_launch('filesrc location="%s" ! quortundec name=dec loops=%d ! appsink name=sink sync=false'
                             % (songs.path("long.sng"), self.LOOPS))
        return p, p.get_by_name("sink"), p.get_by_name("dec")

    def test_astatechangedoesnotwaitforaseek(self):
        """A flushing seek to the far end, and at once NULL: both come back
        while the seek is far from done (no sample from there has come)."""
        p, sink, dec = self.pipeline()
        p.set_state(Gst.State.PAUSED)
        self.assertEqual(settle(p), Gst.StateChangeReturn.SUCCESS)
        length = dec.query_duration(Gst.Format.DEFAULT)[1]
        self.assertGreater(length, 1000 * 3600 * 48000)
        target = length - 48000
        after = []

        def probe(pad, info):
            if info.get_buffer().offset >= target:
                after.append(info.get_buffer().offset)
            return Gst.PadProbeReturn.OK

        dec.get_static_pad("src").add_probe(Gst.PadProbeType.BUFFER, probe)
        sought = []

        def work():
            sought.append(dec.seek_simple(Gst.Format.TIME, Gst.SeekFlags.FLUSH | Gst.SeekFlags.ACCURATE,
                                          plugintest.timeat(target)))
            p.set_state(Gst.State.NULL)

        self.assertTrue(watchdog(work, 60), "the seek or the state change has not come back in 60 s")
        self.assertEqual(sought, [True])
        self.assertEqual(after, [], "the seek was done")

    def test_aseekgiveswaytothenext(self):
        """A seek to the far end, then at once one to 10 s: the second is
        where the stream goes, with the recording's samples from there."""
        p, sink, dec = self.pipeline()
        p.set_state(Gst.State.PAUSED)
        self.assertEqual(settle(p), Gst.StateChangeReturn.SUCCESS)
        length = dec.query_duration(Gst.Format.DEFAULT)[1]
        time10 = 10 * Gst.SECOND + 12345

        def work():
            dec.seek_simple(Gst.Format.TIME, Gst.SeekFlags.FLUSH, plugintest.timeat(length - 48000))
            dec.seek_simple(Gst.Format.TIME, Gst.SeekFlags.FLUSH | Gst.SeekFlags.ACCURATE, time10)

        self.assertTrue(watchdog(work, 60), "the seeks have not come back in 60 s")
        p.set_state(Gst.State.PLAYING)
        got = pullsamples(sink, self.COUNT)
        p.set_state(Gst.State.NULL)
        start = sampleat(time10)
        self.assertEqual(got[0].get_buffer().offset, start)
        # The first pass of any loop count but the last is the same.
        expected = songs.recording("long.sng", 1)[4 * start:4 * (start + self.COUNT)]
        self.assertTrue(data(got)[:len(expected)] == expected, "the samples differ")


class seekcontract(unittest.TestCase):
    def test_arefusedseekleavesthestream(self):
        """Flushing seeks the element refuses (a stop before the start, a
        kept start after the stop) while it plays: the stream goes on as it
        was, a segment before any buffer after a flush, and the samples are
        the recording's."""
        name = "harbour.sng"
        p, sink, dec = plugintest.appsinkpipeline(name, "max-buffers=1")
        order = []  # what came out of the element: "flush", "segment", buffer offsets

        def probe(pad, info):
            if info.type & Gst.PadProbeType.BUFFER:
                order.append(info.get_buffer().offset)
            else:
                kind = info.get_event().type
                if kind == Gst.EventType.FLUSH_STOP:
                    order.append("flush")
                elif kind == Gst.EventType.SEGMENT:
                    order.append("segment")
            return Gst.PadProbeReturn.OK

        p.set_state(Gst.State.PLAYING)
        got = pullsamples(sink, 4 * BLOCK)
        dec.get_static_pad("src").add_probe(Gst.PadProbeType.BUFFER | Gst.PadProbeType.EVENT_DOWNSTREAM
                                            | Gst.PadProbeType.EVENT_FLUSH, probe)
        flush = Gst.SeekFlags.FLUSH | Gst.SeekFlags.ACCURATE
        refused = [
            (Gst.SeekType.SET, 10 * Gst.SECOND, Gst.SeekType.SET, 5 * Gst.SECOND),
            (Gst.SeekType.NONE, -1, Gst.SeekType.SET, 0),
            (Gst.SeekType.SET, 30 * Gst.SECOND, Gst.SeekType.END, -(3600 * Gst.SECOND)),
        ]
        for starttype, start, stoptype, stop in refused:
            event = Gst.Event.new_seek(1.0, Gst.Format.TIME, flush, starttype, start, stoptype, stop)
            self.assertFalse(dec.send_event(event), (starttype, start, stoptype, stop))
            got += pullsamples(sink, 2 * BLOCK)
        got += pullsamples(sink)
        p.set_state(Gst.State.NULL)
        self.assertTrue(sink.get_property("eos"))
        after = None
        for item in order:
            if item == "flush":
                after = "flush"
            elif item == "segment":
                after = None
            else:
                self.assertIsNone(after, "a buffer after a flush without a segment: %s" % order[:40])
        # Nothing was flushed, so nothing is missing: the whole recording.
        at = 0
        for s in got:
            self.assertEqual(s.get_buffer().offset, at)
            at += s.get_buffer().get_size() // 4
        self.assertTrue(data(got) == songs.recording(name), "the samples differ")


class plugging(unittest.TestCase):
    RUNS = 200

    @staticmethod
    def kinds():
        """(label, file name, bytes, bin) of songs the element rejects, and
        how they reach it: playbin, or decodebin told the file is a song."""
        with open(os.path.join(args.source, "examples", "harbour.sng"), "rb") as f:
            harbour = f.read()
        with open(songs.path("harbour-columns-packed.sng"), "rb") as f:
            packed = f.read()
        title = b"A title of sixty-two bytes, and not one frame after it".ljust(62, b".")
        noframes = b"SYN\x11\x32\x00" + bytes(4) + struct.pack("<H", len(title)) + bytes(4) + title
        assert len(noframes) == 78
        voices = bytearray(harbour)
        voices[3] &= 0xF0
        broken = bytearray(packed[:-8]) + b"\xff" * 8
        return [("cut short", "cut.sng", harbour[:20], "playbin"),
                ("a header without frames", "noframes.sng", noframes, "playbin"),
                ("no voices", "voices.sng", bytes(voices), "playbin"),
                ("a broken packed stream", "broken.sng", bytes(broken), "playbin"),
                ("ten bytes", "ten.sng", harbour[:10], "decodebin"),
                ("not a song", "notasong.sng", b"RIFF\0\0\0\0WAVEfmt " + bytes(100), "decodebin")]

    def expected(self, name, content):
        """The player's line for the file, and the library's where the player
        says none (a bad voice count)."""
        player = plugintest.run([args.quortun, name, "out.wav"], cwd=songs.work)
        lines = player.stdout.splitlines()[1:]
        self.assertNotEqual(lines, ["Recording Done"], name)
        status = library.status(content)
        self.assertNotEqual(status, 0, name)
        if lines:
            self.assertEqual(library.text(status), lines[0], name)
            return lines[0]
        return library.text(status)

    def test_arejectedsongendswithitserror(self):
        """In decodebin and playbin, on a CPU shared with a busy loop, every
        rejected song ends with an error that says the player's line; none
        leaves the pipeline waiting."""
        cpu = sorted(os.sched_getaffinity(0))[0]
        everywhere = os.sched_getaffinity(0)
        spinner = subprocess.Popen([sys.executable, "-c", "import os\nos.sched_setaffinity(0, {%d})\nwhile True: pass"
                                    % cpu])
        threads = [int(t) for t in os.listdir("/proc/self/task")]
        try:
            for tid in threads:
                try:
                    os.sched_setaffinity(tid, {cpu})
                except OSError:
                    pass
            failures = []
            for label, name, content, how in self.kinds():
                path = write(name, content)
                line = self.expected(name, content)
                hangs = wrong = 0
                for i in range(self.RUNS):
                    if how == "playbin":
                        p = Gst.ElementFactory.make("playbin")
                        p.set_property("uri", Gst.filename_to_uri(path))
                        p.set_property("audio-sink", Gst.ElementFactory.make("fakesink"))
                        p.set_property("video-sink", Gst.ElementFactory.make("fakesink"))
                    else:
                        p = Gst.parse_launch('filesrc location="%s" ! decodebin sink-caps=audio/x-quortun-song '
                                             '! fakesink' % path)
                    p.set_state(Gst.State.PLAYING)
                    end = ending(p, 20)
                    p.set_state(Gst.State.NULL)
                    if end is None:
                        hangs += 1
                    elif end.type != Gst.MessageType.ERROR or end.parse_error()[0].message != line:
                        wrong += 1
                        if wrong == 1:
                            failures.append("%s: %s" % (label, end.type == Gst.MessageType.ERROR
                                                        and end.parse_error()[0].message))
                print("\n%s (%s, %s): %d runs, %d hung, %d other ends" % (label, how, line, self.RUNS, hangs, wrong),
                      file=sys.stderr)
                if hangs or wrong:
                    failures.append("%s through %s: %d of %d hung, %d ended otherwise" % (label, how, hangs,
                                                                                          self.RUNS, wrong))
            self.assertEqual(failures, [])
        finally:
            spinner.kill()
            spinner.wait()
            for tid in [int(t) for t in os.listdir("/proc/self/task")]:
                try:
                    os.sched_setaffinity(tid, everywhere)
                except OSError:
                    pass


if __name__ == "__main__":
    songs.make()
    try:
        unittest.main(argv=[sys.argv[0]] + plugintest.rest, verbosity=2)
    finally:
        shutil.rmtree(songs.work, ignore_errors=True)
