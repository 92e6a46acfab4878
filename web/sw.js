// Keeps the page's files, so that once it has been loaded it works without
// a network. The network comes first while there is one, so that a new
// build is seen at once; the kept copy answers when there is none.
'use strict';

const store = 'quortun';
const files = ['./', 'index.html', 'page.js', 'quortun.js', 'quortun.wasm', 'quortun.svg', 'songs.txt'];

self.addEventListener('install', event => event.waitUntil((async () => {
  const names = (await (await fetch('songs.txt')).text()).split('\n').filter(Boolean);
  await (await caches.open(store)).addAll(files.concat(names.map(n => 'songs/' + n)));
  await self.skipWaiting();
})()));

self.addEventListener('activate', event => event.waitUntil(self.clients.claim()));

self.addEventListener('fetch', event => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== location.origin)
    return;
  event.respondWith(fetch(request).then(response => {
    if (response.ok) {
      const copy = response.clone();
      caches.open(store).then(cache => cache.put(request, copy));
    }
    return response;
  }).catch(() => caches.match(request, { ignoreSearch: true })));
});
