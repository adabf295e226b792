// The demo sign-in page, shown in the phone's browser: "Continuer" sends the browser to the
// app's return link (tervane://auth?code=...&state=...), which the phone hands to the app.
(function () {
  'use strict';
  const form = document.getElementById('connexion');
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    document.getElementById('connexion-etat').textContent = 'Retour vers l\'application Lunavo…';
    location.href = form.dataset.retour;
  });
})();
