// What the page's tests in Chromium share: the built page served from
// 127.0.0.1 by the test itself, Debian's Chromium, headless, driven through
// its WebDriver (chromedriver) spoken directly, the DevTools protocol
// through it, and the checks' lines, "ok NAME" or "FAILED NAME: why".
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import zlib from 'node:zlib';

export const chromium = '/usr/bin/chromium', chromedriver = '/usr/bin/chromedriver';
export const patience = 20000;  // ms for anything the page is waited for to do

export const sleep = ms => new Promise(r => setTimeout(r, ms));

// ---- the page, served from here ----

const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.svg': 'image/svg+xml' };

// Serves the files under root() (a function, so that a test can switch
// builds under the same address). With caching, as a common static host
// does: every file fresh for ten minutes, with its ETag and time, and 304
// to a request that names the one it has. stop() takes the server away
// as a lost network would, refusing every new connection.
export async function serve(root, { caching = false } = {}) {
  const server = http.createServer((request, response) => {
    const name = path.normalize(decodeURIComponent(new URL(request.url, 'http://here').pathname));
    const file = path.join(root(), name.endsWith('/') ? name + 'index.html' : name);
    fs.readFile(file, (error, body) => {
      const headers = { 'content-type': types[path.extname(file)] || 'application/octet-stream' };
      if (!error && caching) {
        const tag = '"' + crypto.createHash('sha256').update(body).digest('hex').slice(0, 32) + '"';
        Object.assign(headers, { 'cache-control': 'max-age=600', etag: tag,
                                 'last-modified': fs.statSync(file).mtime.toUTCString() });
        if (request.headers['if-none-match'] === tag) {
          response.writeHead(304, headers);
          response.end();
          return;
        }
      }
      response.writeHead(error ? 404 : 200, headers);
      response.end(error ? '' : body);
    });
  });
  await new Promise(r => server.listen(0, '127.0.0.1', r));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    stop() {
      server.close();
      server.closeAllConnections();
    },
  };
}

async function freeport() {
  const probe = net.createServer();
  await new Promise(r => probe.listen(0, '127.0.0.1', r));
  const { port } = probe.address();
  await new Promise(r => probe.close(r));
  return port;
}

// ---- the checks ----

let failed = 0;
export const failures = () => failed;

export function report(name, why) {
  if (why)
    failed++;
  console.log(why ? `FAILED ${name}: ${why}` : `ok ${name}`);
}

// Runs a page session's checks; one that throws stops them and fails as
// the session itself, and end (the browser, the server, the work folder)
// runs whatever happened. The exit status says whether any check failed.
export async function runsession(checks, end) {
  try {
    await checks();
  } catch (error) {
    report('the browser session', String(error));
  } finally {
    await end();
  }
  process.exitCode = failed ? 1 : 0;
}

export function differing(a, b) {
  if (a.length !== b.length)
    return `${a.length} bytes against ${b.length}`;
  for (let i = 0; i < a.length; i++)
    if (a[i] !== b[i])
      return `first difference at byte ${i}`;
  return '';
}

// Waits for what the page must come to; the value it came to, or the last
// one seen when it did not. A probe that throws has not come to it yet.
export async function until(test, probe, within = patience) {
  const end = Date.now() + within;
  let seen;
  do {
    try {
      seen = await probe();
      if (test(seen))
        return { ok: true, seen };
    } catch (error) {
      seen = `no answer (${error.message})`;
    }
    await sleep(100);
  } while (Date.now() < end);
  return { ok: false, seen };
}

// ---- the desktop's pictures ----

