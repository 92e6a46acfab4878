// The page around the program: it scales the screen, starts the program
// after a click (browsers let a page make sound only after one), gives it a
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

// One audio context for the page, made in the click that starts the
// program, as the browser's rule for sound wants; every run gets it, since
// a browser allows only a few.
const browseraudio = window.AudioContext || window.webkitAudioContext;
let sound = null;
if (browseraudio)
  window.AudioContext = function () { return sound || (sound = new browseraudio()); };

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

// A recording made with S is in the program's memory, under the name it
// has beside its song; the page offers it as a download.
function recorded(name) {
  const bytes = program.FS.readFile(name);
  const file = name.slice(name.lastIndexOf('/') + 1);
  const old = [...recordings.children].find(a => a.download === file);
  if (old) {
    URL.revokeObjectURL(old.href);
    old.remove();
  }
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([bytes], { type: 'audio/wav' }));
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
    new window.AudioContext().resume();
  const instance = await quortun({
    canvas,
    keyboardListeningElement: canvas,
    wasmBinary: await wasm,
    print: line => { lastline = line; say(line); },
    printErr: line => console.warn(line),
    fullscreen: togglefullscreen,
    recorded,
    ended: () => ended(0),
    quit,
  });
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
// name is replaced.
async function addsongs(files) {
  const all = [...files];  // the picker's list empties when it is reset
  const songs = all.filter(f => /\.sng$/i.test(f.name));
  for (const f of songs) {
    const bytes = new Uint8Array(await f.arrayBuffer());
    added.set(f.name, bytes);
    if (program)
      program.FS.writeFile(folder + '/' + f.name, bytes);
  }
  if (program && songs.length)
    program._songsadded();
  const skipped = all.length - songs.length;
  say((songs.length ? 'Added ' + songs.map(f => f.name).join(', ') + '.' : '') +
      (skipped ? ' Only .sng files are songs.' : ''));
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
