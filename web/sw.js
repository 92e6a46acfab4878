// Keeps the page's files, so that once it has been loaded it works without
// a network. Each build has a cache of its own, filled whole when its
// worker installs and given up only once the next build's is whole; the
// build's identity is stamped into this file (web/stamp.cmake), so a new
// build is a new worker to the browser.
//
// The page itself comes from the network first while there is one (with
// the browser's HTTP cache revalidated, never taken as it is), so that a
// new build is seen at once, and from this build's cache without one.
// Everything else of a build the page asks for under its build's name
// (page.js?build=ID), so that an address never stands for two builds:
// this build's files come from its cache, another's from the network. The
// songs are the site's data, which may grow without a new build: from the
// network first, kept as they come.
'use strict';

const build = '@BUILD@';
// The build's files with their SHA-256: none of another build is kept.
const manifest = {/*@MANIFEST@*/};
const scope = self.registration.scope;
const prefix = 'quortun ' + scope + ' ';
const store = prefix + build;
const page = 'index.html';

const hex = bytes => [...new Uint8Array(bytes)].map(b => b.toString(16).padStart(2, '0')).join('');

// The precache revalidates every file, and takes a file only when it is
// this build's: the page naming this build, the others as the manifest
// says. A host that has meanwhile moved on to another build fails the
// install, which the browser tries again on a later visit. A host may
// answer through a redirect (index.html to the folder, say), which the
// answer to a page's visit may not be: such a response is kept as a plain
// one.
async function fetched(name, check) {
  let response = await fetch(new Request(name, { cache: 'reload' }));
  if (!response.ok)
    throw new Error(`${name}: ${response.status}`);
  if (response.redirected)
    response = new Response(await response.blob(), { status: response.status, headers: response.headers });
  if (check && !(await check(await response.clone().arrayBuffer())))
    throw new Error(`${name} is not of build ${build}`);
  return [name, response];
}

self.addEventListener('install', event => event.waitUntil((async () => {
  const list = await fetched('songs.txt');
  const names = (await list[1].clone().text()).split('\n').filter(Boolean);
  const all = await Promise.all([
    fetched(page, async bytes => new TextDecoder().decode(bytes).includes(`content="${build}"`)),
    ...Object.entries(manifest).map(([name, digest]) =>
      fetched(`${name}?build=${build}`, async bytes => hex(await crypto.subtle.digest('SHA-256', bytes)) === digest)),
    // A song the list names in vain is left out, as the page leaves it out.
    ...names.map(n => fetched('songs/' + n).catch(() => null)),
  ]);
  try {
    const cache = await caches.open(store);
    await Promise.all([list, ...all].filter(Boolean).map(([name, response]) => cache.put(name, response)));
  } catch (error) {
    await caches.delete(store);
    throw error;
  }
  await self.skipWaiting();
})()));

// This build's cache is whole: the others go, and the open pages are this
// worker's from now on.
self.addEventListener('activate', event => event.waitUntil((async () => {
  for (const name of await caches.keys())
    if (name !== store && (name.startsWith(prefix) || name === 'quortun'))
      await caches.delete(name);
  await self.clients.claim();
})()));

async function fromnetwork(request, kept, keep) {
  try {
    const response = await fetch(request, { cache: 'no-cache' });
    if (response.ok || !kept) {
      if (keep && response.ok)
        await (await caches.open(store)).put(kept, response.clone());
      return response;
    }
  } catch (error) {
    if (!kept)
      throw error;
  }
  return (await (await caches.open(store)).match(kept)) || Response.error();
}

self.addEventListener('fetch', event => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== location.origin)
    return;
  if (!url.href.startsWith(scope))
    return;
  const where = url.href.slice(scope.length).split('?')[0];
  // The page under any query (?song=NAME): one document.
  if (request.mode === 'navigate' && (where === '' || where === page))
    event.respondWith(fromnetwork(request, page, false));
  else if (url.search === `?build=${build}`)
    event.respondWith(caches.open(store).then(cache => cache.match(request)).then(kept => kept || fetch(request)));
  else if (url.search === '' && (where === 'songs.txt' || where.startsWith('songs/')))
    event.respondWith(fromnetwork(request, where, true));
  else
    event.respondWith(fromnetwork(request, url.search === '' ? where : null, false));
});
