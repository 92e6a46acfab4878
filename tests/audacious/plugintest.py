"""The Audacious plugin in the real Audacious, headless: every song played
through Audacious's file writer is the recording the player makes of it,
from the start or from where Audacious seeks, with the title and length
Audacious shows for it; files that are no songs however long they are read
(a device, a FIFO that never ends, a packed song promising 4 GiB) leave
Audacious running, its playlist whole and its memory small; and a seek far
into a very long song never holds up a stop, a newer seek, the next song or
the end of Audacious.

    plugintest.py --quortun QUORTUN --songtool SONGTOOL --source SOURCEDIR
                  --plugin PLUGIN --work WORKDIR [--sanitize LIST --cxx COMPILER]
                  [unittest arguments]

Audacious takes its plugins from one directory and no other, with neither
an option nor an environment variable to add one: the directory it was
built for, moved along with the program, since it swaps the prefix of its
built-in paths for the one the running program (/proc/self/exe) lies
under. So the test makes a private installation in WORKDIR: a copy of the
program in its bin directory, and in the plugin directory beside it links
to the plugin under test and to the four of Audacious's own it needs (the
file writer, an output Audacious can start with before the test switches
to the file writer, the cue sheet reader that asks for a seek, and the
format Audacious keeps its playlists in). Home, configuration, data, cache,
runtime directory and the D-Bus session bus that audtool speaks over (a
daemon of the test's own) lie in WORKDIR too, so nothing outside it is
written. Each class of tests has an Audacious of its own, in a directory
of WORKDIR named after the class. In a build with the address sanitizer the
plugin needs the sanitizer's library loaded before anything else in
Audacious, which is started with it preloaded.

Audacious runs with a guard on its memory (an address space of 3 GiB, or
under the address sanitizer, which reserves terabytes of address space, no
single request above 1 GiB), so that a reader that takes without end makes
Audacious fail at once instead of taking the machine's memory.
"""

import os
import resource
import shutil
import struct
import subprocess
import sys
import time
import unittest
import wave

RATE = 48000
SAMPLESPERMS = RATE // 1000

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import pluginsetup  # noqa: E402

args, rest = pluginsetup.options("--plugin", "--work")

SYSTEMPLUGINS = ("Output/filewriter.so", "Output/alsa.so", "Container/cue.so", "Container/audpl.so")

# How long Audacious may take to come up, scan an entry or play a song to
# its end before the test gives up on it; a guard, not a measurement.
PATIENCE = 120

# How long a stop, a newer seek, the next song or the end of Audacious may
# take once asked for while a seek is under way that takes at least four
# times as long on this machine: a guard, not a measurement.
WATCHDOG = 60

# The most Audacious may have had in memory at once, when all it was given
# were files no song can be: the plugin reads at most one byte past the
# library's limit (64 MiB) of each, at most a few at once.
MEMORYBOUND = 500 << 20

# The guard on Audacious's memory outside the address sanitizer: three
# songs promising 4 GiB of frames exhausted it once.
ADDRESSSPACE = 3 << 30


def pkgvariable(name):
    r = subprocess.run(["pkg-config", "--variable=" + name, "audacious"], capture_output=True, text=True)
    return r.stdout.strip()


def whatismissing():
    """Why Audacious cannot be run here, or None."""
    for program in ("audacious", "audtool", "dbus-daemon", "pkg-config"):
        if not shutil.which(program):
            return program + " is not installed"
    prefix, plugindir = pkgvariable("prefix"), pkgvariable("plugin_dir")
    if not prefix or not plugindir:
        return "pkg-config knows no audacious.pc"
    if os.path.relpath(os.path.realpath(shutil.which("audacious")), prefix).startswith(".."):
        return "the audacious program lies outside Audacious's prefix %s" % prefix
    for plugin in SYSTEMPLUGINS:
        if not os.path.exists(os.path.join(plugindir, plugin)):
            return "Audacious's %s is not installed" % os.path.join(plugindir, plugin)
    return None


def sanitizerenvironment():
    library = pluginsetup.sanitizerlibrary(args)
    if library is None:
        return {}
    # Audacious keeps what it holds until exit. A request above 1 GiB ends
    # it with the sanitizer's report; its memory is held back only a little
    # while after it is freed, so that the peak is what was in use.
    return {"LD_PRELOAD": library,
            "ASAN_OPTIONS": "detect_leaks=0:max_allocation_size_mb=1024:quarantine_size_mb=16"}


