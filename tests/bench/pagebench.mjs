// The page's program against the native one, side by side: the same song
// recorded as "quortun SONG WAV" records it, by the native program into a
// new file and by the page's own program in Debian's Chromium, headless,
// with the built page served from 127.0.0.1. The page's run is timed from
// the making of a fresh instance of its program (the WebAssembly compiled
// and started, as the native run's start-up is counted) to the end of its
// main; the native one from the start of the process to its end. The runs
// take turns, so that whatever else the machine does falls on both alike;
// the best of each is shown, with the page's as a multiple of the native
// time. Every recording the page makes must be the native bytes (their
// SHA-256), or the figure says nothing.
//
//   node tests/bench/pagebench.mjs QUORTUN SITE SONG RUNS
//
// QUORTUN is the native program, SITE the built page (build-web).
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { browser, serve, until } from '../../web/test/session.mjs';

const [quortun, site, song] = process.argv.slice(2, 5).map(p => path.resolve(p));
const runs = Number(process.argv[5] || 9);
if (!quortun || !song || !(runs > 0)) {
  console.error('usage: node tests/bench/pagebench.mjs QUORTUN SITE SONG RUNS');
  process.exit(2);
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quortunpagebench'));
const songbytes = fs.readFileSync(song);
fs.writeFileSync(path.join(work, 'long.sng'), songbytes);

function native() {
  const wav = path.join(work, 'long.wav');
  fs.rmSync(wav, { force: true });
  const start = process.hrtime.bigint();
  const run = spawnSync(quortun, ['long.sng', 'long.wav'], { cwd: work, stdio: 'ignore' });
  const took = Number(process.hrtime.bigint() - start) / 1e9;
  if (run.status !== 0)
    throw new Error(`${quortun} ended with ${run.status ?? run.signal}`);
  return took;
}

// One recording by a fresh instance of the page's program, in the page:
// its time in seconds, its exit status, and its file's size and SHA-256.
const pagerun = `
  const start = performance.now();
  let status = null;
  const program = await quortun({
    wasmBinary: window.benchwasm,
    print: () => {},
    printErr: () => {},
    quit: (code, toThrow) => {
      status = code;
      throw toThrow;
    },
  });
  program.FS.writeFile('long.sng', window.benchsong);
  program.callMain(['long.sng', 'long.wav']);
  const took = (performance.now() - start) / 1000;
  const wav = program.FS.readFile('long.wav');
  const digest = [...new Uint8Array(await crypto.subtle.digest('SHA-256', wav))]
    .map(b => b.toString(16).padStart(2, '0')).join('');
  return { took, status, size: wav.length, digest };`;

const server = await serve(() => site);
let b, failed = '';
try {
  b = await browser(work, path.join(work, 'downloads'));
  await b.go(server.url);
  // The page has its program's script once it asks for the click.
  const ready = await until(t => t && t.startsWith('Click to'), () => b.text('#prompt'), 60000);
  if (!ready.ok)
    throw new Error(`the page did not load: ${JSON.stringify(ready.seen)}`);
  // The song and the program's WebAssembly are at hand before the runs,
  // as the page has its program's before the click.
  await b.wait(`window.benchsong = Uint8Array.from(atob(arguments[0]), c => c.charCodeAt(0));
                window.benchwasm = await (await fetch('quortun.wasm')).arrayBuffer();`,
               songbytes.toString('base64'));

  const nativetimes = [], pagetimes = [];
  let nativedigest;
  for (let run = 0; run < runs; run++) {
    nativetimes.push(native());
    nativedigest ??= crypto.createHash('sha256').update(fs.readFileSync(path.join(work, 'long.wav'))).digest('hex');
    const page = await b.wait(pagerun);
    if (page.error)
      throw new Error(`the page's program failed: ${page.error}`);
    if (page.status !== 0 || page.digest !== nativedigest)
      throw new Error(`the page's recording (status ${page.status}, ${page.size} bytes) is not the native one`);
    pagetimes.push(page.took);
  }
  const best = times => Math.min(...times);
  const seconds = fs.statSync(path.join(work, 'long.wav')).size / (48000 * 4);
  console.log(`page: ${seconds.toFixed(0)} s of song recorded as "quortun SONG WAV", best of ${runs}: ` +
              `native ${best(nativetimes).toFixed(3)} s, headless Chromium ${best(pagetimes).toFixed(3)} s, ` +
              `${(best(pagetimes) / best(nativetimes)).toFixed(2)} times the native time`);
} catch (error) {
  failed = String(error);
} finally {
  await b?.close();
  server.stop();
  fs.rmSync(work, { recursive: true, force: true });
}
if (failed) {
  console.error(`pagebench: ${failed}`);
  process.exitCode = 1;
}
