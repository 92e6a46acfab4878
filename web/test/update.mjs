// A new build of the page, in Debian's headless Chromium over 127.0.0.1:
// the page is loaded (its worker keeps it), the host then serves a second
// build under the same address, and the next visits must be the second
// build's page and scripts, online and then without the server, never the
// first build's nor a mix of the two. The host sends what common static
// hosts send: every file fresh for ten minutes, with validators, so that
// the browser's HTTP cache would answer for the first build if asked.
//
//   node update.mjs QUORTUN SONGTOOL SITE
//
// The second build is the first with another identity: SITE copied, its
// build identity replaced in the page, the scripts and the worker, and the
// worker's SHA-256 of each file made anew, as a rebuild makes them. Every
// visit reads the identity that the page (its <meta name="build">), the
// page's script (build) and the program's script (quortun.build) report.
// One line a check: "ok NAME" or "FAILED NAME: why".
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { browser, differing, readpng, report, runsession, serve, until } from './session.mjs';

const site = path.resolve(process.argv[4]);
const top = new URL('../../', import.meta.url).pathname;
const selectorpicture = readpng(path.join(top, 'docs/selector.png')).rgb;
const sha256 = bytes => crypto.createHash('sha256').update(bytes).digest('hex');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quortunupdate'));
const one = path.join(work, 'one'), two = path.join(work, 'two');
fs.cpSync(site, one, { recursive: true });
fs.cpSync(site, two, { recursive: true });

const stamped = (fs.readFileSync(path.join(one, 'index.html'), 'utf8').match(/<meta name="build" content="([0-9a-f]+)">/) || [])[1];
let first = stamped, second;
if (stamped) {
  second = sha256(first + ' second').slice(0, first.length);
  for (const name of ['index.html', 'page.js', 'quortun.js', 'sw.js']) {
    const file = path.join(two, name);
    fs.writeFileSync(file, fs.readFileSync(file, 'utf8').replaceAll(first, second));
  }
  const worker = path.join(two, 'sw.js');
  fs.writeFileSync(worker, fs.readFileSync(worker, 'utf8').replace(/'([^']+)': '[0-9a-f]{64}'/g,
    (_, name) => `'${name}': '${sha256(fs.readFileSync(path.join(two, name)))}'`));
} else {
  // A page without an identity of its own is given one here, in each of
  // the three, so that what is served can be told all the same.
  [first, second] = ['first', 'second'];
  for (const [dir, id] of [[one, first], [two, second]]) {
    const html = path.join(dir, 'index.html');
    fs.writeFileSync(html, fs.readFileSync(html, 'utf8').replace('<head>', `<head>\n<meta name="build" content="${id}">`));
    fs.appendFileSync(path.join(dir, 'page.js'), `\nvar build = '${id}';\n`);
    fs.appendFileSync(path.join(dir, 'quortun.js'), `\nquortun.build = '${id}';\n`);
  }
}

let served = one;
const server = await serve(() => served, { caching: true });
let b;
await runsession(async () => {
  b = await browser(work, work);
  const identity = () => b.run(`return {
    html: (document.querySelector('meta[name="build"]') || {}).content || null,
    page: typeof build === 'string' ? build : null,
    program: typeof quortun === 'function' && quortun.build || null,
    prompt: document.getElementById('prompt').textContent }`);
  // A visit (to an address, or a reload): the page is ready for its
  // click, and the three say the build.
  async function visit(address, prompt, expected) {
    if (address)
      await b.go(address);
    else
      await b.command('POST', '/refresh', {});
    const seen = await until(s => s.prompt === prompt, identity);
    const { html, page, program } = seen.seen || {};
    return !seen.ok ? `the prompt says ${JSON.stringify(seen.seen.prompt || seen.seen)}`
         : html === expected && page === expected && program === expected ? ''
         : `the page says build ${html}, its script ${page}, the program's ${program}; build ${expected} was served`;
  }
  const workers = () => b.wait(`
    return { controlled: !!navigator.serviceWorker.controller, caches: await caches.keys() };`);

  report('the build has an identity of its own, which its page and scripts say',
         stamped ? '' : 'the built page says none');
  report(`the first build (${first}): the page and its scripts say it`, await visit(server.url, 'Click to start', first));
  report('the first build under ?song=', await visit(server.url + '?song=harbour.sng', 'Click to play harbour.sng', first));
  const kept = await until(w => w.controlled, workers);
  report('the first build is kept by its worker', kept.ok ? '' : `the worker says ${JSON.stringify(kept.seen)}`);

  served = two;
  report(`online, after a new build (${second}), a reload is the new page and its scripts`,
         await visit(null, 'Click to play harbour.sng', second));
  report('online, the next visit is the new build\'s too', await visit(server.url, 'Click to start', second));
  const moved = await until(w => w.controlled && w.caches.length === 1 && w.caches[0].endsWith(' ' + second), workers);
  report('the new build\'s worker takes over, and only the new build\'s cache is left',
         moved.ok ? '' : `the worker says ${JSON.stringify(moved.seen)}`);

  server.stop();
  const offline = await visit(server.url, 'Click to start', second);
  let runs = '';
  if (!offline) {
    await b.click('#overlay');
    await b.press('Down');
    const selector = await until(p => !differing(p, selectorpicture), b.canvaspixels);
    runs = selector.ok ? '' : 'the selector does not show';
  }
  report('without the server, the page is the new build\'s and runs', offline || runs);
  const asked = await visit(server.url + '?song=harbour.sng', 'Click to play harbour.sng', second);
  let plays = '';
  if (!asked) {
    await b.click('#overlay');
    const title = await until(t => t === 'harbour.sng - quortun', () => b.run('return document.title'));
    plays = title.ok ? '' : `the title is ${JSON.stringify(title.seen)}`;
  }
  report('without the server, ?song= is the new build\'s page and plays the song', asked || plays);
}, async () => {
  await b?.close();
  server.stop();
  fs.rmSync(work, { recursive: true, force: true });
});
