// The page around the program: it scales the screen, starts the program
// after a click (browsers let a page make sound only after one, so its
// audio, made as it loads, is resumed then), gives it a
// folder of songs in its memory, adds the songs the user picks or drops,
// offers recordings as downloads, and starts it again once it has ended.
'use strict';

// The build this script is of, as the page and the program say theirs
// (web/stamp.cmake); its other files are asked for under it.
const build = '@BUILD@';

const folder = '/songs';
const canvas = document.getElementById('screen');
const stage = document.getElementById('stage');
const overlay = document.getElementById('overlay');
const invitation = document.getElementById('prompt');
const recordings = document.getElementById('recordings');
const statusline = document.getElementById('status');
const below = [document.getElementById('keys'), document.getElementById('tools')];

const bundled = new Map();  // the demo songs that come with the page: name to bytes
const added = new Map();    // the songs the user added, written into every run
let program = null;         // the running program; null before it starts and once it ended
let starting = false;       // within the call that starts it
let lastline = '';          // the last line the program printed

// One audio context for the page, made as the page loads, so that the
// audio path is set up while the user has yet to click, and every run gets
// it, since a browser allows only a few. The browser's rule for sound holds
// it suspended until the click that starts the program resumes it.
const browseraudio = window.AudioContext || window.webkitAudioContext;
let sound = null;
if (browseraudio) {
  try {
    sound = new browseraudio();
  } catch {
    // No sound to be had now; the program asks for it again when it opens
    // its device.
  }
  window.AudioContext = function () { return sound || (sound = new browseraudio()); };
}

// Whole device pixels for every pixel of the program's 640x400 picture,
// as many as fit.
function fit() {
  const ratio = window.devicePixelRatio || 1;
  const full = document.fullscreenElement === stage;
  const width = full ? window.innerWidth : document.documentElement.clientWidth - 16;
  const height = full ? window.innerHeight
                      : window.innerHeight - 24 - below.reduce((sum, e) => sum + e.offsetHeight, 0);
  const scale = Math.max(1, Math.floor(Math.min(width * ratio / 640, height * ratio / 400)));
  document.documentElement.style.setProperty('--width', 640 * scale / ratio + 'px');
  document.documentElement.style.setProperty('--height', 400 * scale / ratio + 'px');
}

function say(text) {
  statusline.textContent = text;
}

// The program asks for this on Alt+Return.
function togglefullscreen() {
  if (document.fullscreenElement)
    document.exitFullscreen();
  else if (stage.requestFullscreen)
    stage.requestFullscreen().catch(() => say('The browser would not go full screen.'));
}

// ---- recordings ----
//
// A recording made with S is written by the program into its memory, as a
// file beside its song. There a growing file was copied whole each time it
// outgrew its room, and offered as a download it was copied twice more: a
// tab held four and a half times the recording. So the program asks the
// page before the work (mayrecord), which refuses, with a line that names
// the size, a recording longer than a tab is trusted to hold; and the page
// takes the recorder's new file (hidden, .quortun-XXXXXXXX, until it takes
// the WAV's name) as it is written: its bytes go into blobs, a few MiB
// each, which the browser keeps out of the tab (on disk if it must), and
// the download is one blob made of those, without a copy.
const tablimit = 2 ** 30;                // bytes: 93 minutes, the longest recording taken
const piece = 4 << 20;                   // bytes gathered for each blob
const newwav = /^\.quortun-[0-9a-f]{8}$/; // the recorder's new file
const EIO = 29;                          // the program's number for an I/O error

const gb = bytes => (bytes / 1e9).toFixed(2) + ' GB';

// Whether the recording of song, bytes long with its header, may be made.
function mayrecord(song, bytes) {
  if (bytes <= tablimit)
    return 1;
  say(`Not recorded: ${song.slice(song.lastIndexOf('/') + 1)} would make a WAV file of ${gb(bytes)}, ` +
      `more than the ${gb(tablimit)} (1 GiB) a browser tab can hold; the desktop program records it.`);
  return 0;
}

// The files of the program's memory are written and read through one
// table of routines, which the page takes over for the recorder's files.
function takerecordings(FS) {
  const routines = FS.root.mount.type.ops_table.file.stream;
  const { read, write } = routines;
  routines.read = function (stream, ...rest) {
    if (stream.node.recording)
      throw new FS.ErrnoError(EIO);  // its bytes are in the blobs
    return read.call(this, stream, ...rest);
  };
  routines.write = function (stream, buffer, offset, length, position) {
    const node = stream.node;
    if (node.recording === undefined && position === 0 && newwav.test(node.name))
      node.recording = { written: 0, parts: [], gathered: new Uint8Array(piece), filled: 0, done: false };
    const held = node.recording;
    if (!held)
      return write.apply(this, arguments);
    if (held.done || position !== held.written)
      throw new FS.ErrnoError(EIO);
    for (let from = offset, left = length; left;) {
      const n = Math.min(left, piece - held.filled);
      held.gathered.set(buffer.subarray(from, from + n), held.filled);
      held.filled += n;
      from += n;
      left -= n;
      if (held.filled === piece) {
        held.parts.push(new Blob([held.gathered]));  // a copy: the piece is filled anew
        held.filled = 0;
      }
    }
    held.written += length;
    node.usedBytes = held.written;
    node.timestamp = Date.now();
    return length;
  };
}

