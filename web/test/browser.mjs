// The page in a real browser: Debian's Chromium, headless, driven through
// its WebDriver (chromedriver) over 127.0.0.1, with the built page served
// from 127.0.0.1 by this script. A user's session: the click, the selector,
// full screen, a song played in both lower views, back to the selector, a
// song added through the file picker, recorded with S and downloaded.
//
//   node browser.mjs QUORTUN SONGTOOL SITE
//
// The pictures are held to the desktop window's own (docs/*.png, which a
// desktop test keeps current), the sound sent to the browser and the
// downloaded WAV to the native program's recording. One line a check:
// "ok NAME" or "FAILED NAME: why".
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';

const [quortun, songtool, site] = process.argv.slice(2).map(p => path.resolve(p));
const top = new URL('../../', import.meta.url).pathname;
const chromium = '/usr/bin/chromium', chromedriver = '/usr/bin/chromedriver';
const patience = 20000;  // ms for anything the page is waited for to do

const sleep = ms => new Promise(r => setTimeout(r, ms));

// ---- the desktop's pictures ----

// RGB bytes of a PNG of the kinds the screenshots are: palette (any depth),
// RGB or RGBA, 8 bits a channel for the latter, not interlaced.
function readpng(file) {
  const data = fs.readFileSync(file);
  let at = 8, width, height, depth, type, palette, idat = [];
  while (at < data.length) {
    const length = data.readUInt32BE(at), kind = data.toString('latin1', at + 4, at + 8);
    const body = data.subarray(at + 8, at + 8 + length);
    if (kind === 'IHDR')
      [width, height, depth, type] = [body.readUInt32BE(0), body.readUInt32BE(4), body[8], body[9]];
    else if (kind === 'PLTE')
      palette = body;
    else if (kind === 'IDAT')
      idat.push(body);
    at += 12 + length;
  }
  const channels = { 2: 3, 3: 1, 6: 4 }[type];
  const bits = depth * channels, stride = Math.ceil(width * bits / 8), step = Math.max(1, bits / 8);
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)], line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const out = rows.subarray(y * stride, (y + 1) * stride), up = y ? rows.subarray((y - 1) * stride, y * stride) : null;
    for (let i = 0; i < stride; i++) {
      const a = i >= step ? out[i - step] : 0, b = up ? up[i] : 0, c = up && i >= step ? up[i - step] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const predicted = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      out[i] = line[i] + predicted;
    }
  }
  const rgb = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      const o = (y * width + x) * 3, row = y * stride;
      if (type === 3) {
        const index = (rows[row + ((x * depth) >> 3)] >> (8 - depth - ((x * depth) & 7))) & ((1 << depth) - 1);
        palette.copy(rgb, o, index * 3, index * 3 + 3);
      } else {
        rows.copy(rgb, o, row + x * channels, row + x * channels + 3);
      }
    }
  return { width, height, rgb };
}

// The pixel rows of text rows [first, last) of a 640x400 picture.
const textrows = (rgb, first, last) => rgb.subarray(first * 8 * 640 * 3, last * 8 * 640 * 3);

// ---- the page, served from here ----

const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.svg': 'image/svg+xml' };
const server = http.createServer((request, response) => {
  const name = path.normalize(decodeURIComponent(new URL(request.url, 'http://here').pathname));
  const file = path.join(site, name.endsWith('/') ? name + 'index.html' : name);
  fs.readFile(file, (error, body) => {
    response.writeHead(error ? 404 : 200, { 'content-type': types[path.extname(file)] || 'application/octet-stream' });
    response.end(error ? '' : body);
  });
});

async function freeport() {
  const probe = net.createServer();
  await new Promise(r => probe.listen(0, '127.0.0.1', r));
  const { port } = probe.address();
  await new Promise(r => probe.close(r));
  return port;
}

// ---- WebDriver, spoken directly ----

let driverurl, session;

async function webdriver(method, where, body) {
  const response = await fetch(driverurl + where, {
    method, headers: { 'content-type': 'application/json' }, body: body && JSON.stringify(body) });
  const { value } = await response.json();
  if (value && value.error)
    throw new Error(`${where}: ${value.message}`);
  return value;
}

const command = (method, where, body) => webdriver(method, `/session/${session}${where}`, body);
const run = (script, ...args) => command('POST', '/execute/sync', { script, args });
const element = async selector => Object.values(await command('POST', '/element', { using: 'css selector', value: selector }))[0];

// WebDriver's codes of the keys used.
const keyname = { Down: '\uE015', Up: '\uE013', End: '\uE010', Return: '\uE007', Escape: '\uE00C', Tab: '\uE004', Alt: '\uE00A' };

