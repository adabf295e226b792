// The page's side of the Tervane app's bridge: whether the page runs inside the app and what
// the app offers, the messages the app acts on (save, share, shareImage, theme, googleSignIn),
// the AR links it opens, and the moved-pieces event it sends back from a house.
//
//   import * as tervane from '/kit/tervane-kit.js';
//   tervane.onReady((caps) => { if (caps.shareImage) showShareButton(); });
//   tervane.share({ title: 'Canapé Oslo' });
//   location.href = tervane.arLink({ models: [{ url: 'https://cdn.example/sofa.glb', name: 'Canapé' }] });
//
// The app never answers a message: a call that returns true was posted, and what follows is
// the phone's (a download, a share sheet, the browser). Arguments the app would ignore in
// silence (a plain-http address, an image over the size limit, a colour it cannot read) throw a
// KitError here instead, before anything is posted.

export const version = '1.0.0';

// The largest image shareImage takes: 12 MiB of JPEG, checked by the app on the length of its
// base64 text (the base64 length of 12 MiB, plus 4).
export const MaxImageBytes = 12582912;
export const MaxImageBase64Length = 16777220;

export const Modes = Object.freeze(['pieces', 'house-real', 'house-mini']);

export class KitError extends Error {
  constructor(code, message) {
    super(message);
    this.name = 'KitError';
    this.code = code;
  }
}

const fail = (code, message) => {
  throw new KitError(code, message);
};

const bridge = () => {
  const w = typeof window === 'undefined' ? undefined : window;
  return w && w.tervane && typeof w.tervane.postMessage === 'function' ? w.tervane : null;
};

// True inside the app (in the page's top frame: frames cannot post).
export function inApp() {
  return bridge() !== null;
}

// What the app announced after this page loaded, or null (outside the app, or not yet).
export function capabilities() {
  const caps = typeof window === 'undefined' ? undefined : window.__lunavoNativeCaps;
  return caps && typeof caps === 'object' ? { ...caps } : null;
}

// Calls listener(caps) each time the app announces itself (after every page load), and once
// soon after this call when it already has. Gives the function that stops listening.
export function onReady(listener) {
  const handler = () => {
    const caps = capabilities();
    if (caps) listener(caps);
  };
  window.addEventListener('lunavoNativeAppReady', handler);
  if (window.__lunavoNativeApp === true && capabilities()) queueMicrotask(handler);
  return () => window.removeEventListener('lunavoNativeAppReady', handler);
}

// The app's announcement, or null when none came within timeoutMs (outside the app).
export function ready(timeoutMs = 3000) {
  return new Promise((resolve) => {
    let stop = () => {};
    const timer = setTimeout(() => {
      stop();
      resolve(null);
    }, timeoutMs);
    stop = onReady((caps) => {
      clearTimeout(timer);
      stop();
      resolve(caps);
    });
  });
}

function post(message) {
  const b = bridge();
  if (!b) return false;
  b.postMessage(JSON.stringify(message));
  return true;
}

function httpsUrl(url, what) {
  if (typeof url !== 'string' || url === '') fail('bad-url', what + ': an address is needed');
  let absolute;
  try {
    absolute = new URL(url, typeof location === 'undefined' ? undefined : location.href).href;
  } catch (e) {
    fail('bad-url', what + ': not an address: ' + url);
  }
  if (!absolute.startsWith('https://')) fail('bad-url', what + ': the app takes only https:// addresses, not ' + absolute);
  return absolute;
}

const optionalText = (value, what) => {
  if (value === undefined || value === null) return undefined;
  if (typeof value !== 'string') fail('bad-argument', what + ' must be a text');
  return value;
};

// Downloads a file to the phone (Pictures/Lunavo, or Movies/Lunavo for a video/* type).
export function save({ url, filename, mime } = {}) {
  return post({
    action: 'save',
    url: httpsUrl(url, 'save'),
    filename: optionalText(filename, 'filename'),
    mime: optionalText(mime, 'mime'),
  });
}

// Opens the phone's share sheet with a link (this page's by default) and a text.
export function share({ url, title } = {}) {
  return post({
    action: 'share',
    url: httpsUrl(url === undefined ? location.href : url, 'share'),
    title: optionalText(title, 'title'),
  });
}

// ---- shareImage ------------------------------------------------------------------------------

const JpegBase64Start = '/9j/';  // FF D8 FF

function base64OfBytes(bytes) {
  let binary = '';
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) binary += String.fromCharCode.apply(null, bytes.subarray(i, i + step));
  return btoa(binary);
}

