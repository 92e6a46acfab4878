// What a recording in the page holds, in Debian's headless Chromium over
// 127.0.0.1: a long recording (209 MB) is the native program's bytes when
// downloaded, while the tab's renderer grows by a small part of it (its
// peak resident memory, read from /proc); a
// recording longer than a tab can hold is refused before the work, with a
// line that names its size: the 27-byte song of
// tests/faults whose recording would be 3.84 GB, and a song whose recording
// would pass the 4 GiB a WAV header can say. Each refused one leaves
// nothing behind, takes no memory, and the selector goes on.
//
//   node recording.mjs QUORTUN SONGTOOL SITE
//
// The songs are at more than 48000 frames a second, where each frame lasts
// 65536 samples: few frames make a long recording. One line a check:
// "ok NAME" or "FAILED NAME: why".
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { browser, memory, renderers, report, resetpeak, runsession, serve, sleep, until } from './session.mjs';

const [quortun, songtool, site] = process.argv.slice(2).map(p => path.resolve(p));
const top = new URL('../../', import.meta.url).pathname;
const fault = path.join(top, 'tests/faults/page-takes-a-27-byte-song-for-a-3.84-gb-recording.sng');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quortunrecording'));
const downloads = path.join(work, 'downloads');
fs.mkdirSync(downloads);

function build(name, frames, line) {
  fs.writeFileSync(path.join(work, name + '.lst'), ['signature SYN', 'layout contiguous', 'packed yes', 'rate 50000',
    'loop 0', `title ${name}`, 'voices 2', 'frames', ...Array.from({ length: frames }, (_, f) => line(f))].join('\n') + '\n');
  execFileSync(songtool, ['build', name + '.lst', name + '.sng'], { cwd: work });
}

const hex = (value, digits) => value.toString(16).padStart(digits, '0');
// 800 frames of 65536 samples: 209469484 bytes. The names sort after the
// demo songs, so that End reaches the one just added.
build('qlong', 800, f => `${hex(0x0800 + f * 3, 4)} 80 41 FF 80  ${hex(0x2000 - f * 5, 4)} 40 11 C0 FF`);
execFileSync(quortun, ['qlong.sng', 'qlong.wav'], { cwd: work });
const longwav = path.join(work, 'qlong.wav');
const longsize = fs.statSync(longwav).size;
fs.copyFileSync(fault, path.join(work, 'rbig.sng'));
// 17000 frames: 4456202284 bytes, more than a WAV file's sizes can say.
build('shuge', 17000, () => '0000 00 00 00 00  0000 00 00 00 00');

const MB = bytes => (bytes / 1e6).toFixed(1) + ' MB';

const server = await serve(() => site);
let b;
await runsession(async () => {
  b = await browser(work, downloads);
  await b.go(server.url);
  await until(t => t === 'Click to start', () => b.text('#prompt'));
  await b.click('#overlay');
  await until(p => p.some(byte => byte), b.canvaspixels);

  const status = () => b.text('#status');
  const links = () => b.run('return [...document.querySelectorAll("#recordings a")].map(a => a.download)');
  // The refused recording's file, or the recorder's hidden one.
  const leftover = name => () => b.run(`return program ? program.FS.readdir('/songs').filter(n => n.startsWith('.quortun-') ||
                                                                                      n === '${name}.wav') : ['no program']`);
  // Adds the song and records it from the selector (End, S); the renderers'
  // peaks start again just before.
  async function record(name) {
    await b.command('POST', `/element/${await b.element('#pick')}/value`, { text: path.join(work, name + '.sng') });
    await until(t => t === `Added ${name}.sng.`, status);
    const before = new Map(renderers(b.driver).map(pid => [pid, memory(pid).now]));
    for (const pid of before.keys())
      resetpeak(pid);
    await b.press('End', 's');
    return () => Math.max(0, ...[...before].map(([pid, was]) => memory(pid).peak - was));
  }

  // The long recording: less than a third of it in the renderer (which held
  // it four and a half times before), the download the native bytes.
  const grown = await record('qlong');
  const link = await until(names => names.includes('qlong.wav'), links, 120000);
  const growth = grown();
  report(`a ${MB(longsize)} recording grows the renderer by ${MB(growth)}, less than a third of it`,
         !link.ok ? `no download was offered (${JSON.stringify(link.seen)})` : growth > longsize / 3 ? 'it held more' : '');
  if (link.ok)
    await b.click('#recordings a');
  const file = path.join(downloads, 'qlong.wav');
  const downloaded = await until(size => size === longsize, () => fs.existsSync(file) && fs.statSync(file).size, 60000);
  let same = downloaded.ok;
  if (same) {
    const [ours, native] = [fs.readFileSync(file), fs.readFileSync(longwav)];
    same = ours.equals(native);
  }
  report(`downloaded, the ${MB(longsize)} recording is the native program's`,
         !link.ok ? 'no download was offered' : !downloaded.ok ? `${downloaded.seen} bytes came` : same ? '' : 'other bytes');

  // The 27-byte song: refused with its size named, before the work.
  const bigpeak = await record('rbig');
  const refused = await until(t => t && t.includes('rbig.sng') && t.includes('3.84 GB'), status, 10000);
  const biggrowth = bigpeak();
  report('a 27-byte song whose recording would be 3.84 GB is refused at once, its size named on the page',
         refused.ok ? '' : `the page says ${JSON.stringify(refused.seen)}`);
  if (!refused.ok)
    throw new Error('the page is stuck in the recording');
  await b.press('Return');  // past the box
  const left = await until(names => names.length === 0, leftover('rbig'), 5000);
  report(`the refused recording leaves nothing behind and takes no memory (${MB(biggrowth)})`,
         !left.ok ? `left ${JSON.stringify(left.seen)}` : biggrowth > 64e6 ? 'the renderer grew' : '');

  // And the selector goes on: a demo song records (the list starts with
  // the folder above).
  await b.press('Home', 'Down', 's');
  const goes = await until(names => names.includes('harbour.wav'), links, 60000);
  report('after the refusal the selector records again', goes.ok ? '' : `the downloads are ${JSON.stringify(goes.seen)}`);

  // Past what a WAV header can say: refused too. The program itself
  // refuses such a recording before it writes a byte, in a box that ends
  // it as a rejected song's does; the page's own check is behind it.
  const hugepeak = await record('shuge');
  await sleep(1000);
  const hugeleft = await until(names => names.length === 0, leftover('shuge'), 10000);
  const after = await links();
  const hugegrowth = hugepeak();
  report(`a song whose recording would pass 4 GiB is refused, leaving nothing and taking no memory (${MB(hugegrowth)})`,
         !hugeleft.ok ? `left ${JSON.stringify(hugeleft.seen)}` : after.includes('shuge.wav') ? 'a download was offered'
                      : hugegrowth > 64e6 ? 'the renderer grew' : '');
}, async () => {
  await b?.close();
  server.stop();
  fs.rmSync(work, { recursive: true, force: true });
});
