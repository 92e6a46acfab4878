"""Live sound through a PulseAudio server of its own (a null sink at 48000
Hz, 16-bit stereo, whose monitor is recorded), with the player in a window
on a virtual X display. Two measurements:

    livesound.py gaps QUORTUN SONG [BUSY [RUNS]] [NAME=VALUE ...]

Dropouts under load: BUSY (2) shell loops `while :; do :; done` run beside
each of RUNS (3) plays of SONG; what arrives is followed through the
player's recording of the same song. Prints per run the gaps (stretches of
silence the server put in because it was not fed in time), the silence
they inserted, the samples dropped at them and the load average, and the
buffer the server granted the player's stream.

    livesound.py sync QUORTUN [BUSY] [NAME=VALUE ...]

How far the screen is from the sound: a song of one voice sounds for 0.2 s
at the start of every second, 15 times. The sink's monitor is read in
small pieces, each sample timed where the sink plays it: from the moment
its piece comes, or on from the one before where the sink sends a stretch
at once. monitor=MS (2) is the latency the monitor is read at: at 2 ms the
null sink itself runs at 2 ms; at 200 it keeps the latency the player's
stream asks of it, as a sound card would. The window is looked at every
2 ms for the volume bar of the voice row to turn blue. Prints,
for each onset, the screen's time minus the sound's (positive: the screen
is late), and what the server says the stream's latency is (buffer plus
sink) during play. The screen changes only at its passes, 50 ms apart, so
a single figure lies anywhere up to 50 ms after the moment; the mean says
where the screen stands.

NAME=VALUE pairs go into the player's environment (for instance
PULSE_LATENCY_MSEC=100), but for the measurement's own: monitor=MS, writes=MB
writes that many MB with fsync over and over beside the busy loops, as a
build or a package install writes (this is what starves the sound on a
machine where busy loops alone do not), user=NAME
runs the player as that user (such as nobody), and server=plain runs the
server at the ordinary priority. Run by root, SDL raises its audio thread
to the highest priority of the scheduler and the server takes realtime
scheduling for itself; a desktop whose system lets neither do so (no
realtime kit, no capability) has both at the priority of everything else.
"""

import ctypes
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from xdisplay import display  # noqa: E402

RATE = 48000
SINK = "quortun"


class soundserver:
    """A PulseAudio daemon reached through a socket in its own directory;
    nothing of the machine's own sound set-up is used or touched."""

    def __init__(self, folder, plain=False):
        self.socket = os.path.join(folder, "native")
        self.log = os.path.join(folder, "daemon.log")
        self.env = dict(os.environ, HOME=folder, XDG_RUNTIME_DIR=folder, PULSE_SERVER="unix:" + self.socket)
        with open(self.log, "w") as log:
            self.proc = subprocess.Popen(
                ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                 "--log-target=stderr", "--log-level=debug"] +
                (["--realtime=no", "--high-priority=no"] if plain else []) +
                ["--load=module-native-protocol-unix auth-anonymous=1 socket=" + self.socket,
                 "--load=module-null-sink rate=48000 format=s16le channels=2 sink_name=" + SINK],
                env=self.env, stdout=log, stderr=log)
        for _ in range(100):
            if subprocess.run(["pactl", "info"], env=self.env, capture_output=True).returncode == 0:
                return
            time.sleep(0.1)
        sys.exit("pulseaudio did not start")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait()

    def granted(self):
        """The buffer the server settled on for the last playback stream, as
        its log says it."""
        text = open(self.log, errors="replace").read()
        found = re.findall(r"Final latency ([0-9.]+) ms = ([0-9.]+) ms \+ 2\*([0-9.]+) ms \+ ([0-9.]+) ms", text)
        requested = re.findall(r"Requested tlength=([0-9.]+) ms, minreq=([0-9.]+) ms", text)
        if not found:
            return "?"
        f = found[-1]
        r = requested[-1] if requested else ("?", "?")
        return "requested tlength %s ms, minreq %s ms; final latency %s ms (sink %s ms)" % (r[0], r[1], f[0], f[1])

    def latency(self):
        """Buffer plus sink latency of the playback stream, in ms, as the
        server reports it now; None when there is none."""
        out = subprocess.run(["pactl", "list", "sink-inputs"], env=self.env, capture_output=True, text=True).stdout
        buffer = re.search(r"Buffer Latency: ([0-9]+) usec", out)
        sink = re.search(r"Sink Latency: ([0-9]+) usec", out)
        return (int(buffer.group(1)) + int(sink.group(1))) / 1000 if buffer and sink else None


