"""The GStreamer plugin in real pipelines: whatever way a song goes through
GStreamer, what comes out is the recording the player makes of it.

    plugintest.py --quortun QUORTUN --songtool SONGTOOL --source SOURCEDIR
                  --plugins PLUGINDIR --registry REGISTRYFILE --library LIBQUORTUN
                  [--sanitize LIST --cxx COMPILER] [unittest arguments]

GStreamer finds the plugin in PLUGINDIR alone besides the system's, and
keeps its registry in REGISTRYFILE, so nothing outside the build is written.
In a build with the address sanitizer the plugin needs the sanitizer's
library loaded before anything else in the programs that load it; the script
starts itself again with it preloaded, and every program it runs inherits
that.
"""

import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

RATE = 48000
SECOND = 1000000000
BLOCK = 4096

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import pluginsetup  # noqa: E402

args, rest = pluginsetup.options("--plugins", "--registry", "--library")


def preloadsanitizer():
    if "libasan" in os.environ.get("LD_PRELOAD", ""):
        return
    library = pluginsetup.sanitizerlibrary(args)
    if library is None:
        return
    # GStreamer and Python keep what they hold until exit.
    env = dict(os.environ, LD_PRELOAD=library, ASAN_OPTIONS="detect_leaks=0")
    os.execve(sys.executable, [sys.executable] + sys.argv, env)


preloadsanitizer()
os.environ["GST_PLUGIN_PATH"] = args.plugins
os.environ["GST_REGISTRY"] = args.registry

import gi  # noqa: E402

gi.require_version("Gst", "1.0")
gi.require_version("GstPbutils", "1.0")
from gi.repository import Gst, GstPbutils  # noqa: E402

Gst.init(None)


class library:
    """libquortun itself, for what it says of a file: the player's line,
    or its own where its limits refuse a song the player would take."""

    lib = None

    @classmethod
    def load(cls):
        if cls.lib is None:
            import ctypes
            cls.lib = ctypes.CDLL(args.library)
            cls.lib.quortun_open.restype = ctypes.c_void_p
            cls.lib.quortun_open.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_int)]
            cls.lib.quortun_close.argtypes = [ctypes.c_void_p]
            cls.lib.quortun_status_text.restype = ctypes.c_char_p
            cls.lib.quortun_status_text.argtypes = [ctypes.c_int]
        return cls.lib

    @classmethod
    def status(cls, content):
        import ctypes
        status = ctypes.c_int(-1)
        cls.load().quortun_close(cls.load().quortun_open(content, len(content), ctypes.byref(status)))
        return status.value

    @classmethod
    def text(cls, status):
        return cls.load().quortun_status_text(status).decode()


NOTASONG = 1
TOOLARGE = 101  # QUORTUN_TOO_LARGE


def timeat(sample):
    """The timestamp of a sample, as the element gives it (floor)."""
    return sample * SECOND // RATE