// RGB bytes of a PNG of the kinds the screenshots are: palette (any depth),
// RGB or RGBA, 8 bits a channel for the latter, not interlaced.
export function readpng(file) {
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
export const textrows = (rgb, first, last) => rgb.subarray(first * 8 * 640 * 3, last * 8 * 640 * 3);

// ---- WebDriver, spoken directly ----

// WebDriver's codes of the keys used.
const keyname = { Down: '\uE015', Up: '\uE013', End: '\uE010', Home: '\uE011', Return: '\uE007', Escape: '\uE00C',
                  Tab: '\uE004', Alt: '\uE00A' };

// A browser of its own profile in WORK, downloading into DOWNLOADS.
export async function browser(work, downloads) {
  const port = await freeport();
  const driver = spawn(chromedriver, [`--port=${port}`, '--allowed-ips=127.0.0.1'], { stdio: 'ignore' });
  const driverurl = `http://127.0.0.1:${port}`;
  let session;

  async function webdriver(method, where, body) {
    const response = await fetch(driverurl + where, {
      method, headers: { 'content-type': 'application/json' }, body: body && JSON.stringify(body) });
    const { value } = await response.json();
    if (value && value.error)
      throw new Error(`${where}: ${value.message}`);
    return value;
  }

  const command = (method, where, body) => webdriver(method, `/session/${session}${where}`, body);
  const b = {
    driver,
    command,
    run: (script, ...args) => command('POST', '/execute/sync', { script, args }),
    cdp: (cmd, params = {}) => command('POST', '/goog/cdp/execute', { cmd, params }),
    element: async selector => Object.values(await command('POST', '/element', { using: 'css selector', value: selector }))[0],
    async click(selector) {
      await command('POST', `/element/${await b.element(selector)}/click`, {});
    },
    go: url => command('POST', '/url', { url }),
    async press(...keys) {
      for (const key of keys) {
        const parts = key.split('+').map(k => keyname[k] || k);
        const down = parts.map(value => ({ type: 'keyDown', value })), up = parts.reverse().map(value => ({ type: 'keyUp', value }));
        await command('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: [...down, ...up] }] });
        await sleep(150);  // a few of the program's polls, each of which takes one key
      }
    },
    // The canvas's RGB bytes.
    canvaspixels: async () => Buffer.from(await b.run(`
      const c = document.getElementById('screen');
      const rgba = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let s = '';
      for (let i = 0; i < rgba.length; i += 4)
        s += String.fromCharCode(rgba[i], rgba[i + 1], rgba[i + 2]);
      return btoa(s);`), 'base64'),
    // What an async function body, run in the page, returns.
    wait: (body, ...args) => command('POST', '/execute/async', { script: `
      const done = arguments[arguments.length - 1];
      (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1)).then(done, e => done({ error: String(e) }));`,
      args }),
    text: selector => b.run(`const e = document.querySelector(${JSON.stringify(selector)}); return e && e.textContent`),
    // A browser that does not end when asked (a renderer stuck in a
    // page's work, say) is ended, and so is all this test started.
    async close() {
      const started = descendants(driver.pid).map(pid => [pid, starttime(pid)]);
      if (session)
        await Promise.race([webdriver('DELETE', `/session/${session}`).catch(() => {}), sleep(10000)]);
      driver.kill();
      for (const [pid, since] of started)
        try {
          if (since && starttime(pid) === since)  // the same process, not another of that number since
            process.kill(pid, 'SIGKILL');
        } catch {
          // ended already
        }
    },
  };

  const ready = await until(s => s, async () => {
    try {
      return (await webdriver('GET', '/status')).ready;
    } catch {
      return false;
    }
  });
  if (!ready.ok) {
    driver.kill();
    throw new Error('chromedriver did not start');
  }
  session = (await webdriver('POST', '/session', { capabilities: { alwaysMatch: {
    timeouts: { script: 30000, pageLoad: 60000 },
    'goog:chromeOptions': {
      binary: chromium,
      args: ['--headless', ...(process.getuid?.() === 0 ? ['--no-sandbox'] : []), '--disable-gpu', '--disable-quic',
             '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync',
             `--user-data-dir=${path.join(work, 'profile')}`, '--window-size=1280,1024'],
      prefs: { 'download.default_directory': downloads, 'download.prompt_for_download': false },
    } } } })).sessionId;
  return b;
}

// ---- the processes ----

const stat = pid => fs.readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /s, '').split(' ');
const starttime = pid => {
  try {
    return stat(pid)[19];
  } catch {
    return null;
  }
};

// The processes below PID, which this test started: their ids.
export function descendants(pid) {
  const children = new Map();
  for (const name of fs.readdirSync('/proc').filter(n => /^\d+$/.test(n))) {
    try {
      const parent = Number(stat(name)[1]);
      children.set(parent, [...(children.get(parent) || []), Number(name)]);
    } catch {
      // gone meanwhile
    }
  }
  const found = [], todo = [pid];
  while (todo.length)
    for (const child of children.get(todo.pop()) || []) {
      found.push(child);
      todo.push(child);
    }
  return found;
}

// The renderer processes of a browser, below its chromedriver.
export const renderers = driver => descendants(driver.pid).filter(pid => {
  try {
    return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer');
  } catch {
    return false;
  }
});

// A process's resident memory now and at its peak, in bytes; the peak
// starts again from now with resetpeak.
export function memory(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const kb = key => Number((status.match(new RegExp(`^${key}:\\s+(\\d+) kB`, 'm')) || [0, 0])[1]) * 1024;
  return { now: kb('VmRSS'), peak: kb('VmHWM') };
}

export function resetpeak(pid) {
  fs.writeFileSync(`/proc/${pid}/clear_refs`, '5');
}
