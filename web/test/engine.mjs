// The program compiled to WebAssembly, the very files the page loads, run
// under node: it records a table of songs ("quortun SONG WAV") and must
// give the native program's WAV files byte for byte, and say the same lines.
//
//   node engine.mjs QUORTUN SONGTOOL SITE
//
// QUORTUN and SONGTOOL are the native programs, SITE the built page
// (build-web). The songs are the demo songs, one recorded over a file that
// stands at the WAV's name (the page's file system makes no file without a
// name, so the recorder's hidden named file stands in and must go), songs
// the song tool builds from listings made here, in each signature, layout
// and packing, up to eight voices, and a file that is not a song. Each
// recording's file is sized once, to its length. One line a song: "ok
// NAME" or "FAILED NAME: why".
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

const [quortun, songtool, site] = process.argv.slice(2).map(p => path.resolve(p));
const examples = new URL('../../examples/', import.meta.url).pathname;
const factory = createRequire(import.meta.url)(path.resolve(site, 'quortun.js'));
// Handed over, since the loader's own fetch takes a path for a web address.
const wasmBinary = fs.readFileSync(path.join(site, 'quortun.wasm'));

// Register bytes from a fixed sequence, so that every run builds the same
// songs; notes held for a few frames, every bit of the control byte used.
function listing({ signature, layout, packed, rate, voices, frames }) {
  let seed = voices * 7919 + frames;
  const next = bits => ((seed = (seed * 1103515245 + 12345) >>> 0) >>> 8) & ((1 << bits) - 1);
  const hex = (value, digits) => value.toString(16).toUpperCase().padStart(digits, '0');
  const lines = [`signature ${signature}`, `layout ${layout}`, `packed ${packed ? 'yes' : 'no'}`, `rate ${rate}`,
                 'loop 0', `title ${signature} ${layout} ${voices} voices`, `voices ${voices}`, 'frames'];
  let held = [];
  for (let f = 0; f < frames; f++) {
    if (f % 6 === 0)
      held = Array.from({ length: voices }, () => [next(16), next(8), next(8)]);
    lines.push(held.map(([pitch, pulse, control]) =>
      [hex(pitch, 4), hex(pulse, 2), hex(control, 2), hex(255 - (f % 6) * 30, 2), hex(next(8), 2)].join(' ')).join('  '));
  }
  return lines.join('\n') + '\n';
}

const built = [
  { signature: 'SYN', layout: 'contiguous', packed: false, rate: 50, voices: 3, frames: 150 },
  { signature: 'SYN', layout: 'columns', packed: true, rate: 100, voices: 4, frames: 300 },
  { signature: 'CYN', layout: 'contiguous', packed: true, rate: 60, voices: 3, frames: 180 },
  { signature: 'CYN', layout: 'columns', packed: false, rate: 50, voices: 2, frames: 120 },
  { signature: 'SYN', layout: 'columns', packed: true, rate: 50, voices: 8, frames: 200 },
  { signature: 'CYN', layout: 'contiguous', packed: false, rate: 50, voices: 8, frames: 200 },
];

// The program as the page has it, in a fresh instance: the song written
// into its memory, the recording read back. It ends with exit, which
// reaches quit.
async function webrecord(song, standing) {
  const lines = [];
  let status = null;
  const program = await factory({
    wasmBinary,
    print: line => lines.push(line),
    printErr: line => lines.push(line),
    quit: (code, toThrow) => {
      status = code;
      throw toThrow;
    },
  });
  program.FS.writeFile('song.sng', song);
  if (standing)
    program.FS.writeFile('song.wav', standing);
  program.callMain(['song.sng', 'song.wav']);
  // The room its file was given (record/webreserve.cpp): the recording's length
  // from the header on, where growing would leave some to spare.
  const room = program.FS.lookupPath('song.wav').node.contents.length;
  return { wav: program.FS.readFile('song.wav'), room, lines, status, files: program.FS.readdir('.') };
}

function nativerecord(dir, standing) {
  if (standing)
    fs.writeFileSync(path.join(dir, 'song.wav'), standing);
  const lines = execFileSync(quortun, ['song.sng', 'song.wav'], { cwd: dir, encoding: 'utf8' });
  return { wav: fs.readFileSync(path.join(dir, 'song.wav')), lines: lines.split('\n').filter(Boolean), status: 0 };
}

function firstdifference(a, b) {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; i++)
    if (a[i] !== b[i])
      return i;
  return n;
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quortunweb'));
// A case: its name, the song, and what stands at the WAV's name before.
const cases = [
  ['harbour.sng', () => fs.readFileSync(path.join(examples, 'harbour.sng'))],
  ['parade.sng over a file that stands at the name', () => fs.readFileSync(path.join(examples, 'parade.sng')), 'old'],
  ...built.map(b => [`${b.signature} ${b.layout}${b.packed ? ' packed' : ''} ${b.voices} voices`, dir => {
    fs.writeFileSync(path.join(dir, 'song.lst'), listing(b));
    execFileSync(songtool, ['build', 'song.lst', 'song.sng'], { cwd: dir });
    return fs.readFileSync(path.join(dir, 'song.sng'));
  }]),
  ['a text, no song', () => Buffer.from('not a song at all\n')],
];

let failed = 0;
try {
  for (const [name, make, standing] of cases) {
    const dir = fs.mkdtempSync(path.join(work, 'song'));
    const song = make(dir);
    fs.writeFileSync(path.join(dir, 'song.sng'), song);
    const native = nativerecord(dir, standing);
    const web = await webrecord(song, standing);
    const left = web.files.filter(f => f.startsWith('.quortun-'));
    let why = '';
    if (web.status !== native.status)
      why = `exit status ${web.status}, natively ${native.status}`;
    else if (web.lines.join('\n') !== native.lines.join('\n'))
      why = `said ${JSON.stringify(web.lines)}, natively ${JSON.stringify(native.lines)}`;
    else if (Buffer.compare(Buffer.from(web.wav), native.wav) !== 0)
      why = `${web.wav.length} bytes against ${native.wav.length}, first difference at byte ${firstdifference(web.wav, native.wav)}`;
    else if (left.length)
      why = `left ${left.join(', ')} behind`;
    else if (web.room !== web.wav.length)
      why = `its file was given room for ${web.room} bytes, not its length`;
    else if (native.wav.length < 44)
      why = 'no WAV header';
    else if (native.wav.length > 44 && native.wav.subarray(44).every(b => b === 0))
      why = 'silence, which proves little';
    if (why)
      failed++;
    console.log(why ? `FAILED ${name}: ${why}` : `ok ${name} (${native.wav.length} bytes)`);
  }
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
process.exitCode = failed ? 1 : 0;