function canvasJpeg(canvas, quality) {
  let url;
  try {
    url = canvas.toDataURL('image/jpeg', quality);
  } catch (e) {
    fail('unreadable-image', 'shareImage: the canvas cannot be read (an image from another origin?)');
  }
  if (!url.startsWith('data:image/jpeg')) fail('not-jpeg', 'shareImage: this browser gave no JPEG');
  return url.slice(url.indexOf(',') + 1);
}

async function drawnJpeg(blob, quality) {
  let bitmap;
  try {
    bitmap = await createImageBitmap(blob);
  } catch (e) {
    fail('unreadable-image', 'shareImage: not an image the browser can read');
  }
  const canvas = document.createElement('canvas');
  canvas.width = bitmap.width;
  canvas.height = bitmap.height;
  canvas.getContext('2d').drawImage(bitmap, 0, 0);
  return canvasJpeg(canvas, quality);
}

function dataUrlBlob(text) {
  const comma = text.indexOf(',');
  if (!text.startsWith('data:') || comma < 0) fail('bad-argument', 'shareImage: not a data: URL');
  const head = text.slice(5, comma);
  const body = text.slice(comma + 1);
  const bytes = head.endsWith(';base64')
    ? Uint8Array.from(atob(body), (c) => c.charCodeAt(0))
    : new TextEncoder().encode(decodeURIComponent(body));
  return new Blob([bytes], { type: head.split(';')[0] });
}

// The JPEG as the app reads it: standard base64, no "data:" prefix.
async function jpegBase64(source, quality) {
  if (typeof HTMLCanvasElement !== 'undefined' && source instanceof HTMLCanvasElement) return canvasJpeg(source, quality);
  if (typeof source === 'string') {
    if (source.startsWith('data:image/jpeg;base64,')) return source.slice(source.indexOf(',') + 1);
    source = dataUrlBlob(source);
  }
  if (typeof Blob !== 'undefined' && source instanceof Blob) {
    const bytes = new Uint8Array(await source.arrayBuffer());
    if (bytes.length >= 3 && bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff) return base64OfBytes(bytes);
    return drawnJpeg(source, quality);
  }
  return fail('bad-argument', 'shareImage: give a canvas, a Blob or a data: URL');
}

// Saves an image to the phone's gallery and opens the share sheet with it. The source is a
// canvas, a Blob or a data: URL; anything but JPEG is drawn and encoded as JPEG (quality 0..1).
// Throws KitError 'too-large' when the JPEG is over MaxImageBytes, before posting.
export async function shareImage(source, { filename, title, quality = 0.9 } = {}) {
  const data = await jpegBase64(source, quality);
  if (data.length > MaxImageBase64Length)
    fail('too-large', 'shareImage: the JPEG is over ' + MaxImageBytes + ' bytes (' + data.length + ' base64 characters)');
  if (!data.startsWith(JpegBase64Start)) fail('not-jpeg', 'shareImage: the image is not a JPEG');
  return post({
    action: 'shareImage',
    data,
    filename: optionalText(filename, 'filename'),
    title: optionalText(title, 'title'),
  });
}

// ---- theme and sign-in -----------------------------------------------------------------------

const ColourNames = ['black', 'white', 'red', 'lime', 'blue', 'yellow', 'cyan', 'aqua', 'magenta', 'fuchsia', 'gray',
                     'grey', 'silver', 'maroon', 'olive', 'green', 'purple', 'teal', 'navy', 'orange', 'transparent'];

