"""Compares the built program with the Python reference model, byte for byte.

    crosscheck.py QUORTUN TABLEDUMP [--keep DIR] [--jobs N]

1. The reference model's own checks (selftest.py).
2. `TABLEDUMP tables`: pitch tables at both rates, noise, shape and sine
   tables, the default wave slots and the generator's next bytes.
3. `TABLEDUMP waves`: a few hundred waveform definitions, built into slots;
   slots and cleaned definitions.
4. `QUORTUN song.sng out.wav` for every generated song (accepted and
   rejected ones): exit status, standard output and the WAV file.

Prints every difference precisely and exits 1 on any; otherwise prints a
one-line summary and exits 0.  Everything is seeded: runs are identical.
With --keep DIR the songs (and the program's WAV files of songs that
differ) are left in DIR for investigation.
"""

import argparse
import concurrent.futures
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
# keep the source tree free of compiled files
sys.dont_write_bytecode = True
sys.path.insert(0, HERE)

import refengine as ref  # noqa: E402
import selftest  # noqa: E402
import songgen as gen  # noqa: E402

RUN_TIMEOUT = 120       # a guard against a hanging program, not a speed check
WAVE_SEED = 4242
SONG_SEED = 20240516


# ---------------------------------------------------------------------------
# Tables
# ---------------------------------------------------------------------------

def expected_tables():
    t = ref.tables()
    g = ref.NoiseGenerator(ref.NOISE_SEED)
    for _ in range(4096):
        g.next32()
    sections = [
        ("pitch table at 44100 Hz", "<I", t.pitch44100),
        ("pitch table at 48000 Hz", "<I", t.pitch),
        ("noise table", "B", t.noise),
        ("shape table", "<H", t.shape),
        ("sine table", "B", t.sine),
        ("wave slots", "B", t.wavetable),
        ("generator bytes after the noise table", "B", [g.next_byte() for _ in range(16)]),
    ]
    return sections