def sampleat(time):
    """The sample a seek to a time lands on (nearest)."""
    return (time * RATE + SECOND // 2) // SECOND


def timetext(ns):
    """A time as GStreamer prints it."""
    return "%d:%02d:%02d.%09d" % (ns // (3600 * SECOND), ns // (60 * SECOND) % 60, ns // SECOND % 60, ns % SECOND)


def run(command, **kw):
    return subprocess.run(command, capture_output=True, text=True, errors="replace", **kw)


def crashed(result):
    return result.returncode < 0 or "Sanitizer" in result.stderr or "runtime error" in result.stderr


class songs:
    """The songs of the tests, made in a temporary folder, and their
    recordings by the built programs."""

    work = tempfile.mkdtemp(prefix="quortungst")
    recordings = {}

    @classmethod
    def path(cls, name):
        return os.path.join(cls.work, name)

    @classmethod
    def songtool(cls, *words):
        return pluginsetup.songtool(args, cls.work, *words)

    @classmethod
    def build(cls, name, listing):
        pluginsetup.buildsong(args, cls.work, name, listing)

    @classmethod
    def make(cls):
        pluginsetup.copyexamples(args, cls.work, "harbour.sng", "parade.sng")
        cls.songtool("pack", "harbour.sng", "harbour-columns-packed.sng", "--columns")
        cls.songtool("unpack", "parade.sng", "parade-contiguous.sng", "--contiguous")
        cls.build("tiny.sng", pluginsetup.TINY)
        # One native voice that loops from frame 4 of 12.
        frames = "".join("%04X 80 41 FF 80\n" % (0x0C40 + 7 * i) for i in range(12))
        cls.build("loop.sng", "signature SYN\nlayout contiguous\npacked no\nrate 50\nloop 4\n"
                              "title Loop\nvoices 1\nframes\n" + frames)

    @classmethod
    def recording(cls, name, loops=0):
        """The data of the player's recording (loops 0), or of songtool
        render --loops N."""
        key = (name, loops)
        if key not in cls.recordings:
            wav = cls.path("%s-%d.wav" % (name, loops))
            if loops:
                cls.songtool("render", name, wav, "--loops", str(loops))
            else:
                pluginsetup.record(args, cls.work, name, wav)
            with open(wav, "rb") as f:
                cls.recordings[key] = f.read()[44:]
        return cls.recordings[key]

    @classmethod
    def length(cls, name, loops=0):
        return len(cls.recording(name, loops)) // 4

    @classmethod
    def uri(cls, name):
        return Gst.filename_to_uri(cls.path(name))


# The songs every pipeline is tried with: native and SID-style, contiguous
# and in columns, packed and plain.
TABLE = ["harbour.sng", "parade.sng", "harbour-columns-packed.sng", "parade-contiguous.sng", "tiny.sng"]


def launch(*words):
    return run(["gst-launch-1.0"] + list(words), cwd=songs.work)


def decode(name, push=False, loops=0, out="out.raw"):
    """filesrc ! quortundec ! filesink; through a queue, which cannot be
    pulled from, the song is pushed to the decoder instead."""
    words = ["filesrc", "location=" + name, "!"] + (["queue", "!"] if push else [])
    words += ["quortundec"] + (["loops=%d" % loops] if loops else []) + ["!", "filesink", "location=" + out]
    r = launch(*words)
    data = b""
    if os.path.exists(songs.path(out)):
        with open(songs.path(out), "rb") as f:
            data = f.read()
        os.remove(songs.path(out))
    return r, data


def pullsamples(sink, count=None):
    """Samples from an appsink until EOS or until count stereo samples have
    come; the time limit only keeps a hung pipeline from hanging the test."""
    got, total = [], 0
    while count is None or total < count:
        sample = sink.emit("try-pull-sample", 120 * Gst.SECOND)
        if sample is None:
            assert sink.get_property("eos"), "no sample and no end"
            break
        got.append(sample)
        total += sample.get_buffer().get_size() // 4
    return got


def data(samples):
    return b"".join(s.get_buffer().extract_dup(0, s.get_buffer().get_size()) for s in samples)


def appsinkpipeline(name, extra=""):
    p = Gst.parse_launch('filesrc location="%s" ! quortundec name=dec ! appsink name=sink sync=false %s'
                         % (songs.path(name), extra))
    return p, p.get_by_name("sink"), p.get_by_name("dec")


def settle(pipeline):
    ret, _, _ = pipeline.get_state(Gst.CLOCK_TIME_NONE)
    return ret


class decoding(unittest.TestCase):
    def test_pipelinesgivetherecording(self):
        """filesrc ! quortundec ! filesink gives the data of quortun S OUT.wav,
        pulled or pushed."""
        for name in TABLE:
            for push in (False, True):
                with self.subTest(song=name, push=push):
                    r, out = decode(name, push)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    expected = songs.recording(name)
                    self.assertEqual(len(out), len(expected))
                    self.assertTrue(out == expected, "the samples differ")
        print("\n%d songs, pulled and pushed, equal their recordings" % len(TABLE), file=sys.stderr)

    def test_loopsproperty(self):
        """loops=N gives songtool render --loops N."""
        for name, loops in (("loop.sng", 3), ("harbour.sng", 1)):
            with self.subTest(song=name, loops=loops):
                r, out = decode(name, loops=loops)
                self.assertEqual(r.returncode, 0, r.stderr)
                expected = songs.recording(name, loops)
                self.assertGreater(len(expected), len(songs.recording(name)))
                self.assertTrue(out == expected, "%d bytes against %d" % (len(out), len(expected)))

    def test_queries(self):
        """Duration, position at the end and seeking, in time and samples."""
        name = "parade.sng"
        length = songs.length(name)
        p, sink, dec = appsinkpipeline(name)
        p.set_state(Gst.State.PAUSED)
        self.assertEqual(settle(p), Gst.StateChangeReturn.SUCCESS)
        self.assertEqual(dec.query_duration(Gst.Format.TIME), (True, timeat(length)))
        self.assertEqual(dec.query_duration(Gst.Format.DEFAULT), (True, length))
        self.assertEqual(p.query_duration(Gst.Format.TIME), (True, timeat(length)))
        q = Gst.Query.new_seeking(Gst.Format.TIME)
        self.assertTrue(dec.query(q))
        self.assertEqual(q.parse_seeking(), (Gst.Format.TIME, True, 0, timeat(length)))
        p.set_state(Gst.State.PLAYING)
        got = pullsamples(sink)
        self.assertEqual(sum(s.get_buffer().get_size() for s in got), 4 * length)
        self.assertEqual(dec.query_position(Gst.Format.DEFAULT), (True, length))
        self.assertEqual(dec.query_position(Gst.Format.TIME), (True, timeat(length)))
        # Every buffer says where it lies, and the last ends at the length.
        at = 0
        for s in got:
            b = s.get_buffer()
            n = b.get_size() // 4
            self.assertEqual((b.offset, b.offset_end, b.pts, b.duration),
                             (at, at + n, timeat(at), timeat(at + n) - timeat(at)))
            at += n
        p.set_state(Gst.State.NULL)


class seeking(unittest.TestCase):
    COUNT = 10000  # samples compared after each seek

    def seekfrom(self, name, time):
        p, sink, dec = appsinkpipeline(name)
        p.set_state(Gst.State.PAUSED)
        self.assertEqual(settle(p), Gst.StateChangeReturn.SUCCESS)
        self.assertTrue(p.seek_simple(Gst.Format.TIME, Gst.SeekFlags.FLUSH | Gst.SeekFlags.ACCURATE, time))
        self.assertEqual(settle(p), Gst.StateChangeReturn.SUCCESS)
        p.set_state(Gst.State.PLAYING)
        got = pullsamples(sink, self.COUNT)
        p.set_state(Gst.State.NULL)
        return got

    def test_flushingseeks(self):
        """After a seek the first buffer starts at the nearest sample and the
        samples are the recording's from there on."""
        cases = []
        for name in ("harbour.sng", "parade.sng"):
            length = songs.length(name)
            cases += [(name, 0), (name, 12345678901), (name, timeat(100 * BLOCK)),
                      (name, timeat(100 * BLOCK) - 5000), (name, timeat(77777) + 15000),
                      (name, timeat(length - 1)), (name, timeat(length - 3) + 20000)]
        cases.append(("tiny.sng", timeat(songs.length("tiny.sng") - 1)))
        for name, time in cases:
            with self.subTest(song=name, time=time):
                start = sampleat(time)
                expected = songs.recording(name)[4 * start:4 * (start + self.COUNT)]
                got = self.seekfrom(name, time)
                self.assertTrue(got, "nothing after the seek")
                first = got[0].get_buffer()
                self.assertEqual((first.offset, first.pts), (start, timeat(start)))
                self.assertEqual(got[0].get_segment().start, timeat(start))
                self.assertTrue(data(got)[:len(expected)] == expected, "the samples differ")
        print("\n%d seeks give the recording from the sample sought" % len(cases), file=sys.stderr)

    def test_seekpastthelastsampleends(self):
        p, sink, _ = appsinkpipeline("tiny.sng")
        p.set_state(Gst.State.PAUSED)
        settle(p)
        self.assertTrue(p.seek_simple(Gst.Format.TIME, Gst.SeekFlags.FLUSH, 3600 * Gst.SECOND))
        p.set_state(Gst.State.PLAYING)
        self.assertEqual(pullsamples(sink), [])
        self.assertTrue(sink.get_property("eos"))
        p.set_state(Gst.State.NULL)

    def test_nonflushingseek(self):
        """A seek without a flush while playing: the new segment runs on in
        running time from the last sample before it, and starts at the
        sample sought."""
        name = "harbour.sng"
        time = 20 * Gst.SECOND + 123456
        start = sampleat(time)
        p, sink, _ = appsinkpipeline(name, "max-buffers=1")
        p.set_state(Gst.State.PLAYING)
        before = pullsamples(sink, 3 * BLOCK)
        seeker = threading.Thread(target=lambda: p.seek_simple(Gst.Format.TIME, Gst.SeekFlags.ACCURATE, time))
        seeker.start()
        while True:
            more = pullsamples(sink, 1)
            self.assertTrue(more, "the stream ended before the seek took")
            if more[0].get_segment().start == timeat(start):
                break
            before += more
        seeker.join()
        after = more + pullsamples(sink, self.COUNT)
        p.set_state(Gst.State.NULL)
        last, first = before[-1], after[0]
        lastend = last.get_segment().to_running_time(Gst.Format.TIME, last.get_buffer().pts + last.get_buffer().duration)
        self.assertEqual(first.get_segment().to_running_time(Gst.Format.TIME, first.get_buffer().pts), lastend)
        self.assertEqual(first.get_buffer().offset, start)
        expected = songs.recording(name)
        self.assertTrue(data(before) == expected[:len(data(before))], "the samples before the seek differ")
        self.assertTrue(data(after)[:4 * self.COUNT] == expected[4 * start:4 * (start + self.COUNT)],
                        "the samples after the seek differ")


class players(unittest.TestCase):
    def test_playbinplaystotheend(self):
        for name in ("harbour.sng", "parade.sng"):
            with self.subTest(song=name):
                r = launch("playbin", "uri=" + songs.uri(name), "audio-sink=fakesink")
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertIn("Got EOS from element", r.stdout)
                self.assertNotIn("ERROR", r.stdout + r.stderr)

    def test_gstplaywithaplaylist(self):
        r = run(["gst-play-1.0", "--no-interactive", "--gapless", "--audiosink=fakesink",
                 songs.path("tiny.sng"), songs.path("harbour.sng")])
        lines = [l.strip() for l in r.stdout.replace("\r", "\n").splitlines() if l.strip()]
        print("\n" + "\n".join(dict.fromkeys(lines)), file=sys.stderr)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("Reached end of play list", r.stdout)
        self.assertNotIn("ERROR", r.stdout + r.stderr)

    def test_discoverer(self):
        """gst-discoverer-1.0 -v tells the title, the exact duration and that
        the song is seekable."""
        for name, title in (("harbour.sng", "Harbour Lights"), ("parade.sng", "Neon Parade"),
                            ("tiny.sng", "Caf\u00e9 tiny")):
            with self.subTest(song=name):
                r = run(["gst-discoverer-1.0", "-v", songs.uri(name)])
                print("\n" + r.stdout, file=sys.stderr)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertRegex(r.stdout, r"\n\s*title: %s\n" % re.escape(title))
                self.assertIn("Duration: %s\n" % timetext(timeat(songs.length(name))), r.stdout)
                self.assertIn("Seekable: yes", r.stdout)

    def test_typefinding(self):
        """Songs by their header under any name, and cut short; text that
        begins like a song is not one."""
        with open(os.path.join(args.source, "examples", "harbour.sng"), "rb") as f:
            song = f.read()
        with open(os.path.join(args.source, "tests", "faults", "mime-text-taken-for-song.txt"), "rb") as f:
            synopsis = f.read()
        cases = [("song.sng", song, True), ("song.bin", song, True), ("song", song, True),
                 ("short.sng", song[:10], True), ("short.bin", song[:10], True),
                 ("synopsis.txt", synopsis, False), ("cynthia.txt", b"CYNTHIA was here.\n" * 4, False),
                 ("cynthia.sng", b"CYNTHIA", False)]
        for name, content, ours in cases:
            with self.subTest(name=name):
                path = songs.path("typefind-" + name)
                with open(path, "wb") as f:
                    f.write(content)
                r = run(["gst-typefind-1.0", path])
                self.assertFalse(crashed(r), r.stderr)
                self.assertEqual("audio/x-quortun-song" in r.stdout, ours, r.stdout)
                if ours and len(content) > 16:
                    p = launch("playbin", "uri=" + Gst.filename_to_uri(path), "audio-sink=fakesink")
                    self.assertEqual(p.returncode, 0, p.stdout + p.stderr)

    def test_gaplessplaylist(self):
        """playbin with the next song given at about-to-finish: the songs
        follow each other without a gap or an overlap in running time, and
        the samples are the two recordings, one after the other."""
        first, second = "tiny.sng", "parade.sng"
        p = Gst.ElementFactory.make("playbin")
        sink = Gst.ElementFactory.make("appsink")
        sink.set_property("sync", False)
        p.set_property("audio-sink", sink)
        p.set_property("flags", 2)  # audio alone, no software volume
        p.set_property("uri", songs.uri(first))
        queue = [songs.uri(second)]
        p.connect("about-to-finish", lambda bin: queue and bin.set_property("uri", queue.pop()))
        p.set_state(Gst.State.PLAYING)
        got = pullsamples(sink)
        p.set_state(Gst.State.NULL)
        self.assertTrue(data(got) == songs.recording(first) + songs.recording(second), "the samples differ")
        running = 0
        for s in got:
            b = s.get_buffer()
            self.assertEqual(s.get_segment().to_running_time(Gst.Format.TIME, b.pts), running)
            running = s.get_segment().to_running_time(Gst.Format.TIME, b.pts + b.duration)
        self.assertEqual(running, timeat(songs.length(first)) + timeat(songs.length(second)))


class together(unittest.TestCase):
    def test_twopipelinesatonce(self):
        """Two songs decoded side by side, buffer by buffer, each give their
        own recording."""
        names = ("harbour.sng", "parade.sng")
        pipes = [appsinkpipeline(n, "max-buffers=1") for n in names]
        for p, _, _ in pipes:
            p.set_state(Gst.State.PLAYING)
        got = [[], []]
        ended = [False, False]
        while not all(ended):
            for i, (_, sink, _) in enumerate(pipes):
                if not ended[i]:
                    more = pullsamples(sink, 1)
                    got[i] += more
                    ended[i] = not more
        for p, _, _ in pipes:
            p.set_state(Gst.State.NULL)
        for name, samples in zip(names, got):
            self.assertTrue(data(samples) == songs.recording(name), name + " differs")

    def test_discoveringwhileplaying(self):
        """A discoverer scan of one song while another plays in the same
        process leaves the playing one exact."""
        p, sink, _ = appsinkpipeline("parade.sng", "max-buffers=1")
        p.set_state(Gst.State.PLAYING)
        got = pullsamples(sink, 50 * BLOCK)
        info = GstPbutils.Discoverer.new(60 * Gst.SECOND).discover_uri(songs.uri("harbour.sng"))
        got += pullsamples(sink)
        p.set_state(Gst.State.NULL)
        self.assertEqual(info.get_duration(), timeat(songs.length("harbour.sng")))
        self.assertTrue(info.get_seekable())
        self.assertTrue(data(got) == songs.recording("parade.sng"), "the playing song differs")


class hostile(unittest.TestCase):
    @staticmethod
    def files():
        """(label, bytes) of broken, hostile and odd songs."""
        found = []
        for folder in ("tests/faults", "tests/fuzz/seeds"):
            for name in sorted(os.listdir(os.path.join(args.source, folder))):
                if name.endswith(".sng"):
                    with open(os.path.join(args.source, folder, name), "rb") as f:
                        found.append((name, f.read()))
        for name in ("harbour.sng", "parade.sng"):
            with open(os.path.join(args.source, "examples", name), "rb") as f:
                song = f.read()
            for cut in (0, 3, 4, 15, 16, 17, 40, len(song) // 2, len(song) - 1):
                found.append(("%s cut to %d" % (name, cut), song[:cut]))
        rng = random.Random(8044)
        for i in range(12):
            flags = rng.choice([0x01, 0x04, 0x08, 0x14, 0x42, 0x54, 0x0f, 0x00])
            found.append(("random %d" % i, rng.choice([b"SYN", b"CYN"]) + bytes([flags]) +
                          bytes(rng.randrange(256) for _ in range(rng.randrange(1, 600)))))
        return found

    # In this process rather than by gst-launch-1.0, which loses an error
    # that comes before its main loop runs and then waits for ever (its own
    # oggdemux and typefind meet the same with a file of three bytes).
    @staticmethod
    def decode(path, push):
        out = songs.path("hostile.raw")
        p = Gst.parse_launch('filesrc location="%s" ! %s quortundec ! filesink location="%s"'
                             % (path, "queue !" if push else "", out))
        p.set_state(Gst.State.PLAYING)
        end = p.get_bus().timed_pop_filtered(120 * Gst.SECOND, Gst.MessageType.ERROR | Gst.MessageType.EOS)
        p.set_state(Gst.State.NULL)
        assert end, "neither an end nor an error"
        with open(out, "rb") as f:
            return f.read(), end if end.type == Gst.MessageType.ERROR else None

    def playsfromthestart(self, path, push):
        p = Gst.parse_launch('filesrc location="%s" ! %s quortundec ! appsink name=sink sync=false max-buffers=4'
                             % (path, "queue !" if push else ""))
        p.set_state(Gst.State.PLAYING)
        got = pullsamples(p.get_by_name("sink"), 1000 * BLOCK)
        error = p.get_bus().pop_filtered(Gst.MessageType.ERROR)
        p.set_state(Gst.State.NULL)
        self.assertIsNone(error, error and error.parse_error())
        self.assertEqual(sum(s.get_buffer().get_size() for s in got), 4 * 1000 * BLOCK)

    def test_brokensongsareelementerrors(self):
        """The decoder says what the player says of a song: plays it as the
        player records it, or ends with an element error that carries the
        player's line."""
        files = self.files()
        rejected = 0
        for i, (label, content) in enumerate(files):
            with self.subTest(song=label):
                with open(songs.path("hostile.sng"), "wb") as f:
                    f.write(content)
                player = run([args.quortun, "hostile.sng", "hostile.wav"], cwd=songs.work)
                self.assertFalse(crashed(player), player.stderr)
                lines = player.stdout.splitlines()[1:]
                if lines == ["?WAV Over 4 GiB  ERROR"] and library.status(content) == 0:
                    # A recording no WAV header can hold, which a stream
                    # needs none for: it plays (its first minutes here).
                    self.playsfromthestart(songs.path("hostile.sng"), push=i % 2 == 1)
                    continue
                out, error = self.decode(songs.path("hostile.sng"), push=i % 2 == 1)
                if lines == ["Recording Done"]:
                    with open(songs.path("hostile.wav"), "rb") as f:
                        expected = f.read()[44:]
                    self.assertIsNone(error, error and error.parse_error())
                    self.assertTrue(out == expected, "the samples differ")
                    continue
                rejected += 1
                self.assertIsNotNone(error, "no error")
                # Beyond what the library takes, its own line (the player,
                # with no such limit, goes on to another).
                if library.status(content) == TOOLARGE:
                    lines = [library.text(TOOLARGE)]
                gerror, _ = error.parse_error()
                self.assertEqual(error.src.get_factory().get_name(), "quortundec")
                self.assertTrue(gerror.matches(Gst.StreamError.quark(), Gst.StreamError.DECODE) or
                                gerror.matches(Gst.StreamError.quark(), Gst.StreamError.WRONG_TYPE))
                self.assertEqual(out, b"")
                if lines:
                    self.assertEqual(gerror.message, lines[0])
        print("\n%d hostile files, %d rejected" % (len(files), rejected), file=sys.stderr)


if __name__ == "__main__":
    songs.make()
    try:
        unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
    finally:
        shutil.rmtree(songs.work, ignore_errors=True)