// A recording is complete under the name it has beside its song; the page
// offers it as a download.
function recorded(name) {
  const held = program.FS.lookupPath(name).node.recording;
  let wav;
  if (held) {
    if (held.filled)
      held.parts.push(new Blob([held.gathered.subarray(0, held.filled)]));
    wav = new Blob(held.parts, { type: 'audio/wav' });
    Object.assign(held, { parts: [], gathered: null, filled: 0, done: true });
  } else {
    wav = new Blob([program.FS.readFile(name)], { type: 'audio/wav' });
  }
  const file = name.slice(name.lastIndexOf('/') + 1);
  const old = [...recordings.children].find(a => a.download === file);
  if (old) {
    URL.revokeObjectURL(old.href);
    old.remove();
  }
  const link = document.createElement('a');
  link.href = URL.createObjectURL(wav);
  link.download = file;
  link.textContent = 'Download ' + file;
  recordings.append(link);
  say('');
}

function ended(code) {
  if (!program)
    return;
  program = null;
  invitation.textContent = (code ? lastline + ' The program ended (' + code + ').' : 'The program has ended.') +
                       ' Click to start it again.';
  overlay.hidden = false;
}

// The page's program asks the runtime to exit when it first waits, which
// is no end; any other exit is one (a failure's status, or the selector's
// Escape, which the program reports as it returns).
function quit(code, toThrow) {
  if (!starting || code !== 0)
    ended(code);
  throw toThrow;
}

async function start(args) {
  overlay.hidden = true;
  if (browseraudio)
    new window.AudioContext().resume();  // within the click, as the rule wants
  const instance = await quortun({
    canvas,
    keyboardListeningElement: canvas,
    wasmBinary: await wasm,
    print: line => { lastline = line; say(line); },
    printErr: line => console.warn(line),
    fullscreen: togglefullscreen,
    recorded,
    mayrecord,
    ended: () => ended(0),
    quit,
  });
  takerecordings(instance.FS);
  instance.FS.mkdir(folder);
  for (const songs of [bundled, added])
    for (const [name, bytes] of songs)
      instance.FS.writeFile(folder + '/' + name, bytes);
  instance.FS.chdir(folder);
  program = instance;
  canvas.focus();
  starting = true;
  try {
    instance.callMain(args);
  } finally {
    starting = false;
  }
}

// Song files only, by name as in the selector; whatever stands under a
// name is replaced. Each file is taken on its own: one that cannot be
// added is named on the page with the reason, and the others still come.
// The reason, or '' for a song added.
async function addsong(f) {
  if (f.name.includes('/'))
    return 'its name has a slash, which a file name cannot have';
  if (f.name.includes('\0'))
    return 'its name has a zero byte, which a file name cannot have';
  if (new TextEncoder().encode(f.name).length > 255)
    return 'its name is longer than 255 bytes';
  let bytes;
  try {
    bytes = new Uint8Array(await f.arrayBuffer());
  } catch (error) {
    return `it could not be read (${error.name})`;
  }
  try {
    if (program)
      program.FS.writeFile(folder + '/' + f.name, bytes);
  } catch (error) {
    return `the program's folder would not take it (error ${error.errno})`;
  }
  added.set(f.name, bytes);
  return '';
}

async function addsongs(files) {
  const all = [...files];  // the picker's list empties when it is reset
  const songs = all.filter(f => /\.sng$/i.test(f.name));
  const taken = [], refused = [];
  for (const f of songs) {
    const why = await addsong(f);
    if (why)
      refused.push(`Not added: ${f.name}, as ${why}.`);
    else
      taken.push(f.name);
  }
  if (program && taken.length)
    program._songsadded();
  const skipped = all.length - songs.length;
  say([taken.length ? 'Added ' + taken.join(', ') + '.' : '', ...refused,
       skipped ? 'Only .sng files are songs.' : ''].filter(Boolean).join(' '));
  canvas.focus();
}

const wasm = fetch('quortun.wasm?build=' + build).then(r => {
  if (!r.ok)
    throw new Error('quortun.wasm: ' + r.status);
  return r.arrayBuffer();
});

async function load() {
  // The songs are the site's, which may have more than the build brought;
  // one that does not come is left out.
  const list = await fetch('songs.txt', { cache: 'no-cache' });
  const names = list.ok ? (await list.text()).split('\n').filter(Boolean) : [];
  for (const name of names) {
    const song = await fetch('songs/' + name, { cache: 'no-cache' }).catch(() => null);
    if (song && song.ok)
      bundled.set(name, new Uint8Array(await song.arrayBuffer()));
  }
  await wasm;
  // ?song=NAME plays a bundled song once, as "quortun NAME" does.
  const asked = new URLSearchParams(location.search).get('song');
  const song = asked && [asked, asked + '.sng'].find(n => bundled.has(n));
  invitation.textContent = song ? 'Click to play ' + song : 'Click to start';
  overlay.onclick = () => {
    overlay.onclick = () => start([]);
    start(song ? [song] : []);
  };
}

window.addEventListener('resize', fit);
document.addEventListener('fullscreenchange', () => {
  fit();
  canvas.focus();
});
// The program takes keys while the screen has the focus, which it gets
// back after a download.
recordings.addEventListener('click', () => setTimeout(() => canvas.focus()));
document.getElementById('pick').addEventListener('change', e => {
  addsongs(e.target.files);
  e.target.value = '';
});
document.addEventListener('dragover', e => {
  e.preventDefault();
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
document.addEventListener('drop', e => {
  e.preventDefault();
  document.body.classList.remove('dragging');
  addsongs(e.dataTransfer.files);
});
if ('serviceWorker' in navigator)
  navigator.serviceWorker.register('sw.js', { updateViaCache: 'none' }).catch(() => {});
fit();
load().catch(e => { invitation.textContent = 'The page could not load: ' + e; });