def describe_index(section, i):
    if section == "shape table":
        return "phase byte %d, width %d" % (i // 256, i % 256)
    if section == "wave slots":
        return "slot %d, offset %d" % (i // 512, i % 512)
    return "index %d" % i


def check_tables(tabledump):
    problems = []
    proc = subprocess.run([tabledump, "tables"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=RUN_TIMEOUT)
    if proc.returncode != 0:
        return ["tabledump tables: exit status %d, stderr %r" % (proc.returncode, proc.stderr)]
    data = proc.stdout
    pos = 0
    for name, fmt, values in expected_tables():
        width = struct.calcsize(fmt)
        size = width * len(values)
        chunk = data[pos:pos + size]
        pos += size
        if len(chunk) < size:
            problems.append("%s: dump ends early (%d of %d bytes)" % (name, len(chunk), size))
            break
        got = [struct.unpack_from(fmt, chunk, i * width)[0] for i in range(len(values))]
        diffs = [i for i in range(len(values)) if got[i] != values[i]]
        if diffs:
            shown = ", ".join("%s: program %d, reference %d"
                              % (describe_index(name, i), got[i], values[i]) for i in diffs[:8])
            problems.append("%s: %d entries differ; %s" % (name, len(diffs), shown))
    if pos < len(data) and not problems:
        problems.append("tabledump tables: %d bytes more than expected" % (len(data) - pos))
    return problems


# ---------------------------------------------------------------------------
# Wave slots
# ---------------------------------------------------------------------------

def wave_records():
    """32-byte records: definition 0 then definition 1."""
    recs = [bytes(32), b"\xFF" * 32, ref.DEFAULT_WAVEDEFS, ref.DEFAULT_WAVEDEFS[16:] +
            ref.DEFAULT_WAVEDEFS[:16]]

    def half(p0, p1=(0, 0, 0, 0)):
        return bytes(p0) + bytes(p1)

    examples = [
        half((0, 0x40, 0, 0)),                  # inverted, gain 0
        half((1, 16, 3, 0)),                    # square, one period
        half((1, 16, 2, 0)),                    # saw, one period
        half((0, 0x50, 3, 0)),                  # inverted square, half period
        half((0, 0x50, 3, 3)),                  # the same under a triangle envelope
        half((1, 63, 0, 0), (1, 63, 0, 0)),     # overdriven sines
        half((15, 0x7F, 1, 1), (15, 0x7F, 1, 2)),
        half((0xF0, 0xBF, 0xFE, 0xFD), (0x2A, 0xC0, 0x07, 0x0B)),   # bits to clean
    ]
    for i in range(0, len(examples), 2):
        a = examples[i]
        b = examples[i + 1] if i + 1 < len(examples) else examples[0]
        recs.append(a + b + b + a)
    rng = random.Random(WAVE_SEED)
    for n in range(320):
        if n % 3 == 0:
            recs.append(bytes(rng.randrange(256) for _ in range(32)))
        else:
            rec = bytearray()
            for _ in range(8):
                amp = rng.choice((rng.randrange(64), rng.randrange(64) | 0x40, 16, 63,
                                  0x40 | 16, rng.randrange(256)))
                rec += bytes((rng.randrange(16) | (rng.choice((0, 0, 0x30)) if n % 5 == 0 else 0),
                              amp, rng.randrange(4), rng.randrange(4)))
            recs.append(bytes(rec))
    return recs


def check_waves(tabledump):
    recs = wave_records()
    proc = subprocess.run([tabledump, "waves"], input=b"".join(recs), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=RUN_TIMEOUT)
    if proc.returncode != 0:
        return ["tabledump waves: exit status %d, stderr %r" % (proc.returncode, proc.stderr)]
    out = proc.stdout
    per = 1024 + 32
    problems = []
    if len(out) != per * len(recs):
        problems.append("tabledump waves: %d bytes for %d records, expected %d"
                        % (len(out), len(recs), per * len(recs)))
    sine = ref.tables().sine
    for n, rec in enumerate(recs):
        got = out[n * per:(n + 1) * per]
        if len(got) < per:
            break
        defs = bytearray(rec)
        slots = ref.build_wave(defs, 0, sine) + ref.build_wave(defs, 1, sine)
        want = bytes(slots) + bytes(defs)
        if got != want:
            i = next(k for k in range(per) if got[k] != want[k])
            if i < 1024:
                where = "slot %d offset %d" % (i // 512, i % 512)
            else:
                where = "cleaned definition %d byte %d" % ((i - 1024) // 16, (i - 1024) % 16)
            problems.append("wave record %d (%s): first difference at %s: program %d, "
                            "reference %d (%d bytes differ)"
                            % (n, rec.hex(), where, got[i], want[i],
                               sum(1 for k in range(per) if got[k] != want[k])))
            if len(problems) > 10:
                break
    return problems, len(recs)


# ---------------------------------------------------------------------------
# Songs
# ---------------------------------------------------------------------------

def _signed(word):
    return word - 65536 if word >= 32768 else word


def compare_recording(song, rec, status, stdout, wav):
    """Returns a list of difference descriptions (empty when equal)."""
    problems = []
    if status != rec.status:
        problems.append("exit status: program %d, reference %d" % (status, rec.status))
    if stdout != rec.stdout:
        problems.append("standard output: program %r, reference %r" % (stdout, rec.stdout))
    if wav is None:
        problems.append("no WAV file written (reference: %d bytes)" % len(rec.wav))
        return problems
    if wav[:44] != rec.wav[:44]:
        diffs = [i for i in range(min(44, len(wav))) if wav[i] != rec.wav[i]]
        problems.append("WAV header differs at offsets %s: program %s, reference %s"
                        % (diffs, wav[:44].hex(), rec.wav[:44].hex()))
    if len(wav) != len(rec.wav):
        problems.append("WAV length: program %d bytes (%.2f blocks), reference %d bytes "
                        "(%d blocks)" % (len(wav), (len(wav) - 44) / ref.BLOCK_BYTES,
                                         len(rec.wav), rec.blocks))
    a = wav[44:]
    b = rec.wav[44:]
    n = min(len(a), len(b)) // 2
    if a[:2 * n] != b[:2 * n]:
        ga = struct.unpack("<%dH" % n, a[:2 * n])
        gb = struct.unpack("<%dH" % n, b[:2 * n])
        diffs = [i for i in range(n) if ga[i] != gb[i]]
        first = diffs[0]
        sample = first // 2
        frame = ref.frame_at(rec.decodes, sample)
        decode_start = None
        for start, fr in rec.decodes:
            if start <= sample:
                decode_start = start
            else:
                break
        extra = ""
        if frame is not None and frame >= rec.song.framecount:
            extra = " (past the end: registers held from frame %d)" % (rec.song.framecount - 1)
        problems.append(
            "first differing sample %d (%s channel, block %d, sample %d of its frame), frame %d%s:"
            " program %d, reference %d; %d words differ in all"
            % (sample, "left" if first % 2 == 0 else "right", sample // ref.BLOCK_SAMPLES,
               sample - (decode_start or 0), frame if frame is not None else -1, extra,
               _signed(ga[first]), _signed(gb[first]), len(diffs)))
    return problems


def run_song(job):
    """Worker: writes one song, runs the program on it, compares.  Some WAV
    paths already hold a longer file, which a recording must replace and a
    rejected song must leave as it was."""
    quortun, workdir, name, filename, data, note, keep, prefill = job
    songname = filename + ".sng"
    wavname = filename + ".wav"
    with open(os.path.join(workdir, songname), "wb") as f:
        f.write(data)
    wavpath = os.path.join(workdir, wavname)
    standing = b"\xA5" * 70000
    if prefill:
        with open(wavpath, "wb") as f:
            f.write(standing)
    try:
        proc = subprocess.run([quortun, songname, wavname], cwd=workdir, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=RUN_TIMEOUT)
    except subprocess.TimeoutExpired:
        return name, note, ["program did not finish within %d s" % RUN_TIMEOUT], 0
    wav = None
    if os.path.exists(wavpath):
        with open(wavpath, "rb") as f:
            wav = f.read()
    rec = ref.record_batch(songname, wavname, data)
    if prefill and rec.outcome != ref.ACCEPTED:
        rec.wav = standing
    problems = compare_recording(name, rec, proc.returncode, proc.stdout, wav)
    if not keep:
        for p in (songname, wavname):
            try:
                os.remove(os.path.join(workdir, p))
            except OSError:
                pass
    elif not problems:
        try:
            os.remove(wavpath)
        except OSError:
            pass
    return name, note, problems, rec.blocks


def check_missing_song(quortun, workdir):
    """A song that does not exist: the run-time failure text and status 2,
    and no WAV file (the song is read before the WAV file is created)."""
    proc = subprocess.run([quortun, "nosuchsong.sng", "nosuch.wav"], cwd=workdir,
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=RUN_TIMEOUT)
    problems = []
    want = b"Recording nosuchsong.sng to nosuch.wav\nFile not found.\n"
    if proc.returncode != 2:
        problems.append("exit status %d, expected 2" % proc.returncode)
    # a second, technical line after the text is allowed
    if not proc.stdout.startswith(want):
        problems.append("standard output %r, expected it to begin with %r" % (proc.stdout, want))
    if os.path.exists(os.path.join(workdir, "nosuch.wav")):
        problems.append("a WAV file was created")
    return problems


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("quortun")
    ap.add_argument("tabledump")
    ap.add_argument("--keep", metavar="DIR",
                    help="leave the songs (and WAV files that differ) here")
    ap.add_argument("--jobs", type=int, default=min(2, os.cpu_count() or 1))
    args = ap.parse_args(argv[1:])
    quortun = os.path.abspath(args.quortun)
    tabledump = os.path.abspath(args.tabledump)
    failed = False
    songs = gen.generate_songs(SONG_SEED)
    if args.keep:
        workdir = os.path.abspath(args.keep)
        os.makedirs(workdir, exist_ok=True)
        cleanup = None
    else:
        workdir = tempfile.mkdtemp(prefix="quortun-crosscheck-")
        cleanup = workdir
    try:
        jobs = [(quortun, workdir, s.name, s.filename, s.data, s.note, bool(args.keep),
                 i % 3 == 0) for i, s in enumerate(songs)]
        # biggest first, so that the workers finish together
        jobs.sort(key=lambda j: -len(j[4]))
        with concurrent.futures.ProcessPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            futures = [pool.submit(run_song, job) for job in jobs]
            # the checks of tables and waves run meanwhile
            sc = selftest.run()
            for f in sc.failures:
                print("reference self-check failed: " + f)
                failed = True
            for p in check_tables(tabledump):
                print("tables: " + p)
                failed = True
            wave_problems, nwaves = check_waves(tabledump)
            for p in wave_problems:
                print("waves: " + p)
                failed = True
            for p in check_missing_song(quortun, workdir):
                print("missing song: " + p)
                failed = True
            results = {}
            for fut in futures:
                name, note, problems, blocks = fut.result()
                results[name] = (note, problems, blocks)
        total_blocks = 0
        for s in songs:
            note, problems, blocks = results[s.name]
            total_blocks += blocks
            if problems:
                failed = True
                print("song %s (%s):" % (s.name, note))
                for p in problems:
                    print("    " + p)
    finally:
        if cleanup:
            shutil.rmtree(cleanup, ignore_errors=True)

    if failed:
        if not args.keep:
            print("(run with --keep DIR to keep the song files)")
        return 1
    accepted = sum(1 for r in results.values() if r[2] > 0)
    print("crosscheck OK: %d reference checks, tables, %d wave definitions, %d songs "
          "(%d recorded, %d rejected, %d blocks of audio) identical"
          % (sc.count, nwaves, len(songs), accepted, len(songs) - accepted, total_blocks))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
