// What a browser fetches of the page before the first song, compressed as
// a server would send it (gzip -9, as scripts/web counts it), stays within
// 130 KB: the program is built for speed, and this is what that may cost.
// Every file of the built page counts but the songs, the site's data.
//
//   node size.mjs QUORTUN SONGTOOL SITE
//
// One line: "ok NAME" or "FAILED NAME: why".
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { failures, report } from './session.mjs';

const site = path.resolve(process.argv[4]);
const limit = 130 * 1024;  // bytes

const files = fs.readdirSync(site, { recursive: true }).filter(name =>
  !name.startsWith('songs' + path.sep) && fs.statSync(path.join(site, name)).isFile());
const sizes = files.map(name => [name, execFileSync('gzip', ['-9c', path.join(site, name)], { maxBuffer: Infinity }).length]);
const total = sizes.reduce((sum, [, size]) => sum + size, 0);
const kb = bytes => (bytes / 1024).toFixed(1) + ' KB';
report(`the page's ${files.length} files are ${kb(total)} compressed, within ${kb(limit)}`,
       !files.includes('quortun.wasm') ? `no quortun.wasm among ${JSON.stringify(files)}`
         : total > limit ? sizes.map(([name, size]) => `${name} ${kb(size)}`).join(', ') : '');
process.exitCode = failures() ? 1 : 0;
