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
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { browser, differing, readpng, report, runsession, serve, textrows, until } from './session.mjs';

const [quortun, songtool, site] = process.argv.slice(2).map(p => path.resolve(p));
const top = new URL('../../', import.meta.url).pathname;

// ---- the page ----

let b;
const run = (...args) => b.run(...args);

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

const server = await serve(() => site);
const page = server.url;
await runsession(async () => {
  b = await browser(work, downloads);
  await b.cdp('Page.addScriptToEvaluateOnNewDocument', { source: listen });
  await b.go(page);

  const prompt = await until(t => t === 'Click to start', () => run('return document.getElementById("prompt").textContent'));
  report('the page loads and asks for a click', prompt.ok ? '' : `the prompt says ${JSON.stringify(prompt.seen)}`);

  await b.click('#overlay');
  await b.press('Down');
  const selector = await until(p => !differing(p, selectorpicture), b.canvaspixels);
  report('the selector, pixel for pixel as in the desktop window', selector.ok ? '' : differing(selector.seen, selectorpicture));

  await b.press('Alt+Return');
  const full = await until(id => id === 'stage', () => run('return document.fullscreenElement && document.fullscreenElement.id'));
  await b.press('Alt+Return');
  const windowed = await until(id => id === null, () => run('return document.fullscreenElement && document.fullscreenElement.id'));
  report('Alt+Return: full screen and back', full.ok && windowed.ok ? '' : `full screen ${full.seen}, then ${windowed.seen}`);

  // The title line, the "Playing" line, the frame of the title band and
  // the voice rows, the waveform editor and the history's headings stand
  // still while a song plays; the oscilloscope has no headings.
  await b.press('Down', 'Return');
  const still = [[0, 1], [3, 4], [5, 7], [13, 18]];
  const stillrows = rgb => Buffer.concat(still.map(([a, b]) => textrows(rgb, a, b)));
  const played = await until(p => !differing(stillrows(p), stillrows(historypicture)), b.canvaspixels);
  const title = await run('return document.title');
  report('Return plays the song, its screen as in the desktop window',
         played.ok && title === 'parade.sng - quortun' ? '' : `${differing(stillrows(played.seen), stillrows(historypicture))}, title ${title}`);

  await b.press('Tab');
  const scope = await until(p => differing(textrows(p, 17, 18), textrows(historypicture, 17, 18)) &&
                                 !differing(textrows(p, 13, 17), textrows(historypicture, 13, 17)), b.canvaspixels);
  report('Tab switches the lower view to the oscilloscope', scope.ok ? '' : 'the headings of the history stay');

  // Two seconds of sound before the song is stopped.
  await until(n => n >= 2 * 48000 / 2048, () => run('return window.soundsent.length'));
  await b.press('Escape');
  const sound = await soundsent();
  const recorded = fs.readFileSync(path.join(work, 'parade.wav')).subarray(44, 44 + sound.length);
  report(`the sound sent to the browser is the recording (${sound.length / 4} samples)`,
         sound.length < 4 * 48000 ? 'less than a second was sent' : differing(sound, recorded));

  await b.press('Up');
  const back = await until(p => !differing(p, selectorpicture), b.canvaspixels);
  report('Escape returns to the selector, on the song', back.ok ? '' : differing(back.seen, selectorpicture));

  await b.command('POST', `/element/${await b.element('#pick')}/value`, { text: path.join(work, 'yours.sng') });
  await until(t => t === 'Added yours.sng.', () => run('return document.getElementById("status").textContent'));
  await b.press('End', 's');
  const link = await until(n => n === 'yours.wav',
                           () => run('const a = document.querySelector("#recordings a"); return a && a.download'));
  if (link.ok)
    await b.click('#recordings a');
  const file = path.join(downloads, 'yours.wav');
  const downloaded = await until(s => s, async () => fs.existsSync(file) && fs.readFileSync(file));
  report('a song added through the file picker, recorded with S and downloaded, is the native recording',
         !link.ok ? 'no download was offered' : !downloaded.ok ? 'nothing was downloaded'
                  : differing(downloaded.seen, fs.readFileSync(path.join(work, 'yours.wav'))));

  await b.press('Escape');
  const ended = await until(t => t.includes('ended'), () => run('return document.getElementById("prompt").textContent'));
  report('Escape in the selector ends the program, and the page says so', ended.ok ? '' : `the prompt says ${ended.seen}`);

  // Started again, the selector lists the demo songs as before and the
  // added song after them (row 5), the bar on the first entry.
  await b.click('#overlay');
  await b.press('Down');
  const again = await until(p => !differing(textrows(p, 0, 5), textrows(selectorpicture, 0, 5)) &&
                                 textrows(p, 5, 6).some(byte => byte), b.canvaspixels);
  report('a click starts it again, with the added song', again.ok ? '' : 'the selector does not show them');

  // ?song=NAME plays a demo song at once after the click, as "quortun NAME" does.
  await b.go(page + '?song=harbour.sng');
  await until(t => t.startsWith('Click'), () => run('return document.getElementById("prompt").textContent'));
  await b.click('#overlay');
  const asked = await until(t => t === 'harbour.sng - quortun', () => run('return document.title'));
  report('?song=harbour.sng plays the song after the click', asked.ok ? '' : `the title is ${asked.seen}`);

  // Once the page has been loaded, it is there without the server.
  await until(kept => kept, () => run('return !!(navigator.serviceWorker && navigator.serviceWorker.controller)'));
  server.stop();
  await b.go(page);
  const offline = await until(t => t === 'Click to start', () => run('return document.getElementById("prompt").textContent'));
  if (offline.ok) {
    await b.click('#overlay');
    await b.press('Down');
  }
  const selectoroffline = offline.ok && (await until(p => !differing(p, selectorpicture), b.canvaspixels)).ok;
  report('without the server the page loads and runs from what it kept',
         selectoroffline ? '' : offline.ok ? 'the selector does not show' : `the prompt says ${offline.seen}`);
}, async () => {
  await b?.close();
  server.stop();
  fs.rmSync(work, { recursive: true, force: true });
});
