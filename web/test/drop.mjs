// Songs dropped on the page, in Debian's headless Chromium over 127.0.0.1:
// the drop is made in the page as a user's would come (a DataTransfer of
// files, a drop event). Each file is taken on its own: one whose name has
// a slash is named on the page with the reason, and the others are added,
// while the program runs and between two runs.
//
//   node drop.mjs QUORTUN SONGTOOL SITE
//
// One line a check: "ok NAME" or "FAILED NAME: why".
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { browser, report, runsession, serve, until } from './session.mjs';

const site = path.resolve(process.argv[4]);
const top = new URL('../../', import.meta.url).pathname;
const song = name => fs.readFileSync(path.join(top, 'examples', name)).toString('base64');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quortundrop'));
const server = await serve(() => site);
let b;
await runsession(async () => {
  b = await browser(work, work);
  await b.go(server.url);
  await until(t => t === 'Click to start', () => b.text('#prompt'));

  const drop = files => b.run(`
    const dropped = new DataTransfer();
    for (const [name, bytes] of arguments[0])
      dropped.items.add(new File([Uint8Array.from(atob(bytes), c => c.charCodeAt(0))], name));
    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: dropped, bubbles: true, cancelable: true }));`, files);
  const status = () => b.text('#status');
  const folder = () => b.run('return program && program.FS.readdir("/songs")');

  // While the program runs; zz.sng comes last in the list, where End goes.
  await b.click('#overlay');
  await until(names => names && names.includes('parade.sng'), folder);
  await drop([['again.sng', song('harbour.sng')], ['x/y.sng', song('harbour.sng')], ['zz.sng', song('parade.sng')],
              ['notes.txt', Buffer.from('not a song\n').toString('base64')]]);
  const running = await until(t => t && t.includes('zz.sng'), status);
  report('dropped while the program runs, a name with a slash is named with why, the others are added',
         running.ok && running.seen.includes('Added again.sng, zz.sng.') && /x\/y\.sng[^.]*slash/.test(running.seen) &&
         running.seen.includes('Only .sng files are songs.') ? '' : `the page says ${JSON.stringify(running.seen)}`);
  await b.press('End', 'Return');
  const played = await until(t => t === 'zz.sng - quortun', () => b.run('return document.title'));
  report('the selector has the songs dropped, and plays them', played.ok ? '' : `the title is ${JSON.stringify(played.seen)}`);

  // Once it has ended, for the next start.
  await b.press('Escape', 'Escape');
  await until(t => t.includes('ended'), () => b.text('#prompt'));
  await drop([['first.sng', song('harbour.sng')], ['bad/name.sng', song('harbour.sng')], ['last.sng', song('parade.sng')]]);
  const between = await until(t => t && t.includes('last.sng'), status);
  report('dropped between two runs, a name with a slash is named with why, the others are added',
         between.ok && between.seen.includes('Added first.sng, last.sng.') && /bad\/name\.sng[^.]*slash/.test(between.seen)
           ? '' : `the page says ${JSON.stringify(between.seen)}`);
  await b.click('#overlay');
  const all = ['again.sng', 'first.sng', 'last.sng', 'zz.sng'];
  const started = await until(names => names && all.every(n => names.includes(n)), folder);
  report('the program starts again with all the songs added', started.ok ? '' : `its folder holds ${JSON.stringify(started.seen)}`);
}, async () => {
  await b?.close();
  server.stop();
  fs.rmSync(work, { recursive: true, force: true });
});