def guardmemory():
    """In the child before Audacious starts, where the sanitizer does not
    need all the address space there is."""
    if "address" not in args.sanitize:
        resource.setrlimit(resource.RLIMIT_AS, (ADDRESSSPACE, ADDRESSSPACE))


class audacious:
    """Audacious, headless, in its private installation, with audtool to
    speak to it."""

    def __init__(self, work):
        self.work = work
        shutil.rmtree(work, ignore_errors=True)
        prefix, plugindir = pkgvariable("prefix"), pkgvariable("plugin_dir")
        program = os.path.realpath(shutil.which("audacious"))
        root = os.path.join(work, "root")
        bindir = os.path.join(root, os.path.relpath(os.path.dirname(program), prefix))
        os.makedirs(bindir)
        self.program = shutil.copy(program, bindir)
        self.plugins = os.path.join(root, os.path.relpath(plugindir, prefix))
        links = [(os.path.join(plugindir, p), p) for p in SYSTEMPLUGINS]
        links.append((os.path.abspath(args.plugin), "Input/" + os.path.basename(args.plugin)))
        for target, name in links:
            os.makedirs(os.path.join(self.plugins, os.path.dirname(name)), exist_ok=True)
            os.symlink(target, os.path.join(self.plugins, name))

        home = os.path.join(work, "home")
        self.out, self.songs, self.busdir = (os.path.join(work, d) for d in ("out", "songs", "bus"))
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SESSION_MANAGER")}
        env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_DATA_HOME=os.path.join(home, "data"),
                   XDG_CACHE_HOME=os.path.join(home, "cache"), XDG_RUNTIME_DIR=os.path.join(home, "runtime"))
        for d in ("XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
            os.makedirs(env[d], mode=0o700)
        for d in (self.out, self.songs, self.busdir, os.path.join(env["XDG_CONFIG_HOME"], "audacious")):
            os.makedirs(d, mode=0o700)
        # 16-bit output, the file writer's WAV into out/ named after the
        # song, one entry played at a time.
        with open(os.path.join(env["XDG_CONFIG_HOME"], "audacious/config"), "w") as f:
            f.write("[audacious]\noutput_bit_depth=16\nno_playlist_advance=TRUE\n"
                    "[filewriter]\nfileext=0\nfile_path=file://%s\nfilenamefromtags=FALSE\n"
                    "use_suffix=FALSE\nsave_original=FALSE\n" % self.out)
        self.env = env
        self.bus = self.process = self.log = None

    def start(self):
        work, env = self.work, self.env
        busconfig = os.path.join(work, "bus.conf")
        with open(busconfig, "w") as f:
            f.write("<busconfig><type>session</type><listen>unix:dir=%s</listen>"
                    "<policy context='default'><allow send_destination='*' eavesdrop='true'/>"
                    "<allow eavesdrop='true'/><allow own='*'/></policy></busconfig>" % self.busdir)
        self.bus = subprocess.Popen(["dbus-daemon", "--config-file=" + busconfig, "--nofork", "--print-address=1"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=env)
        env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.stdout.readline().strip()
        self.log = open(os.path.join(work, "audacious.log"), "w")
        self.process = subprocess.Popen([self.program, "--headless"], stdout=self.log, stderr=subprocess.STDOUT,
                                        env=dict(env, **sanitizerenvironment()), cwd=work, preexec_fn=guardmemory)
        self.waitfor(lambda: self.tool("version").returncode == 0, "Audacious to answer audtool")
        self.says("plugin-enable", "filewriter", "on")
        self.says("plugin-is-enabled", "filewriter")

    def close(self, patience=PATIENCE):
        """Ends Audacious and its bus; whether Audacious ended by itself
        within patience seconds of being asked to."""
        ended = True
        if self.process and self.process.poll() is None:
            self.tool("shutdown")
            try:
                self.process.wait(patience)
            except subprocess.TimeoutExpired:
                ended = False
                self.process.kill()
                self.process.wait()
        if self.bus:
            self.bus.terminate()
            self.bus.wait()
            self.bus.stdout.close()
        if self.log:
            self.log.close()
        self.bus = self.log = None
        return ended

    def tool(self, *words):
        # An Audacious that has stopped answering holds audtool until D-Bus
        # gives up; this is in case it does not.
        try:
            return subprocess.run(["audtool"] + list(words), capture_output=True, text=True, env=self.env,
                                  timeout=PATIENCE)
        except subprocess.TimeoutExpired:
            return subprocess.CompletedProcess(["audtool"] + list(words), -1, "", "no answer")

    def says(self, *words):
        r = self.tool(*words)
        assert r.returncode == 0, "audtool %s: %s" % (" ".join(words), r.stdout + r.stderr)
        return r.stdout.strip()

    def waitfor(self, condition, what, patience=PATIENCE):
        deadline = time.monotonic() + patience
        while not condition():
            if self.process.poll() is not None:
                raise AssertionError("Audacious ended (%d) waiting for %s; see %s"
                                     % (self.process.returncode, what, self.log.name))
            if time.monotonic() > deadline:
                raise AssertionError("gave up waiting for %s" % what)
            time.sleep(0.05)

    def entry(self, name, entries, number):
        """Puts the file alone in the playlist (a cue sheet makes several
        entries) and gives the title and length of one entry once
        Audacious has read them."""
        self.says("playlist-clear")
        self.says("playlist-addurl", "file://" + os.path.join(self.songs, name))
        self.waitfor(lambda: self.says("playlist-length") == str(entries), "%d entries of %s" % (entries, name))
        n = str(number)
        self.waitfor(lambda: int(self.says("playlist-song-length-frames", n)) > 0, "the length of " + name)
        return self.says("playlist-tuple-data", "title", n), int(self.says("playlist-song-length-frames", n))

    def play(self, number, patience=PATIENCE):
        """Plays one entry to its end; the WAV file the file writer made of it."""
        for old in os.listdir(self.out):
            os.remove(os.path.join(self.out, old))
        self.says("playlist-jump", str(number))
        self.says("playback-play")

        # Stopped may still be said before playing has begun, and the file
        # writer completes its file's header only as it closes it: the end
        # is a stopped player and one WAV file whose header counts its
        # length.
        def ended():
            if self.tool("playback-stopped").returncode != 0:
                return False
            written = os.listdir(self.out)
            if len(written) != 1:
                return False
            path = os.path.join(self.out, written[0])
            with open(path, "rb") as f:
                head = f.read(8)
            return (len(head) == 8 and head[:4] == b"RIFF" and
                    struct.unpack("<I", head[4:])[0] + 8 == os.path.getsize(path))

        self.waitfor(ended, "the end of playing", patience)
        return os.path.join(self.out, os.listdir(self.out)[0])

    def url(self, name):
        return "file://" + os.path.join(self.songs, name)

    def add(self, *names):
        """Adds the files to the playlist in this order, and waits until it
        holds them all."""
        for name in names:
            self.says("playlist-addurl", self.url(name))
        self.waitfor(lambda: self.says("playlist-length") == str(len(names)), "%d entries" % len(names))

    def lengthof(self, number):
        """The length of an entry in ms, once Audacious has read it."""
        n = str(number)
        self.waitfor(lambda: int(self.says("playlist-song-length-frames", n)) > 0, "the length of entry " + n)
        return int(self.says("playlist-song-length-frames", n))

    def logged(self, name):
        """What the plugin has said about the file so far, line by line."""
        with open(self.log.name, errors="replace") as f:
            mark = self.url(name) + ": "
            return [line.split(mark, 1)[1].rstrip("\n") for line in f if mark in line]

    def refuses(self, number, name):
        """Plays an entry that cannot be played; what the plugin said about
        it meanwhile, once Audacious has stopped."""
        before = len(self.logged(name))
        self.says("playlist-jump", str(number))
        self.says("playback-play")
        # Stopped may be said before playing has begun; a line about the
        # file comes only after.
        self.waitfor(lambda: len(self.logged(name)) > before and self.tool("playback-stopped").returncode == 0,
                     "Audacious to refuse " + name)
        return self.logged(name)[before:]

    def outputms(self):
        """Where the output is, in ms of the song."""
        r = self.tool("current-song-output-length-frames")
        return int(r.stdout) if r.returncode == 0 and r.stdout.strip().isdigit() else -1

    def peakmemory(self):
        """The most Audacious has had in memory at once, in bytes."""
        with open("/proc/%d/status" % self.process.pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) * 1024
        raise AssertionError("no VmHWM for Audacious")


def samplesof(path):
    """The sample data of a WAV file, checked to be 16-bit stereo at 48000 Hz."""
    with wave.open(path) as w:
        assert (w.getnchannels(), w.getsampwidth(), w.getframerate()) == (2, 2, RATE), path
        return w.readframes(w.getnframes())


def startaudacious(cls, prepare=lambda player: None):
    """An Audacious of the test class's own, in WORKDIR/CLASS, ended after
    the class's tests; prepare has its directories to itself before it
    starts, and what it leaves to be cleaned up is cleaned up after it."""
    missing = whatismissing()
    if missing:
        raise unittest.SkipTest(missing)
    player = audacious(os.path.join(os.path.abspath(args.work), cls.__name__))
    prepare(player)
    cls.addClassCleanup(player.close)
    player.start()
    return player


class plugin(unittest.TestCase):
    recordings = {}

    @classmethod
    def setUpClass(cls):
        cls.player = startaudacious(cls)
        songs = cls.player.songs
        pluginsetup.copyexamples(args, songs, "harbour.sng", "parade.sng")
        shutil.copy(os.path.join(songs, "parade.sng"), os.path.join(songs, "parade.dump"))
        pluginsetup.buildsong(args, songs, "tiny.sng", pluginsetup.TINY)
        # The cue sheet's second track starts 17 s into the song, which
        # Audacious asks of the plugin as a seek; its first ends there.
        with open(os.path.join(songs, "harbour.cue"), "w") as f:
            f.write('FILE "harbour.sng" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n'
                    '  TRACK 02 AUDIO\n    INDEX 01 00:17:00\n')

    def recording(self, song):
        if song not in self.recordings:
            wav = os.path.join(self.player.work, song + ".wav")
            pluginsetup.record(args, self.player.songs, song, wav)
            self.recordings[song] = samplesof(wav)
        return self.recordings[song]

    def test_songsplaytheirrecordings(self):
        """What the file writer gets is the player's recording of the song,
        or the stretch of it an entry of a cue sheet holds, and Audacious
        shows the song's title and the stretch's length."""
        cases = [
            # playlist file, its entries, the one played, song, title, stretch in ms
            ("harbour.sng", 1, 1, "harbour.sng", "Harbour Lights", 0, None),
            ("parade.sng", 1, 1, "parade.sng", "Neon Parade", 0, None),
            ("parade.dump", 1, 1, "parade.sng", "Neon Parade", 0, None),  # a song by its content alone
            ("tiny.sng", 1, 1, "tiny.sng", "Caf\u00e9 tiny", 0, None),
            ("harbour.cue", 2, 2, "harbour.sng", "Harbour Lights", 17000, None),  # a seek to 17 s
            ("harbour.cue", 2, 1, "harbour.sng", "Harbour Lights", 0, 17000),  # stopped at 17 s
        ]
        for name, entries, number, song, title, start, end in cases:
            with self.subTest(name=name, entry=number):
                expected = self.recording(song)
                total = len(expected) // 4
                ending = total if end is None else end * SAMPLESPERMS
                shown = self.player.entry(name, entries, number)
                length = (ending - start * SAMPLESPERMS + SAMPLESPERMS // 2) // SAMPLESPERMS
                self.assertEqual(shown, (title, length))
                got = samplesof(self.player.play(number))
                self.assertEqual(len(got) // 4, ending - start * SAMPLESPERMS)
                self.assertTrue(got == expected[start * SAMPLESPERMS * 4:ending * 4], "samples differ")


# Feeds the FIFO it is given to every reader that opens it, for ever: the
# header of a song of one voice, then frames of nothing without end.
ENDLESSWRITER = """
import sys
header = b"SYN" + bytes([0x11, 50, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0])
nothing = bytes(1 << 16)
while True:
    try:
        with open(sys.argv[1], "wb", buffering=0) as f:
            f.write(header)
            while True:
                f.write(nothing)
    except BrokenPipeError:
        pass
"""

# The library's texts for QUORTUN_TOO_LARGE and QUORTUN_NOT_A_SONG.
TOOLARGE = "more than 64 MiB of song or of frames, the most the library takes"
NOTASONG = "?No SID-DUMP file  ERROR"


class strangefiles(unittest.TestCase):
    """Files no song can be, however long they are read, added to a
    playlist and played: a link x.sng to /dev/zero, a FIFO y.sng whose
    writer sends a song's header and then frames without end, the packed
    song of 54 bytes whose stream really makes the 4 GiB of frames its
    header promises, and two songs that become /dev/zero and the FIFO after
    Audacious has read their titles, so that playing reads them anew. Each
    is refused for the reason the library gives, and Audacious goes on,
    with every entry of its playlist and never much in memory."""

    @classmethod
    def setUpClass(cls):
        # The FIFO's writer comes before Audacious and goes after it: a
        # reader that opened the FIFO without one would wait for ever.
        def fifo(player):
            path = os.path.join(player.songs, "y.sng")
            os.mkfifo(path)
            writer = subprocess.Popen([sys.executable, "-c", ENDLESSWRITER, path])
            cls.addClassCleanup(writer.wait)
            cls.addClassCleanup(writer.kill)

        cls.player = startaudacious(cls, fifo)
        songs = cls.player.songs
        os.symlink("/dev/zero", os.path.join(songs, "x.sng"))
        shutil.copy(os.path.join(args.source, "tests/faults/discoverer-takes-4-gib-for-a-54-byte-song.sng"),
                    os.path.join(songs, "huge.sng"))
        for name in ("gone.sng", "endless.sng"):
            shutil.copy(os.path.join(args.source, "examples", "parade.sng"), os.path.join(songs, name))

    def test_refusedinboundedmemory(self):
        player = self.player
        names = ("x.sng", "y.sng", "huge.sng", "gone.sng", "endless.sng")
        reasons = (NOTASONG, TOOLARGE, TOOLARGE, NOTASONG, TOOLARGE)
        player.add(*names)
        # Adding them reads them: the three are refused, once each (two
        # readers at once of the FIFO would share its bytes), the two songs
        # taken, whose files then turn into what Audacious cannot tell from
        # their names.
        for name, reason in zip(names[:3], reasons):
            player.waitfor(lambda: player.logged(name), "Audacious to read " + name)
            self.assertEqual(player.logged(name), [reason], name)
        for number in (4, 5):
            player.lengthof(number)
        songs = player.songs
        for name, target in (("gone.sng", "/dev/zero"), ("endless.sng", "y.sng")):
            os.remove(os.path.join(songs, name))
            os.symlink(target, os.path.join(songs, name))
        # Playing each reads it again.
        for number, (name, reason) in enumerate(zip(names, reasons), 1):
            with self.subTest(name=name):
                said = player.refuses(number, name)
                self.assertTrue(said and all(line == reason for line in said), said)
        self.assertEqual(player.tool("version").returncode, 0, "Audacious no longer answers")
        self.assertEqual(player.says("playlist-length"), str(len(names)))
        self.assertLess(player.peakmemory(), MEMORYBOUND)


class longseeks(unittest.TestCase):
    """A seek far into a very long song, just opened: 388 hours of eight
    voices, the first three synced in a circle, which a seek runs on wrap
    by wrap, most of a minute of work. Meanwhile a newer seek, a stop, the next
    song and the end of Audacious are each taken within WATCHDOG seconds."""

    @classmethod
    def setUpClass(cls):
        cls.player = startaudacious(cls)
        with open(os.path.join(args.source, "tests/faults/audacious-stop-waits-for-a-seek-far-into-a-long-song.sng"),
                  "rb") as f:
            song = bytearray(f.read())
        # The packed frame after the title holds its control bytes as they
        # are: the first three, pulse (41), become pulse with sync (43).
        start = song.index(b"chord") + len(b"chord")
        controls = [i for i in range(start, len(song) - 1) if song[i:i + 2] == b"\x41\x60"][:3]
        assert len(controls) == 3, controls
        for i in controls:
            song[i] = 0x43
        with open(os.path.join(cls.player.songs, "long.sng"), "wb") as f:
            f.write(song)
        shutil.copy(os.path.join(args.source, "examples", "parade.sng"), cls.player.songs)

    def test_aseekholdsupnothing(self):
        player = self.player
        player.add("long.sng", "parade.sng")
        length = player.lengthof(1)
        player.lengthof(2)
        far = length // 1000 - 60  # seconds: a minute before the end

        player.says("playlist-jump", "1")
        player.says("playback-play")
        player.waitfor(lambda: player.outputms() > 0, "the long song to sound")
        # Well into the far seek, a seek back to 10 s: the output goes on
        # from there.
        player.says("playback-seek", str(far))
        time.sleep(1)
        player.says("playback-seek", "10")
        player.waitfor(lambda: 11000 <= player.outputms() < far * 1000, "the seek back", WATCHDOG)
        # Well into the far seek again, a stop; then the next song plays to
        # its end, and Audacious ends when asked.
        player.says("playback-seek", str(far))
        time.sleep(1)
        player.says("playback-stop")
        player.waitfor(lambda: player.tool("playback-stopped").returncode == 0, "the stop", WATCHDOG)
        self.assertTrue(samplesof(player.play(2, WATCHDOG)) == self.recording("parade.sng"), "samples differ")
        self.assertTrue(player.close(WATCHDOG), "Audacious did not end within %d s" % WATCHDOG)

    def recording(self, song):
        """The samples of the player's recording of a song, as songtool
        renders it."""
        wav = os.path.join(self.player.work, song + ".wav")
        subprocess.run([args.songtool, "render", os.path.join(self.player.songs, song), wav], check=True,
                       capture_output=True)
        return samplesof(wav)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