async function press(...keys) {
  for (const key of keys) {
    const parts = key.split('+').map(k => keyname[k] || k);
    const down = parts.map(value => ({ type: 'keyDown', value })), up = parts.reverse().map(value => ({ type: 'keyUp', value }));
    await command('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: [...down, ...up] }] });
    await sleep(150);  // a few of the program's polls, each of which takes one key
  }
}

// Waits for what the page must come to; the value it came to, or the last
// one seen when it did not.
async function until(test, probe) {
  const end = Date.now() + patience;
  let seen;
  do {
    seen = await probe();
    if (test(seen))
      return { ok: true, seen };
    await sleep(100);
  } while (Date.now() < end);
  return { ok: false, seen };
}

const canvaspixels = async () => Buffer.from(await run(`
  const c = document.getElementById('screen');
  const rgba = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  let s = '';
  for (let i = 0; i < rgba.length; i += 4)
    s += String.fromCharCode(rgba[i], rgba[i + 1], rgba[i + 2]);
  return btoa(s);`), 'base64');

// Every buffer the program hands the browser's audio, kept as the 16-bit
// samples they were made from (each float is a sample / 32768, exactly).
const listen = `{
  window.soundsent = [];
  const start = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function (...args) {
    const left = this.buffer.getChannelData(0), right = this.buffer.getChannelData(1);
    const block = new Int16Array(left.length * 2);
    for (let i = 0; i < left.length; i++) {
      block[2 * i] = Math.round(left[i] * 32768);
      block[2 * i + 1] = Math.round(right[i] * 32768);
    }
    window.soundsent.push(block);
    return start.apply(this, args);
  };
}`;

const soundsent = async () => Buffer.from(await run(`
  let s = '';
  for (const block of window.soundsent) {
    const bytes = new Uint8Array(block.buffer);
    for (let i = 0; i < bytes.length; i += 8192)
      s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
  }
  return btoa(s);`), 'base64');

// ---- the checks ----

let failed = 0;
function report(name, why) {
  if (why)
    failed++;
  console.log(why ? `FAILED ${name}: ${why}` : `ok ${name}`);
}

function differing(a, b) {
  if (a.length !== b.length)
    return `${a.length} bytes against ${b.length}`;
  for (let i = 0; i < a.length; i++)
    if (a[i] !== b[i])
      return `first difference at byte ${i}`;
  return '';
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quortunbrowser'));
const downloads = path.join(work, 'downloads');
fs.mkdirSync(downloads);
const selectorpicture = readpng(path.join(top, 'docs/selector.png')).rgb;
const historypicture = readpng(path.join(top, 'docs/playscreen.png')).rgb;

// The native recordings: the demo song played in the page, and a song the
// song tool builds, which the user adds to the page.
fs.copyFileSync(path.join(top, 'examples/parade.sng'), path.join(work, 'parade.sng'));
execFileSync(quortun, ['parade.sng', 'parade.wav'], { cwd: work });
fs.writeFileSync(path.join(work, 'yours.lst'), ['signature SYN', 'layout columns', 'packed yes', 'rate 50', 'loop 0',
  'title Added', 'voices 2', 'frames', ...Array.from({ length: 100 }, (_, f) =>
    `${(0x0200 + f * 7).toString(16).padStart(4, '0')} 80 41 ${(255 - f).toString(16).padStart(2, '0')} 80  0420 40 11 C0 FF`)].join('\n') + '\n');
execFileSync(songtool, ['build', 'yours.lst', 'yours.sng'], { cwd: work });
execFileSync(quortun, ['yours.sng', 'yours.wav'], { cwd: work });

await new Promise(r => server.listen(0, '127.0.0.1', r));
const page = `http://127.0.0.1:${server.address().port}/`;
const driverport = await freeport();
const driver = spawn(chromedriver, [`--port=${driverport}`, '--allowed-ips=127.0.0.1'], { stdio: 'ignore' });
driverurl = `http://127.0.0.1:${driverport}`;
try {
  const ready = await until(s => s, async () => {
    try {
      return (await webdriver('GET', '/status')).ready;
    } catch {
      return false;
    }
  });
  if (!ready.ok)
    throw new Error('chromedriver did not start');
  session = (await webdriver('POST', '/session', { capabilities: { alwaysMatch: { 'goog:chromeOptions': {
    binary: chromium,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync',
           `--user-data-dir=${path.join(work, 'profile')}`, '--window-size=1280,1024'],
    prefs: { 'download.default_directory': downloads, 'download.prompt_for_download': false },
  } } } })).sessionId;
  await command('POST', '/goog/cdp/execute', { cmd: 'Page.addScriptToEvaluateOnNewDocument', params: { source: listen } });
  await command('POST', '/url', { url: page });

  const prompt = await until(t => t === 'Click to start', () => run('return document.getElementById("prompt").textContent'));
  report('the page loads and asks for a click', prompt.ok ? '' : `the prompt says ${JSON.stringify(prompt.seen)}`);

  await command('POST', `/element/${await element('#overlay')}/click`, {});
  await press('Down');
  const selector = await until(p => !differing(p, selectorpicture), canvaspixels);
  report('the selector, pixel for pixel as in the desktop window', selector.ok ? '' : differing(selector.seen, selectorpicture));

  await press('Alt+Return');
  const full = await until(id => id === 'stage', () => run('return document.fullscreenElement && document.fullscreenElement.id'));
  await press('Alt+Return');
  const windowed = await until(id => id === null, () => run('return document.fullscreenElement && document.fullscreenElement.id'));
  report('Alt+Return: full screen and back', full.ok && windowed.ok ? '' : `full screen ${full.seen}, then ${windowed.seen}`);

  // The title line, the "Playing" line, the frame of the title band and
  // the voice rows, the waveform editor and the history's headings stand
  // still while a song plays; the oscilloscope has no headings.
  await press('Down', 'Return');
  const still = [[0, 1], [3, 4], [5, 7], [13, 18]];
  const stillrows = rgb => Buffer.concat(still.map(([a, b]) => textrows(rgb, a, b)));
  const played = await until(p => !differing(stillrows(p), stillrows(historypicture)), canvaspixels);
  const title = await run('return document.title');
  report('Return plays the song, its screen as in the desktop window',
         played.ok && title === 'parade.sng - quortun' ? '' : `${differing(stillrows(played.seen), stillrows(historypicture))}, title ${title}`);

  await press('Tab');
  const scope = await until(p => differing(textrows(p, 17, 18), textrows(historypicture, 17, 18)) &&
                                 !differing(textrows(p, 13, 17), textrows(historypicture, 13, 17)), canvaspixels);
  report('Tab switches the lower view to the oscilloscope', scope.ok ? '' : 'the headings of the history stay');

  // Two seconds of sound before the song is stopped.
  await until(n => n >= 2 * 48000 / 2048, () => run('return window.soundsent.length'));
  await press('Escape');
  const sound = await soundsent();
  const recorded = fs.readFileSync(path.join(work, 'parade.wav')).subarray(44, 44 + sound.length);
  report(`the sound sent to the browser is the recording (${sound.length / 4} samples)`,
         sound.length < 4 * 48000 ? 'less than a second was sent' : differing(sound, recorded));

  await press('Up');
  const back = await until(p => !differing(p, selectorpicture), canvaspixels);
  report('Escape returns to the selector, on the song', back.ok ? '' : differing(back.seen, selectorpicture));

  await command('POST', `/element/${await element('#pick')}/value`, { text: path.join(work, 'yours.sng') });
  await until(t => t === 'Added yours.sng.', () => run('return document.getElementById("status").textContent'));
  await press('End', 's');
  const link = await until(n => n === 'yours.wav',
                           () => run('const a = document.querySelector("#recordings a"); return a && a.download'));
  if (link.ok)
    await command('POST', `/element/${await element('#recordings a')}/click`, {});
  const file = path.join(downloads, 'yours.wav');
  const downloaded = await until(s => s, async () => fs.existsSync(file) && fs.readFileSync(file));
  report('a song added through the file picker, recorded with S and downloaded, is the native recording',
         !link.ok ? 'no download was offered' : !downloaded.ok ? 'nothing was downloaded'
                  : differing(downloaded.seen, fs.readFileSync(path.join(work, 'yours.wav'))));

  await press('Escape');
  const ended = await until(t => t.includes('ended'), () => run('return document.getElementById("prompt").textContent'));
  report('Escape in the selector ends the program, and the page says so', ended.ok ? '' : `the prompt says ${ended.seen}`);

  // Started again, the selector lists the demo songs as before and the
  // added song after them (row 5), the bar on the first entry.
  await command('POST', `/element/${await element('#overlay')}/click`, {});
  await press('Down');
  const again = await until(p => !differing(textrows(p, 0, 5), textrows(selectorpicture, 0, 5)) &&
                                 textrows(p, 5, 6).some(byte => byte), canvaspixels);
  report('a click starts it again, with the added song', again.ok ? '' : 'the selector does not show them');

  // ?song=NAME plays a demo song at once after the click, as "quortun NAME" does.
  await command('POST', '/url', { url: page + '?song=harbour.sng' });
  await until(t => t.startsWith('Click'), () => run('return document.getElementById("prompt").textContent'));
  await command('POST', `/element/${await element('#overlay')}/click`, {});
  const asked = await until(t => t === 'harbour.sng - quortun', () => run('return document.title'));
  report('?song=harbour.sng plays the song after the click', asked.ok ? '' : `the title is ${asked.seen}`);

  // Once the page has been loaded, it is there without the server.
  await until(kept => kept, () => run('return !!(navigator.serviceWorker && navigator.serviceWorker.controller)'));
  server.close();
  server.closeAllConnections();
  await command('POST', '/url', { url: page });
  const offline = await until(t => t === 'Click to start', () => run('return document.getElementById("prompt").textContent'));
  if (offline.ok) {
    await command('POST', `/element/${await element('#overlay')}/click`, {});
    await press('Down');
  }
  const selectoroffline = offline.ok && (await until(p => !differing(p, selectorpicture), canvaspixels)).ok;
  report('without the server the page loads and runs from what it kept',
         selectoroffline ? '' : offline.ok ? 'the selector does not show' : `the prompt says ${offline.seen}`);
} catch (error) {
  report('the browser session', String(error));
} finally {
  if (session)
    await webdriver('DELETE', `/session/${session}`).catch(() => {});
  driver.kill();
  server.close();
  fs.rmSync(work, { recursive: true, force: true });
}
process.exitCode = failed ? 1 : 0;
