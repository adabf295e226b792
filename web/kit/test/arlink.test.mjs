// The AR link builder: every link it makes is read by the app as it was meant, which
// `tervane check-link --json` says with the app's own link reader (TERVANE_BINARY: its path).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';

import { arLink, KitError } from '../tervane-kit.js';

const binary = process.env.TERVANE_BINARY;

function checked(link) {
  let out;
  try {
    out = execFileSync(binary, ['check-link', '--json', link], { encoding: 'utf8' });
  } catch (e) {
    assert.fail('tervane check-link gave ' + e.status + ' for ' + link + ':\n' + e.stdout + e.stderr);
  }
  return JSON.parse(out);
}

const sofa = { url: 'https://cdn.example/canape.glb', name: 'Canapé « Oslo »' };
const awkward = {
  url: 'https://cdn.example/mod%C3%A8les/a b+c.glb?v=2&size=1+2#top',
  name: 'Fauteuil 100% laine & lin = 2+1 places ? #1 🛋️',
};
const room = { name: 'Salle de bain', x: -0.25, z: -2.6 };
const piece = { id: 'canape-salon', name: 'Canapé', x: -3, z: 0.55, rotation: 90, room: [-4.8, 0.05, 0.95, 3.8], w: 2.1, d: 0.9 };

const cases = [
  { label: 'one model', options: { models: [sofa] }, mode: 'pieces', index: 0 },
  { label: 'an address alone, no name', options: { models: ['https://cdn.example/chaise.glb'] }, mode: 'pieces', index: 0 },
  { label: 'texts that look like the query', options: { models: [sofa, awkward], index: 1 }, mode: 'pieces', index: 1 },
  {
    label: 'a house at real size with its rooms and pieces',
    options: { models: [{ url: 'https://cdn.example/maison.glb', name: 'Maison' }], mode: 'house-real', rooms: [room], pieces: [piece] },
    mode: 'house-real', index: 0,
  },
  {
    label: 'a maquette with pieces, no rooms',
    options: { models: [{ url: 'https://cdn.example/maquette.glb' }], mode: 'house-mini', pieces: [piece, { ...piece, id: 'lit', rotation: undefined }] },
    mode: 'house-mini', index: 0,
  },
  { label: 'rooms in pieces mode', options: { models: [sofa], rooms: [room] }, mode: 'pieces', index: 0 },
];

for (const c of cases) {
  test('arLink: ' + c.label, { skip: binary ? false : 'TERVANE_BINARY is not set' }, () => {
    const link = arLink(c.options);
    const read = checked(link);
    assert.equal(read.acts, true);
    assert.equal(read.kind, 'ar');
    assert.equal(read.mode, c.mode);
    assert.equal(read.index, c.index);
    assert.deepEqual(read.log, []);
    assert.deepEqual(read.notes, []);
    const models = c.options.models.map((m) => (typeof m === 'string' ? { url: m, name: '' } : { url: m.url, name: m.name || '' }));
    assert.deepEqual(read.models.map((m) => ({ url: m.url, name: m.name })), models);
    const rooms = c.options.rooms || (c.mode === 'house-real' ? [{ name: 'Le centre de la maison', x: 0, z: 0 }] : []);
    assert.deepEqual(read.rooms, rooms);
    const pieces = (c.options.pieces || []).map((p) => ({ ...p, rotation: p.rotation || 0, usable: true }));
    assert.deepEqual(read.pieces, pieces);
  });
}

test('arLink refuses what the app would drop or misread', () => {
  const refused = [
    [{ models: [] }, 'no-model'],
    [{ models: ['http://cdn.example/a.glb'] }, 'bad-url'],
    [{ models: [{ url: 'HTTPS://cdn.example/a.glb' }] }, 'bad-url'],
    [{ models: [sofa], index: 1 }, 'bad-index'],
    [{ models: [sofa], index: -1 }, 'bad-index'],
    [{ models: [sofa], mode: 'House-Real' }, 'bad-mode'],
    [{ models: [sofa], pieces: [piece] }, 'pieces-need-house'],
    [{ models: [sofa], mode: 'house-mini', pieces: [{ ...piece, room: [1, 2] }] }, 'bad-argument'],
    [{ models: [sofa], mode: 'house-mini', pieces: [{ ...piece, w: Infinity }] }, 'bad-argument'],
    [{ models: [sofa], rooms: [{ name: 'x', x: NaN, z: 0 }] }, 'bad-argument'],
  ];
  for (const [options, code] of refused) {
    assert.throws(() => arLink(options), (e) => e instanceof KitError && e.code === code, JSON.stringify(options));
  }
});