// The colour behind the app's AR screens: "#RGB", "#RGBA", "#RRGGBB", "#RRGGBBAA" or a basic CSS
// colour name (the alpha is not used).
export function setTheme(color) {
  const readable = typeof color === 'string' &&
                   (/^#([0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i.test(color) || ColourNames.includes(color.toLowerCase()));
  if (!readable) fail('bad-colour', 'setTheme: the app cannot read the colour ' + JSON.stringify(color));
  return post({ action: 'theme', color });
}

// Opens the site's Google sign-in page in the phone's browser; the browser comes back to the
// app, which loads /auth/callback with state = next (this page's path by default).
export function googleSignIn({ next } = {}) {
  const page = next === undefined ? location.pathname : next;
  if (typeof page !== 'string' || !page.startsWith('/')) fail('bad-argument', 'googleSignIn: next must be a path of the site');
  return post({
    action: 'googleSignIn',
    url: httpsUrl(location.origin + '/auth/google-app?next=' + encodeURIComponent(page), 'googleSignIn'),
  });
}

// ---- AR links --------------------------------------------------------------------------------

const finite = (value, what) => {
  if (typeof value !== 'number' || !Number.isFinite(value)) fail('bad-argument', what + ' must be a finite number');
  return value;
};

// The link that opens AR mode: give it to location.href (or an <a href>) inside the app.
//   models: [{ url, name }] (or address texts), https:// only; index: the one shown first;
//   mode: 'pieces' (default), 'house-real' or 'house-mini';
//   rooms: [{ name, x, z }] (where the user stands, plan coordinates);
//   pieces (house modes): [{ id, name, x, z, rotation, room: [minX, minZ, maxX, maxZ], w, d }].
// Every value is percent-encoded as the app's link reader decodes it.
export function arLink({ models, index = 0, mode = 'pieces', rooms, pieces } = {}) {
  if (!Array.isArray(models) || models.length === 0) fail('no-model', 'arLink: at least one model is needed');
  const items = models.map((m, i) => {
    const model = typeof m === 'string' ? { url: m } : m || {};
    if (typeof model.url !== 'string' || !model.url.startsWith('https://'))
      fail('bad-url', 'arLink: models[' + i + '] needs an https:// address');
    const item = { url: model.url };
    if (model.name !== undefined) item.name = optionalText(model.name, 'models[' + i + '].name');
    return item;
  });
  if (!Number.isInteger(index) || index < 0 || index >= items.length)
    fail('bad-index', 'arLink: index ' + index + ' is not one of the ' + items.length + ' models');
  if (!Modes.includes(mode)) fail('bad-mode', 'arLink: mode is one of ' + Modes.join(', ') + ', not ' + mode);

  let link = 'tervane://ar?models=' + encodeURIComponent(JSON.stringify({ items, index }));
  if (mode !== 'pieces') link += '&mode=' + mode;
  if (rooms !== undefined) {
    if (!Array.isArray(rooms)) fail('bad-argument', 'arLink: rooms must be a list');
    const list = rooms.map((r, i) => ({
      name: optionalText(r.name, 'rooms[' + i + '].name') || '',
      x: finite(r.x, 'rooms[' + i + '].x'),
      z: finite(r.z, 'rooms[' + i + '].z'),
    }));
    link += '&rooms=' + encodeURIComponent(JSON.stringify({ items: list }));
  }
  if (pieces !== undefined) {
    if (mode === 'pieces') fail('pieces-need-house', 'arLink: pieces are read only in the house modes');
    if (!Array.isArray(pieces)) fail('bad-argument', 'arLink: pieces must be a list');
    const list = pieces.map((p, i) => {
      const at = 'pieces[' + i + ']';
      if (typeof p.id !== 'string' || p.id === '') fail('bad-argument', at + '.id is needed');
      if (!Array.isArray(p.room) || p.room.length !== 4) fail('bad-argument', at + '.room must be [minX, minZ, maxX, maxZ]');
      return {
        id: p.id,
        name: optionalText(p.name, at + '.name') || '',
        x: finite(p.x, at + '.x'),
        z: finite(p.z, at + '.z'),
        rotation: finite(p.rotation === undefined ? 0 : p.rotation, at + '.rotation'),
        room: p.room.map((v, k) => finite(v, at + '.room[' + k + ']')),
        w: finite(p.w, at + '.w'),
        d: finite(p.d, at + '.d'),
      };
    });
    link += '&pieces=' + encodeURIComponent(JSON.stringify({ items: list }));
  }
  return link;
}

// Opens AR mode on arLink(options); false outside the app (nothing happens then).
export function openAr(options) {
  const link = arLink(options);
  if (!inApp()) return false;
  location.href = link;
  return true;
}

// Calls listener(items, event) when the app comes back from a house in which pieces moved:
// items [{ id, x, z, rotation }] in plan coordinates, only well-formed entries. Gives the
// function that stops listening.
export function onArMoved(listener) {
  const handler = (event) => {
    const detail = event.detail && typeof event.detail === 'object' ? event.detail : {};
    const items = (Array.isArray(detail.items) ? detail.items : []).filter(
      (p) => p && typeof p.id === 'string' && [p.x, p.z, p.rotation].every(Number.isFinite));
    listener(items, event);
  };
  window.addEventListener('lunavoArMoved', handler);
  return () => window.removeEventListener('lunavoArMoved', handler);
}
