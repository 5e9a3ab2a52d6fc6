(function () {
  var strip = document.getElementById('strip');
  var viewer = document.getElementById('viewer');
  var emptyStage = document.getElementById('empty-stage');
  var npTitle = document.getElementById('np-title');
  var npBadge = document.getElementById('np-badge');
  var orbitButton = document.getElementById('btn-orbit');
  var resetButton = document.getElementById('btn-reset');
  var orbit = false;

  var palettes = {
    zevud3e: ['#0f3d2e', '#2fbf71', '#b8f5d0'],
    sculpture: ['#2a1747', '#8e5bd6', '#e2cfff'],
    image: ['#102a4c', '#3d7fd9', '#cfe3ff'],
    audio: ['#102a4c', '#3d7fd9', '#cfe3ff']
  };

  function placeholder(kind) {
    var colors = palettes[kind] || ['#222222', '#555555', '#bbbbbb'];
    var svg = '<svg xmlns="http://www.w3.org/2000/svg" width="132" height="132" viewBox="0 0 132 132">' +
      '<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1">' +
      '<stop offset="0" stop-color="' + colors[0] + '"/><stop offset="1" stop-color="' + colors[1] + '"/>' +
      '</linearGradient></defs><rect width="132" height="132" fill="url(#g)"/>' +
      '<circle cx="66" cy="66" r="30" fill="' + colors[2] + '" opacity="0.8"/></svg>';
    return 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(svg);
  }

  function post(message) {
    try { viewer.contentWindow.postMessage(message, '*'); } catch (e) { }
  }

  function activate(card, button) {
    emptyStage.style.display = 'none';
    viewer.style.display = 'block';
    viewer.src = card.viewer || card.thumb || '';
    npTitle.textContent = card.title || '';
    npBadge.textContent = card.badge || '';
    var buttons = strip.querySelectorAll('.thumb');
    for (var i = 0; i < buttons.length; i++)
      buttons[i].setAttribute('aria-pressed', buttons[i] === button ? 'true' : 'false');
  }

  function render(cards) {
    if (!cards.length)
      return;
    strip.innerHTML = '';
    cards.forEach(function (card, index) {
      var button = document.createElement('button');
      button.className = 'thumb';
      button.setAttribute('data-id', card.id || '');
      var image = document.createElement('img');
      image.alt = '';
      image.src = card.thumb || placeholder(card.kind);
      var name = document.createElement('span');
      name.className = 'name';
      name.textContent = card.title || '';
      var badge = document.createElement('span');
      badge.className = 'badge';
      badge.textContent = card.badge || '';
      button.appendChild(image);
      button.appendChild(name);
      button.appendChild(badge);
      button.addEventListener('click', function () { activate(card, button); });
      strip.appendChild(button);
      if (index === 0)
        activate(card, button);
    });
  }

  viewer.addEventListener('load', function () { post({ type: 'orbit', on: orbit }); });
  orbitButton.addEventListener('click', function () {
    orbit = !orbit;
    orbitButton.setAttribute('aria-pressed', orbit ? 'true' : 'false');
    post({ type: 'orbit', on: orbit });
  });
  resetButton.addEventListener('click', function () {
    post({ type: 'reset' });
    if (viewer.src)
      viewer.src = viewer.src;
  });

  fetch('assets/gallery/cards.json', { cache: 'no-store' })
    .then(function (response) { return response.ok ? response.json() : []; })
    .then(function (cards) { render(Array.isArray(cards) ? cards : []); })
    .catch(function () { render([]); });
})();