class busyloops:
    """Shell loops that keep a core busy each, and where writes is a number
    one that writes that many MB to a file in folder with fsync over and
    over, as a build or a package install writes; killed with their process
    groups at the end whatever happens."""

    def __init__(self, count, writes=None, folder=None):
        self.procs = [subprocess.Popen(["sh", "-c", "while :; do :; done"], start_new_session=True)
                      for _ in range(count)]
        if writes:
            target = os.path.join(folder, "writes.bin")
            self.procs.append(subprocess.Popen(
                ["sh", "-c", 'while :; do dd if=/dev/zero of="$1" bs=1M count="$2" conv=fsync status=none; '
                 'rm -f "$1"; done', "sh", target, writes], start_new_session=True))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        for p in self.procs:
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            p.wait()


def loadavg():
    return " ".join(open("/proc/loadavg").read().split()[:3])


ZEROS = re.compile(rb"(?:\x00\x00\x00\x00)*")


def follow(rec, cap):
    """Follows the recording rec through the capture cap (16-bit stereo
    bytes) as the PulseAudio test does: returns (gaps, inserted, dropped,
    compared, places) in samples, or the reason it could not."""
    nrec, ncap = len(rec) // 4, len(cap) // 4
    window, mostlost = 64, 4096

    def same(r, c):
        n = min(window, nrec - r)
        return c + n <= ncap and rec[4 * r:4 * (r + n)] == cap[4 * c:4 * (c + n)]

    def skipzeros(data, i):
        return ZEROS.match(data, 4 * i).end() // 4

    def run(r, c):
        n, step = 0, 4096
        while step:
            m = min(step, nrec - r - n, ncap - c - n)
            if m > 0 and rec[4 * (r + n):4 * (r + n + m)] == cap[4 * (c + n):4 * (c + n + m)]:
                n += m
                if m < step:
                    break
            else:
                step //= 2
        return n

    r, c = skipzeros(rec, 0), skipzeros(cap, 0)
    k = r
    while k < nrec and k < r + mostlost and not same(k, c):
        k += 1
    if c == ncap or k == nrec or k == r + mostlost:
        return "the song's first sound never arrived"
    start, gaps, dropped, compared, places = c, int(k > r), k - r, 0, []
    r = k
    while r < nrec:
        n = run(r, c)
        r, c, compared = r + n, c + n, compared + n
        if r == nrec:
            break
        resume = skipzeros(cap, c)
        k = r
        while k < nrec and k < r + mostlost and not same(k, resume):
            k += 1
        if resume == ncap or k == nrec or k == r + mostlost:
            return "sample %d of the recording and what follows did not arrive" % r
        places.append((r, resume - c))
        gaps += 1
        dropped += k - r
        r, c = k, resume
    return gaps, (c - start) - compared, dropped, compared, places


def plainserver(settings):
    return "server=plain" in settings


def writes(settings):
    amounts = [s.split("=", 1)[1] for s in settings if s.startswith("writes=")]
    return amounts[-1] if amounts else None


def player(folder, quortun, settings):
    """The command that starts the player, and the settings of its
    environment, as settings ask."""
    users = [s.split("=", 1)[1] for s in settings if s.startswith("user=")]
    settings = [s for s in settings if not s.startswith(("user=", "writes=")) and s != "server=plain"]
    if not users:
        return [quortun], settings
    os.chmod(folder, 0o755)
    return ["setpriv", "--reuid=" + users[-1], "--regid=nogroup", "--clear-groups", "--", quortun], settings


