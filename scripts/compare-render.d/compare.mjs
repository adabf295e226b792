// Drives the reference renderer (three.js GLTFLoader in headless Chromium) over the models the
// app's renderer already drew (tervane_modelrender), compares each pair and writes the table and
// the picture sheet. Run by scripts/compare-render; see there.
//
//   node compare.mjs WORK_DIR MODELS.tsv TABLE.md SHEET.jpg
//
// MODELS.tsv: one model a line, NAME<TAB>PATH<TAB>GROUP. WORK_DIR holds node_modules and ours/;
// reference/NAME/ and side/NAME.jpg are written there.

import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const [work, list, tableFile, sheetFile] = process.argv.slice(2);
// The packages are installed in the work folder, not beside this script.
const puppeteer = createRequire(path.resolve(work, 'package.json'))('puppeteer-core');
const here = path.dirname(fileURLToPath(import.meta.url));
const models = fs.readFileSync(list, 'utf8').trim().split('\n').map((line) => {
  const [name, file, group] = line.split('\t');
  return { name, file, group };
});

// The materials' alpha modes and the extensions a model uses, from its JSON chunk.
function describe(file) {
  const glb = fs.readFileSync(file);
  const length = glb.readUInt32LE(12);
  const json = JSON.parse(glb.subarray(20, 20 + length).toString('utf8'));
  const modes = new Set((json.materials || []).map((m) => m.alphaMode || 'OPAQUE'));
  return { modes: [...modes].sort(), extensions: json.extensionsUsed || [] };
}

const types = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.json': 'application/json',
  '.png': 'image/png', '.wasm': 'application/wasm', '.glb': 'model/gltf-binary' };
const server = http.createServer((request, response) => {
  const url = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
  if (url === '/favicon.ico') {
    response.writeHead(204);
    response.end();
    return;
  }
  let file = null;
  const inside = (f) => (path.resolve(f).startsWith(path.resolve(work) + path.sep) ? f : null);
  if (url === '/page.html') file = path.join(here, 'page.html');
  else if (url.startsWith('/node_modules/') || url.startsWith('/ours/')) file = inside(path.join(work, url));
  else if (url.startsWith('/model/')) file = models.find((m) => m.name === url.slice(7))?.file;
  if (!file || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
    response.writeHead(404);
    response.end();
    return;
  }
  response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
  fs.createReadStream(file).pipe(response);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const base = `http://127.0.0.1:${server.address().port}`;

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'compare-render-chromium-'));
const args = ['--headless', '--no-first-run', '--disable-background-networking', '--disable-component-update',
  '--disable-sync', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', `--user-data-dir=${profile}`];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args });
const results = [];
try {
  const page = await browser.newPage();
  page.on('console', (m) => { if (m.type() === 'error') console.error(`compare-render: page: ${m.text()}`); });
  await page.goto(`${base}/page.html`);
  await page.waitForFunction('window.ready === true');
  fs.mkdirSync(path.join(work, 'side'), { recursive: true });
  for (const model of models) {
    const oursDir = path.join(work, 'ours', model.name);
    if (!fs.existsSync(path.join(oursDir, 'view.json'))) {
      results.push({ ...model, error: 'not drawn by the app\'s renderer' });
      continue;
    }
    let shots;
    try {
      shots = await page.evaluate((m, o) => window.renderReference(m, o), `${base}/model/${model.name}`, `${base}/ours/${model.name}`);
    } catch (e) {
      results.push({ ...model, error: `reference: ${String(e.message || e).split('\n')[0]}` });
      continue;
    }
    const refDir = path.join(work, 'reference', model.name);
    fs.mkdirSync(refDir, { recursive: true });
    for (const [name, url] of Object.entries(shots))
      fs.writeFileSync(path.join(refDir, `${name}.png`), Buffer.from(url.split(',')[1], 'base64'));
    const ours = Object.fromEntries(['room', 'black', 'white'].map((n) => [n, `${base}/ours/${model.name}/${n}.png`]));
    const figures = await page.evaluate((a, b) => window.compare(a, b), ours, shots);
    const side = await page.evaluate((e, t) => window.sheet(e, t), [{ name: model.name, ours: ours.room, reference: shots.room }], 256);
    fs.writeFileSync(path.join(work, 'side', `${model.name}.jpg`), Buffer.from(side, 'base64'));
    results.push({ ...model, ...figures, ...describe(model.file), oursRoom: ours.room, referenceRoom: shots.room });
    console.log(`compare-render: ${model.name}: IoU ${figures.iou.toFixed(3)}`);
  }
  const drawn = results.filter((r) => !r.error);
  const sheet = await page.evaluate((e, t) => window.sheet(e, t),
    drawn.map((r) => ({ name: r.name, ours: r.oursRoom, reference: r.referenceRoom })), 128);
  fs.writeFileSync(sheetFile, Buffer.from(sheet, 'base64'));
} finally {
  await browser.close();
  server.close();
  fs.rmSync(profile, { recursive: true, force: true });
}

// The table.
const round = (v) => v.map((c) => Math.round(c));
const lines = [];
let within10 = 0, within20 = 0, iouOk = 0, counted = 0;
for (const r of results) {
  if (r.error) {
    lines.push(`| ${r.group} | ${r.name} | — | — | — | — | ${r.error} |`);
    continue;
  }
  const diff = Math.max(...r.ours.map((c, i) => Math.abs(c - r.reference[i])));
  ++counted;
  if (diff <= 10) ++within10;
  if (diff <= 20) ++within20;
  if (r.iou >= 0.97) ++iouOk;
  const notes = [r.modes.join(' '), ...r.extensions].join(', ');
  lines.push(`| ${r.group} | ${r.name} | ${r.iou.toFixed(3)} | ${round(r.ours).join(', ')} | ${round(r.reference).join(', ')} | ` +
             `${Math.round(diff)} | ${notes} |`);
}
const pct = (n) => (counted ? `${((100 * n) / counted).toFixed(0)} %` : '—');
fs.writeFileSync(path.join(work, 'results.json'), JSON.stringify(results.map(({ oursRoom, referenceRoom, ...r }) => r), null, 1));
fs.writeFileSync(tableFile + '.rows', `${lines.join('\n')}\n`);
fs.writeFileSync(tableFile + '.summary',
  `${counted} models drawn by both: silhouette IoU >= 0.97 on ${iouOk} (${pct(iouOk)}); mean colour within 10 levels ` +
  `on every channel on ${within10} (${pct(within10)}), within 20 on ${within20} (${pct(within20)}).\n`);
console.log(fs.readFileSync(tableFile + '.summary', 'utf8').trim());
