// Lunavo, boutique de démonstration: what the pages do inside the Lunavo app, through the page
// kit (/kit/tervane-kit.js): the messages the app acts on, what it announces after every load,
// and, back from a house in AR mode, which pieces were moved.
// Outside the app the buttons that need it say so instead.
import * as tervane from '/kit/tervane-kit.js';

(function () {
  'use strict';

  const NotInApp = "Ouvrez cette page dans l'application Lunavo";
  const HousePlan = '/modeles/maison.json';

  const inApp = tervane.inApp;
  const byId = (id) => document.getElementById(id);
  const shopColour = () => {
    const meta = document.querySelector('meta[name="theme-color"]');
    return meta ? meta.content : '#2f5d50';
  };
  const remember = (key, value) => {
    try { sessionStorage.setItem(key, JSON.stringify(value)); } catch (e) { /* no storage: not kept */ }
  };
  const recall = (key) => {
    try { return JSON.parse(sessionStorage.getItem(key) || 'null'); } catch (e) { return null; }
  };

  let toastTimer = 0;
  function say(text) {
    let box = byId('message');
    if (!box) {
      box = document.createElement('div');
      box.id = 'message';
      box.className = 'message';
      box.setAttribute('role', 'status');
      document.body.appendChild(box);
    }
    box.textContent = text;
    box.classList.add('visible');
    clearTimeout(toastTimer);
    toastTimer = setTimeout(() => box.classList.remove('visible'), 3000);
  }

  const number = (() => {
    try {
      const format = new Intl.NumberFormat('fr-FR', { maximumFractionDigits: 2 });
      return (n) => format.format(n);
    } catch (e) {
      return (n) => String(Math.round(n * 100) / 100).replace('.', ',');
    }
  })();

  // ---- the picture shared by "Partager une image" ---------------------------------------------

  function drawCard(canvas, button, withImage) {
    const g = canvas.getContext('2d');
    const w = canvas.width, h = canvas.height;
    const gradient = g.createLinearGradient(0, 0, w, h);
    gradient.addColorStop(0, '#f7f3ee');
    gradient.addColorStop(1, '#ece4d9');
    g.fillStyle = gradient;
    g.fillRect(0, 0, w, h);
    const image = withImage && button.dataset.image ? byId(button.dataset.image) : null;
    const frame = { x: 60, y: 60, w: w - 120, h: h * 0.62 };
    if (image && image.complete && image.naturalWidth > 0) {
      g.drawImage(image, frame.x, frame.y, frame.w, frame.h);
    } else {
      g.fillStyle = '#2f5d50';
      g.fillRect(frame.x + frame.w * 0.2, frame.y + frame.h * 0.35, frame.w * 0.6, frame.h * 0.35);
      g.fillStyle = '#c9733a';
      g.beginPath();
      g.arc(frame.x + frame.w * 0.8, frame.y + frame.h * 0.22, frame.h * 0.1, 0, 2 * Math.PI);
      g.fill();
    }
    g.fillStyle = '#2b2b2b';
    g.font = 'bold 72px system-ui, "DejaVu Sans", sans-serif';
    g.fillText(button.dataset.nom || document.title, 60, h * 0.8);
    g.fillStyle = '#c9733a';
    g.font = '600 52px system-ui, "DejaVu Sans", sans-serif';
    g.fillText(button.dataset.prix || '', 60, h * 0.8 + 72);
    g.fillStyle = '#2f5d50';
    g.fillRect(0, h - 70, w, 70);
    g.fillStyle = '#ffffff';
    g.font = 'bold 36px system-ui, "DejaVu Sans", sans-serif';
    g.fillText('Lunavo', 60, h - 22);
  }

  // The card drawn on the page's canvas, shared by the kit as a JPEG.
  async function shareCard(button) {
    const canvas = byId(button.dataset.canvas || 'apercu') || document.createElement('canvas');
    if (!canvas.width || canvas.width === 300) { canvas.width = 1080; canvas.height = 1080; }
    canvas.classList.add('visible');
    const options = { filename: button.dataset.filename, title: button.dataset.title || document.title };
    drawCard(canvas, button, true);
    try {
      return await tervane.shareImage(canvas, options);
    } catch (e) {
      if (!(e instanceof tervane.KitError) || e.code !== 'unreadable-image') throw e;
      drawCard(canvas, button, false);  // a picture the canvas may not export: the card alone
      return tervane.shareImage(canvas, options);
    }
  }

  // ---- page messages --------------------------------------------------------------------------

  const calls = {
    save: (el) => tervane.save({ url: el.dataset.url, filename: el.dataset.filename, mime: el.dataset.mime }),
    share: (el) => tervane.share({ title: el.dataset.title || document.title }),
    shareImage: shareCard,
    googleSignIn: () => tervane.googleSignIn(),
  };
  const said = {
    save: 'Téléchargement demandé à l\'application.',
    share: 'Partage ouvert dans l\'application.',
    shareImage: 'Image envoyée à l\'application.',
    googleSignIn: 'La connexion s\'ouvre dans votre navigateur.',
  };

  document.addEventListener('click', (event) => {
    const link = event.target.closest('a[href^="tervane:"]');
    if (link) {
      if (!inApp()) {
        event.preventDefault();
        say(NotInApp);
      }
      return;  // in the app, the app takes the AR link instead of loading it
    }
    const button = event.target.closest('[data-action]');
    if (!button || !calls[button.dataset.action]) return;
    event.preventDefault();
    if (!inApp()) {
      say(NotInApp);
      return;
    }
    const action = button.dataset.action;
    Promise.resolve()
      .then(() => calls[action](button))
      .then(() => say(said[action]), () => say(action === 'shareImage' ? 'Impossible de préparer l\'image.'
                                                                     : 'Action impossible depuis cette page.'));
  });

  // ---- what the app told the page -------------------------------------------------------------

  const CapNames = {
    save: 'Enregistrer des fichiers',
    share: 'Partager un lien',
    shareImage: 'Partager une image',
    housePieces: 'Déplacer les meubles de la maison',
    googleSignIn: 'Se connecter avec Google',
    platform: 'Plateforme',
  };

  function showCaps() {
    const state = byId('capacites-etat'), list = byId('capacites'), raw = byId('capacites-brut');
    if (!state || !list) return;
    const caps = tervane.capabilities();
    if (!caps) {
      state.textContent = inApp() ? 'En attente de l\'annonce de l\'application…'
                                  : 'Cette page n\'est pas ouverte dans l\'application Lunavo.';
      return;
    }
    state.textContent = 'L\'application annonce :';
    list.replaceChildren(...Object.keys(caps).map((key) => {
      const value = caps[key];
      const item = document.createElement('li');
      item.dataset.capacite = key;
      item.textContent = (CapNames[key] || key) + ' (' + key + ') : ' +
                         (value === true ? 'oui' : value === false ? 'non' : String(value));
      return item;
    }));
    if (raw) raw.textContent = JSON.stringify(caps);
  }

  let planRequest = null;
  function housePlan() {
    if (!planRequest) {
      planRequest = fetch(HousePlan).then((r) => (r.ok ? r.json() : null)).catch(() => null);
    }
    return planRequest;
  }

  function movedText(piece, names) {
    const name = names[piece.id] || piece.id;
    return name + ' (' + piece.id + ') : x ' + number(piece.x) + ' m, z ' + number(piece.z) +
           ' m, rotation ' + number(piece.rotation) + '°';
  }

  function showMoved(items) {
    const state = byId('deplaces-etat'), list = byId('deplaces');
    if (!state || !list) return;
    if (!items || !items.length) {
      state.textContent = 'Aucun meuble déplacé pour l\'instant.';
      list.replaceChildren();
      return;
    }
    state.textContent = items.length === 1 ? 'Un meuble déplacé dans la maison :'
                                           : items.length + ' meubles déplacés dans la maison :';
    const render = (names) => list.replaceChildren(...items.map((piece) => {
      const item = document.createElement('li');
      item.dataset.piece = piece.id;
      item.textContent = movedText(piece, names);
      return item;
    }));
    render({});
    housePlan().then((plan) => {
      const names = {};
      for (const piece of (plan && plan.pieces && plan.pieces.items) || []) names[piece.id] = piece.name;
      render(names);
    });
    showHouseTable();
  }

  tervane.onReady(showCaps);
  tervane.onArMoved((items) => {
    const moved = recall('lunavoDeplaces') || {};
    for (const piece of items) moved[piece.id] = piece;
    remember('lunavoDeplaces', moved);
    showMoved(items);
    say(items.length ? 'Nouvelles positions reçues de l\'application.' : 'Aucun meuble déplacé.');
  });

  // ---- the house page -------------------------------------------------------------------------

  function showHouseTable() {
    const table = byId('meubles'), rooms = byId('pieces-maison');
    if (!table && !rooms) return;
    housePlan().then((plan) => {
      if (!plan) return;
      if (rooms) {
        rooms.replaceChildren(...((plan.rooms && plan.rooms.items) || []).map((room) => {
          const item = document.createElement('li');
          item.textContent = room.name;
          return item;
        }));
      }
      if (!table) return;
      const moved = recall('lunavoDeplaces') || {};
      const body = table.tBodies[0];
      body.replaceChildren(...((plan.pieces && plan.pieces.items) || []).map((piece) => {
        const now = moved[piece.id] || piece;
        const row = body.insertRow();
        row.dataset.piece = piece.id;
        if (moved[piece.id]) row.className = 'deplace';
        const cells = [piece.name, number(now.x) + ' m', number(now.z) + ' m', number(now.rotation) + '°'];
        cells.forEach((text, i) => {
          const cell = row.insertCell();
          cell.textContent = text;
          if (i) cell.className = 'nombre';
        });
        return row;
      }));
    });
  }

  // ---- the account ----------------------------------------------------------------------------

  function showAccount() {
    const account = recall('lunavoCompte');
    for (const box of document.querySelectorAll('[data-compte]')) {
      box.textContent = account ? 'Connectée : ' + account : '';
    }
    for (const button of document.querySelectorAll('[data-action="googleSignIn"]')) {
      button.hidden = !!account;
    }
  }

  // The page the app loads at the end of sign-in: /auth/callback?code=...&state=<page>&app=1.
  function finishSignIn() {
    const box = byId('connexion-retour');
    if (!box) return;
    const query = new URLSearchParams(location.search);
    const state = query.get('state') || '/';
    const next = state.startsWith('/') && !state.startsWith('//') ? state : '/';
    const title = byId('connexion-titre'), onward = byId('connexion-suite');
    onward.href = next;
    if (query.get('code') && query.get('app') === '1') {
      remember('lunavoCompte', 'Camille');
      title.textContent = 'Connectée : Camille';
      box.textContent = 'Bienvenue Camille, votre compte est ouvert dans l\'application.';
    } else if (query.get('code')) {
      title.textContent = 'Presque fini';
      box.textContent = NotInApp + ' pour terminer la connexion.';
    } else {
      title.textContent = 'Connexion interrompue';
      box.textContent = 'La connexion n\'a pas abouti. Vous pouvez réessayer depuis la boutique.';
    }
  }

  // ---- start ----------------------------------------------------------------------------------

  if (!inApp()) document.documentElement.classList.add('hors-appli');
  if (inApp()) tervane.setTheme(shopColour());
  finishSignIn();
  showAccount();
  showCaps();
  showMoved(Object.values(recall('lunavoDeplaces') || {}));
  showHouseTable();
  // The page's script has run. A module script may run after the browser reports the page loaded
  // (WebKitGTK does so at times), so whoever drives the page waits for this.
  document.documentElement.dataset.boutique = 'prete';
})();
