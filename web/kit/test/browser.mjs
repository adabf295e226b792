// Drives the demo shop's pages in headless Chromium as the app would show them: a bridge that
// records what the page posts, the app's own scripts after each load and at the end of AR mode,
// and a click on every button that asks the app for something. Writes one JSON object a line:
//   {"page": "/produits/canape-oslo", "posted": "<the message text>"}
//   {"page": "/", "caps": "<what the page lists>"}   {"page": "/", "moved": "<the moved list>"}
//   {"page": "/", "kit": "true,true,too-large"}      {"page": "/", "link": "tervane://ar?..."}
// Run by tests/desktop/PageKitBrowserTest.cpp, which serves the shop and reads the lines.
//
// Environment: TERVANE_SHOP_URL, TERVANE_SHOP_PROXY (the CONNECT proxy to the shop's server),
// TERVANE_SHOP_PAGES (paths, comma-separated), TERVANE_CAPS_SCRIPT, TERVANE_MOVED_SCRIPT,
// TERVANE_PUPPETEER (a node_modules folder holding puppeteer-core), TERVANE_CHROMIUM.
import { createRequire } from 'node:module';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(name + ' is not set');
  return value;
};
const require = createRequire(join(env('TERVANE_PUPPETEER'), 'noop.js'));
const puppeteer = require('puppeteer-core');

const shop = env('TERVANE_SHOP_URL');
const pages = env('TERVANE_SHOP_PAGES').split(',');
const say = (page, key, text) => process.stdout.write(JSON.stringify({ page, [key]: text }) + '\n');

const profile = mkdtempSync(join(tmpdir(), 'tervane-chromium-'));
const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
              '--disable-component-update', '--disable-sync', '--user-data-dir=' + profile,
              '--proxy-server=' + env('TERVANE_SHOP_PROXY'), '--proxy-bypass-list=<-loopback>'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');

const browser = await puppeteer.launch({
  executablePath: env('TERVANE_CHROMIUM'),
  headless: true,
  args,
  ignoreDefaultArgs: true,
  acceptInsecureCerts: true,  // the shop's certificate is made for the run; the proxy reaches only it
  pipe: true,
});
try {
  for (const path of pages) {
    const page = await browser.newPage();
    page.on('pageerror', (e) => say(path, 'error', String(e)));
    // The app's bridge, in the top frame only, and its hook of AR links.
    await page.evaluateOnNewDocument(() => {
      if (window !== window.top) return;
      window.__posted = [];
      window.tervane = { postMessage: (text) => window.__posted.push(String(text)) };
      document.addEventListener('click', (e) => {
        const link = e.target.closest && e.target.closest('a[href^="tervane:"]');
        if (link) e.preventDefault();
      }, true);
    });
    await page.goto(shop + path, { waitUntil: 'load' });
    // The shop's script says when it has run (a module may run after the load).
    await page.waitForFunction(() => document.documentElement.dataset.boutique === 'prete', { timeout: 15000 });
    await page.evaluate(env('TERVANE_CAPS_SCRIPT'));
    const buttons = await page.evaluate(() => {
      const all = [...document.querySelectorAll('[data-action]')];
      all.forEach((b) => b.click());
      return all.length;
    });
    // The theme at start, then one message a button (shareImage encodes first).
    await page.waitForFunction((n) => window.__posted.length >= n, { timeout: 15000 }, buttons + 1)
      .catch(() => say(path, 'error', 'fewer messages than buttons'));
    if (path === '/') {
      // The kit's other ways in, in this browser: a Blob and a data: URL of a PNG (encoded to
      // JPEG), an image over the limit (refused before posting), and an AR link.
      const kit = await page.evaluate(async () => {
        const k = await import('/kit/tervane-kit.js');
        const canvas = document.createElement('canvas');
        canvas.width = 64;
        canvas.height = 48;
        canvas.getContext('2d').fillRect(0, 0, 64, 48);
        const png = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
        const out = [];
        out.push(await k.shareImage(png, { filename: 'blob.png', title: 'Blob' }));
        out.push(await k.shareImage(canvas.toDataURL('image/png'), { filename: 'url.png' }));
        try {
          await k.shareImage('data:image/jpeg;base64,/9j/' + 'A'.repeat(k.MaxImageBase64Length));
          out.push('posted');
        } catch (e) {
          out.push(e.code);
        }
        return { results: out.join(','), link: k.arLink({
          models: [{ url: 'https://cdn.example/a b.glb', name: 'Canapé & co' }, 'https://cdn.example/b.glb'],
          index: 1, mode: 'house-mini',
          pieces: [{ id: 'lit', name: 'Lit', x: -3.2, z: -2.8, room: [-4.8, -3.8, -1.55, -0.05], w: 1.6, d: 2 }],
        }) };
      });
      say(path, 'kit', kit.results);
      say(path, 'link', kit.link);
    }
    for (const text of await page.evaluate(() => window.__posted)) say(path, 'posted', text);
    if (await page.$('#capacites')) {
      say(path, 'caps', await page.evaluate(() => [...document.querySelectorAll('#capacites li')].map((li) => li.textContent).join('|')));
    }
    if (await page.$('#deplaces')) {
      await page.evaluate(env('TERVANE_MOVED_SCRIPT'));
      // Listed by id at once, then by name once the page has the house's plan.
      await page.waitForFunction(() => {
        const items = [...document.querySelectorAll('#deplaces li')];
        return items.length > 0 && items.every((li) => !li.textContent.startsWith(li.dataset.piece + ' '));
      }, { timeout: 5000 })
        .catch(() => {});
      say(path, 'moved', await page.evaluate(() => [...document.querySelectorAll('#deplaces li')].map((li) => li.textContent).join('|')));
    }
    await page.close();
  }
} finally {
  await browser.close();
  rmSync(profile, { recursive: true, force: true });
}