def gaps(quortun, song, busy="2", runs="3", *settings):
    busy, runs = int(busy), int(runs)
    quortun, song, name = os.path.abspath(quortun), os.path.abspath(song), os.path.basename(song)
    with tempfile.TemporaryDirectory() as folder, soundserver(folder, plainserver(settings)) as server, \
            display() as x:
        shutil.copy(song, os.path.join(folder, "song.sng"))
        song = os.path.join(folder, "song.sng")
        wav = os.path.join(folder, "song.wav")
        subprocess.run([quortun, song, wav], check=True, stdout=subprocess.DEVNULL)
        rec = open(wav, "rb").read()[44:]
        command, environment = player(folder, quortun, settings)
        x.env.update(server.env, SDL_AUDIODRIVER="pulseaudio")
        x.env.update(s.split("=", 1) for s in environment)
        print("%s, %d busy loops, %s" % (name, busy, " ".join(settings) or "no settings"))
        for n in range(runs):
            load = loadavg()
            raw = os.path.join(folder, "monitor.raw")
            with open(raw, "wb") as out:
                parec = subprocess.Popen(["parec", "-d", SINK + ".monitor", "--format=s16le", "--rate=48000",
                                          "--channels=2"], env=server.env, stdout=out)
            for _ in range(200):
                if os.path.getsize(raw) >= 4096:
                    break
                time.sleep(0.05)
            with busyloops(busy, writes(settings), folder):
                time.sleep(0.5)
                proc, _ = x.start(command + [song], cwd=folder)
                proc.wait()
            time.sleep(1.0)
            parec.terminate()
            parec.wait()
            outcome = follow(rec, open(raw, "rb").read())
            if isinstance(outcome, str):
                print("  run %d: %s; load before %s" % (n + 1, outcome, load))
                continue
            count, inserted, dropped, compared, places = outcome
            print("  run %d: %2d gaps, %6.3f s of silence inserted, %5d samples dropped, %d of %d samples equal; "
                  "load before %s" % (n + 1, count, inserted / RATE, dropped, compared, len(rec) // 4, load))
            if places:
                print("         at " + ", ".join("%.2f s (%d ms)" % (r / RATE, s * 1000 // RATE)
                                                 for r, s in places[:12]))
        print("  server: " + server.granted())


class windowpixel:
    """One pixel of a window, read straight from the X server."""

    def __init__(self, displayname, window):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XGetImage.restype = ctypes.c_void_p
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                       ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XGetPixel.restype = ctypes.c_ulong
        self.x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        self.x11.XFree.argtypes = [ctypes.c_void_p]
        # A window gone at the end is an error the default handler would
        # end the program for.
        self.handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        self.x11.XSetErrorHandler(self.handler)
        self.display = self.x11.XOpenDisplay(displayname.encode())
        self.window = int(window)

    def get(self, x, y):
        image = self.x11.XGetImage(self.display, self.window, x, y, 1, 1, 0xFFFFFFFF, 2)
        if not image:
            return None
        value = self.x11.XGetPixel(image, 0, 0)
        self.x11.XFree(image)  # the pixel data of one pixel is left behind
        return value


def syncsong(folder, songtool):
    """15 seconds of one voice: loud for 10 frames at the start of every
    second, silent (all samples 0) in between."""
    lines = ["signature SYN", "layout contiguous", "packed no", "rate 50", "loop 0", "title Sync", "voices 1",
             "frames"]
    for _ in range(15):
        lines += ["0430 80 00 %02X FF" % (0xFF if f < 10 else 0) for f in range(50)]
    listing, song = os.path.join(folder, "sync.lst"), os.path.join(folder, "sync.sng")
    open(listing, "w").write("\n".join(lines) + "\n")
    subprocess.run([songtool, "build", listing, song], check=True, stdout=subprocess.DEVNULL)
    return song


def sync(quortun, busy="0", *settings):
    busy = int(busy)
    monitor = [s for s in settings if s.startswith("monitor=")]
    settings = [s for s in settings if not s.startswith("monitor=")]
    monitorms = monitor[-1].split("=")[1] if monitor else "2"
    quortun = os.path.abspath(quortun)
    songtool = os.path.join(os.path.dirname(quortun), "songtool")
    with tempfile.TemporaryDirectory() as folder, soundserver(folder, plainserver(settings)) as server, \
            display() as x:
        song = syncsong(folder, songtool)
        command, environment = player(folder, quortun, settings)
        x.env.update(server.env, SDL_AUDIODRIVER="pulseaudio")
        x.env.update(s.split("=", 1) for s in environment)
        print("screen against sound, %d busy loops, %s, monitor read at %s ms; load before %s" %
              (busy, " ".join(settings) or "no settings", monitorms, loadavg()))

        # The monitor, read 2 ms at a time.
        parec = subprocess.Popen(["parec", "-d", SINK + ".monitor", "--format=s16le", "--rate=48000",
                                  "--channels=2", "--latency-msec=" + monitorms], env=server.env,
                                 stdout=subprocess.PIPE)
        heard = []

        def listen():
            silent, clock = RATE, 0.0
            while True:
                piece = os.read(parec.stdout.fileno(), 4 * 96)
                now = time.monotonic()
                if not piece:
                    return
                # The sink plays on without a break from where it was, or
                # from the moment a piece comes when it had run out: a
                # sink that renders ahead sends a stretch at once, which
                # is played over the time it lasts.
                clock = max(clock, now)
                for i in range(len(piece) // 4):
                    if piece[4 * i:4 * i + 4] == b"\0\0\0\0":
                        silent += 1
                    else:
                        if silent >= RATE // 10:
                            heard.append(clock + i / RATE)
                        silent = 0
                clock += len(piece) // 4 / RATE

        listener = threading.Thread(target=listen, daemon=True)
        listener.start()
        time.sleep(0.5)

        seen, latencies = [], []
        with busyloops(busy, writes(settings), folder):
            proc, window = x.start(command + [song], cwd=folder)
            pixel = windowpixel(x.env["DISPLAY"], window)
            # Row 7, pixel row 3 of the cells: the voice's bars; column 60
            # is past the pulse width's green bar and shows blue while the
            # volume is up.
            loud, lastasked = False, 0
            while proc.poll() is None:
                value = pixel.get(60 * 8 + 3, 7 * 8 + 3)
                now = time.monotonic()
                if value is not None:
                    blue = (value & 0xFF) > 128 and (value >> 16 & 0xFF) < 64
                    if blue and not loud:
                        seen.append(now)
                    loud = blue
                if now - lastasked > 0.5:
                    lastasked = now
                    latency = server.latency()
                    if latency is not None:
                        latencies.append(latency)
                time.sleep(0.002)
        time.sleep(0.5)
        parec.terminate()
        parec.wait()
        listener.join(2)

        distances = []
        for s in seen:
            nearest = min(heard, key=lambda h: abs(h - s)) if heard else None
            if nearest is not None and abs(s - nearest) < 0.5:
                distances.append((s - nearest) * 1000)
        print("  %d onsets heard, %d seen on the screen, %d paired" % (len(heard), len(seen), len(distances)))
        if distances:
            print("  screen minus sound, ms: " + " ".join("%+.0f" % d for d in distances))
            print("  mean %+.0f ms, median %+.0f ms, from %+.0f to %+.0f ms" %
                  (statistics.mean(distances), statistics.median(distances), min(distances), max(distances)))
        if latencies:
            print("  latency the server reports (buffer + sink): median %.0f ms, from %.0f to %.0f ms" %
                  (statistics.median(latencies), min(latencies), max(latencies)))
        print("  server: " + server.granted())


if __name__ == "__main__":
    commands = {"gaps": gaps, "sync": sync}
    if len(sys.argv) < 3 or sys.argv[1] not in commands:
        sys.exit(__doc__)
    commands[sys.argv[1]](*sys.argv[2:])
