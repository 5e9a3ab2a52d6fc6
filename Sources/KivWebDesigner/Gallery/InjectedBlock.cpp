/*
 * Builds a block of ten style and script elements for the head of a gallery page and takes earlier
 * copies out again. dockValues turns stored settings into bounded whole numbers, injectedBlock
 * puts them and the manifest into the templates below and joins the results, and withInjectedBlock
 * strips an old block before it inserts the new one. The opening texts in kBlockElements tie
 * building to removal, because an element is found again by its opening. Nothing is kept between
 * calls: each function works on its arguments and returns new text.
 */
#include "KivWebDesigner/Gallery/InjectedBlock.h"

#include "KivWebDesigner/SiteText.h"

#include "KivText/Substitution.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fmt/format.h>
#include <utility>

namespace kiv::webdesigner {

namespace {

// Used for settings that are not set. They match the initial values of DockValues, and 132 / 33
// gives its scale of 4.000.
constexpr int kDefaultBase = 33;
constexpr int kDefaultMax = 132;
constexpr int kDefaultSpacing = 8;
// Upper bounds for stored values: a stored 2000 becomes 512 as a size and 64 as a spacing, but
// stays 2000 as a width.
constexpr double kMaxSize = 512;
constexpr double kMaxSpacing = 64;
constexpr double kMaxWidth = 4096;

// The opening and closing text by which removal finds each element. An opening stops after the id,
// so further attributes, such as the type on the cards data, do not matter. An element added to
// injectedBlock needs its pair here, or the old copy stays in the page and the next injection adds
// a second one. The order here differs from the order in the block, which does no harm since each
// pair is handled on its own.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kBlockElements { {
    { "<script id=\"kiv-cards-data\"", "</script>" },
    { "<script id=\"kiv-fetch-shim\"", "</script>" },
    { "<style id=\"kiv-thumb-magnify\"", "</style>" },
    { "<script id=\"kiv-thumb-context\"", "</script>" },
    { "<script id=\"kiv-viewer-bridge\"", "</script>" },
    { "<script id=\"kiv-srcdoc-bridge\"", "</script>" },
    { "<style id=\"kiv-edit-style\"", "</style>" },
    { "<script id=\"kiv-edit-bridge\"", "</script>" },
    { "<script id=\"kiv-reorder-bridge\"", "</script>" },
    { "<script id=\"kiv-strip-scroll\"", "</script>" },
} };

// Replaces window.fetch so that a request whose URL contains the manifest path or cards.json is
// answered from the inlined element with status 200. The input may be a string, a Request (its url
// is read) or a URL object (turned into a string). The data element is looked up at each call, so
// it need not exist when the shim is installed. Without it, or for other URLs, the call goes on to
// the original fetch with its arguments unchanged.
constexpr std::string_view kFetchShim = R"js(<script id="kiv-fetch-shim">
(function () {
  var own = window.fetch ? window.fetch.bind(window) : null;
  var manifest = "{manifest}";
  window.fetch = function (input, init) {
    var matches = false;
    try {
      var url = typeof input === 'string' ? input : (input && input.url) || String(input);
      matches = url.indexOf(manifest) !== -1 || url.indexOf('cards.json') !== -1;
    } catch (_) { matches = false; }
    var data = document.getElementById('kiv-cards-data');
    if (matches && data)
      return Promise.resolve(new Response(data.textContent, { status: 200, headers: { 'Content-Type': 'application/json' } }));
    if (!own) return Promise.reject(new Error('fetch unavailable'));
    return own(input, init);
  };
})();
</script>)js";

// The block goes right after the head tag and so before the page's own styles, which would win at
// equal specificity; that is why nearly every rule is marked important. The rule for hidden arrows
// is needed because display: flex would otherwise override the hidden attribute. Thumbnails get a
// transition for box-shadow alone, which replaces the shell's eased transform and lets the scaling
// follow the pointer at once. The strip-wrap class belongs to the wrapper that kStripScroll
// creates.
constexpr std::string_view kDockStyle = R"css(<style id="kiv-thumb-magnify">
body { overflow: hidden !important; }
header { padding: 14px 20px 6px !important; }
header h1 { font-size: 16px !important; font-weight: 600 !important; margin: 0 !important; }
header .subtitle { display: none !important; }
.stage { background: transparent !important; border: none !important; padding-bottom: {stagePadding}px !important; }
.strip-wrap { {wrapPlace} display: flex !important; flex-direction: row !important; align-items: center !important; gap: 8px !important; padding: 12px 12px 12px !important; margin: 0 !important; background: transparent !important; z-index: 1100 !important; pointer-events: auto; overflow: visible !important; }
.strip { flex: 1 1 auto !important; min-width: 0 !important; height: {max}px !important; padding: 0 !important; margin: 0 !important; overflow-x: auto !important; overflow-y: hidden !important; display: flex !important; flex-wrap: nowrap !important; justify-content: center !important; align-items: center !important; gap: {spacing}px !important; background: transparent !important; scroll-behavior: smooth; -webkit-overflow-scrolling: touch; scrollbar-width: thin; touch-action: pan-x; pointer-events: auto; }
.strip::-webkit-scrollbar { height: 6px !important; }
.strip::-webkit-scrollbar-thumb { background: rgba(127,127,127,0.35) !important; border-radius: 3px !important; }
.strip-nav { position: relative !important; flex: 0 0 22px !important; width: 22px !important; height: 44px !important; border-radius: 11px !important; border: 1px solid rgba(127,127,127,0.35) !important; background: rgba(0,0,0,0.55) !important; color: #fff !important; font-size: 16px !important; line-height: 1 !important; cursor: pointer !important; z-index: 1003 !important; display: flex !important; align-items: center !important; justify-content: center !important; padding: 0 !important; align-self: center !important; backdrop-filter: blur(10px); opacity: 0.85; transition: opacity 120ms ease, transform 120ms ease; }
.strip-nav:hover { opacity: 1; transform: scale(1.08); }
.strip-nav-disabled { opacity: 0.2 !important; pointer-events: none !important; }
.strip-nav[hidden] { display: none !important; }
.strip .thumb { width: {base}px !important; flex: 0 0 {base}px !important; margin: 0 !important; padding: 0 !important; background: transparent !important; border: none !important; border-radius: 0 !important; transition: box-shadow 180ms ease !important; transform-origin: center center !important; position: relative !important; z-index: 1; pointer-events: auto; }
.strip .thumb .img { background: var(--bg, transparent) !important; border-radius: 8px !important; overflow: hidden !important; aspect-ratio: 1 / 1 !important; }
.strip .thumb[aria-pressed="true"] .img { box-shadow: 0 0 0 2px currentColor, 0 0 12px rgba(127,127,127,0.35) !important; }
.strip .thumb .label { display: none !important; }
.strip .thumb, .strip .thumb:hover, .strip .thumb[aria-pressed="true"] { box-shadow: none !important; background: transparent !important; border: none !important; }
.bottombar { position: fixed !important; left: 0 !important; right: 0 !important; bottom: 0 !important; top: auto !important; padding: 10px 24px 14px !important; display: flex !important; flex-direction: column !important; flex-wrap: nowrap !important; align-items: center !important; gap: 8px !important; background: transparent !important; z-index: 1002 !important; }
.bottombar .nowplaying { background: transparent !important; text-align: center !important; margin: 0 !important; }
.bottombar .cams { display: flex !important; flex-wrap: wrap !important; justify-content: center !important; margin: 0 !important; gap: 8px !important; }
.bottombar .cams:empty { display: none !important; }
</style>)css";

// The attribute and the body class are set by kEditBridge. Elements marked data-kiv-noedit, such
// as the context menu, get no hover outline.
constexpr std::string_view kEditStyle = R"css(<style id="kiv-edit-style">
[data-kiv-editing="true"] { outline: 2px dashed #5cf; outline-offset: 2px; background: rgba(85, 204, 255, 0.06); cursor: text; }
body.kiv-edit-mode :is(h1, h2, h3, h4, h5, h6, p, li, blockquote, figcaption, a, span):not([data-kiv-noedit]) { cursor: text; }
body.kiv-edit-mode :is(h1, h2, h3, h4, h5, h6, p, li, blockquote, figcaption, a, span):not([data-kiv-noedit]):hover { outline: 1px dashed rgba(85, 204, 255, 0.4); outline-offset: 1px; }
</style>)css";

// A right click on a strip thumbnail, or else on an element with a creation id, opens a menu with
// one entry. The title shown is cut to 32 characters, but the message carries it whole, and it
// falls back to the id when the label is empty. Without the native handler the element is just
// removed from the page. The menu is measured after it is added and then kept 4 px inside the
// window: 180 px wide at x = 700 in an 800 px window, it moves to 616.
constexpr std::string_view kContextMenu = R"js(<script id="kiv-thumb-context">
(function () {
  function handler(name) {
    var h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[name];
    return h && typeof h.postMessage === 'function' ? h : null;
  }
  var menu = null;
  function close() { if (menu) { menu.remove(); menu = null; } }
  function open(x, y, id, name, element) {
    close();
    menu = document.createElement('div');
    menu.id = 'kiv-ctx-menu';
    menu.setAttribute('data-kiv-noedit', '');
    menu.style.cssText = 'position:fixed;left:' + x + 'px;top:' + y + 'px;background:rgba(28,28,32,0.96);backdrop-filter:blur(12px);' +
      'border:1px solid rgba(255,255,255,0.12);border-radius:8px;padding:4px;min-width:180px;z-index:99999;' +
      'font:12px -apple-system,BlinkMacSystemFont,sans-serif;color:#f4f4f4;box-shadow:0 8px 24px rgba(0,0,0,0.4);';
    var item = document.createElement('div');
    var shown = name.length > 32 ? name.slice(0, 32) + '\u2026' : name;
    item.textContent = 'Remove "' + shown + '"';
    item.style.cssText = 'padding:6px 10px;border-radius:5px;cursor:pointer;color:#ff7b7b;';
    item.addEventListener('mouseenter', function () { item.style.background = 'rgba(255,90,90,0.18)'; });
    item.addEventListener('mouseleave', function () { item.style.background = 'transparent'; });
    item.addEventListener('click', function () {
      var h = handler('kivRemoveCard');
      if (h) h.postMessage({ id: id, title: name }); else element.remove();
      close();
    });
    menu.appendChild(item);
    document.body.appendChild(menu);
    var box = menu.getBoundingClientRect();
    if (box.right > window.innerWidth - 4) menu.style.left = Math.max(4, window.innerWidth - 4 - box.width) + 'px';
    if (box.bottom > window.innerHeight - 4) menu.style.top = Math.max(4, window.innerHeight - 4 - box.height) + 'px';
    setTimeout(function () {
      var outside = function (event) { if (menu && !menu.contains(event.target)) close(); };
      document.addEventListener('mousedown', outside, true);
      document.addEventListener('contextmenu', outside, true);
      document.addEventListener('keydown', function (event) { if (event.key === 'Escape') close(); }, true);
      window.addEventListener('scroll', close, true);
      window.addEventListener('blur', close);
    }, 0);
  }
  document.addEventListener('contextmenu', function (event) {
    var target = event.target instanceof Element ? event.target : null;
    if (!target) return;
    var thumb = target.closest('#strip .thumb[data-id]');
    var figure = thumb ? null : target.closest('[data-creation-id]');
    if (!thumb && !figure) return;
    event.preventDefault();
    var element = thumb || figure;
    var id = thumb ? thumb.getAttribute('data-id') : figure.getAttribute('data-creation-id');
    var label = thumb ? thumb.querySelector('.name') : figure.querySelector('figcaption');
    var name = (label && label.textContent.trim()) || id;
    open(event.clientX, event.clientY, id, name, element);
  }, true);
})();
</script>)js";

// Ends at once unless the strip exists when the script runs. The dragged thumbnail is moved in the
// document during dragover, so the drop only has to read the ids in their present order and post
// them. Over a thumbnail at 100 px that is 40 px wide, a pointer at 115 inserts before it and one
// at 130 after it. The observer also fires for these moves; the draggable test in arm keeps a
// thumbnail from getting its listeners twice. Cancelling dragover is what makes the browser allow
// a drop.
constexpr std::string_view kReorderBridge = R"js(<script id="kiv-reorder-bridge">
(function () {
  var strip = document.getElementById('strip');
  if (!strip) return;
  var dragged = null;
  function arm(thumb) {
    if (!thumb.classList || !thumb.classList.contains('thumb') || thumb.draggable) return;
    thumb.draggable = true;
    thumb.style.cursor = 'grab';
    thumb.addEventListener('dragstart', function (event) {
      var id = thumb.getAttribute('data-id');
      if (!id) return;
      dragged = thumb;
      thumb.style.opacity = '0.4';
      event.dataTransfer.setData('text/x-kiv-thumb-id', id);
      event.dataTransfer.setData('text/plain', id);
      event.dataTransfer.effectAllowed = 'move';
    });
    thumb.addEventListener('dragend', function () { thumb.style.opacity = ''; dragged = null; });
  }
  Array.prototype.forEach.call(strip.querySelectorAll('.thumb'), arm);
  new MutationObserver(function () { Array.prototype.forEach.call(strip.querySelectorAll('.thumb'), arm); })
    .observe(strip, { childList: true });
  strip.addEventListener('dragover', function (event) {
    if (!dragged) return;
    event.preventDefault();
    var over = event.target instanceof Element ? event.target.closest('.thumb') : null;
    if (!over || over === dragged || over.parentNode !== strip) return;
    var box = over.getBoundingClientRect();
    strip.insertBefore(dragged, event.clientX < box.left + box.width / 2 ? over : over.nextSibling);
  });
  strip.addEventListener('drop', function (event) {
    if (!dragged) return;
    event.preventDefault();
    var order = Array.prototype.map.call(strip.querySelectorAll('.thumb[data-id]'), function (t) { return t.getAttribute('data-id'); });
    var h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kivReorderCards;
    if (order.length && h) h.postMessage({ order: order });
  });
})();
</script>)js";

// Needs the strip to exist when it runs; a wrapper and arrows already present are reused by id. An
// arrow scrolls by the strip width less 176 px, but at least 160: 900 gives 724. Magnifying is
// skipped on devices without hover. The scale falls off smoothly from the pointer: with base 33
// the reach is 120 px, so a thumbnail 60 px away at maximum 4 gets 1 + 3 * 0.5 = 2.5. Moves are
// gathered into one update per animation frame, and mouseleave cancels a waiting frame, which
// would otherwise scale the thumbnails again after the reset.
constexpr std::string_view kStripScroll = R"js(<script id="kiv-strip-scroll">
(function () {
  var strip = document.getElementById('strip');
  if (!strip) return;
  var wrap = document.getElementById('kiv-strip-wrap');
  if (!wrap) {
    wrap = document.createElement('div');
    wrap.id = 'kiv-strip-wrap';
    wrap.className = 'strip-wrap';
    strip.parentNode.insertBefore(wrap, strip);
    wrap.appendChild(strip);
  }
  function arrow(id, side, label, text) {
    var b = document.getElementById(id);
    if (!b) {
      b = document.createElement('button');
      b.id = id;
      b.type = 'button';
      b.className = 'strip-nav strip-nav-' + side;
      b.setAttribute('aria-label', label);
      b.textContent = text;
    }
    return b;
  }
  var prev = arrow('kiv-strip-prev', 'prev', 'Scroll thumbnails left', '\u2039');
  var next = arrow('kiv-strip-next', 'next', 'Scroll thumbnails right', '\u203a');
  wrap.insertBefore(prev, strip);
  wrap.insertBefore(next, strip.nextSibling);
  function step() { return Math.max(160, strip.clientWidth - 176); }
  prev.onclick = function () { strip.scrollBy({ left: -step(), behavior: 'smooth' }); };
  next.onclick = function () { strip.scrollBy({ left: step(), behavior: 'smooth' }); };
  function update() {
    var overflow = strip.scrollWidth > strip.clientWidth + 1;
    prev.hidden = next.hidden = !overflow;
    if (!overflow) return;
    prev.classList.toggle('strip-nav-disabled', strip.scrollLeft <= 0);
    next.classList.toggle('strip-nav-disabled', strip.scrollLeft + strip.clientWidth >= strip.scrollWidth - 1);
  }
  strip.addEventListener('scroll', update);
  window.addEventListener('resize', update);
  new MutationObserver(update).observe(strip, { childList: true });
  setTimeout(update, 0);
  setTimeout(update, 250);
  if (window.matchMedia && window.matchMedia('(hover: none)').matches) return;
  var maxScale = {maxScale};
  var falloff = Math.max(120, {base} * 3);
  var centres = null;
  function measure() {
    centres = Array.prototype.map.call(strip.querySelectorAll('.thumb'), function (t) {
      return { thumb: t, centre: t.offsetLeft + t.offsetWidth / 2, z: '' };
    });
  }
  window.addEventListener('resize', function () { centres = null; });
  new MutationObserver(function () { centres = null; }).observe(strip, { childList: true });
  var pending = 0, pointer = 0;
  wrap.addEventListener('mousemove', function (event) {
    pointer = event.clientX;
    if (pending) return;
    pending = requestAnimationFrame(function () {
      pending = 0;
      if (!centres) measure();
      var box = strip.getBoundingClientRect();
      var x = pointer - box.left + strip.scrollLeft;
      centres.forEach(function (entry) {
        var u = Math.max(0, 1 - Math.abs(x - entry.centre) / falloff);
        var smooth = u * u * (3 - 2 * u);
        var scale = 1 + (maxScale - 1) * smooth;
        entry.thumb.style.transform = 'scale(' + scale.toFixed(3) + ')';
        var z = scale > 1.05 ? '50' : '1';
        if (entry.z !== z) { entry.thumb.style.zIndex = z; entry.z = z; }
      });
    });
  });
  wrap.addEventListener('mouseleave', function () {
    if (pending) { cancelAnimationFrame(pending); pending = 0; }
    if (!centres) return;
    centres.forEach(function (entry) { entry.thumb.style.transform = ''; entry.thumb.style.zIndex = ''; entry.z = ''; });
  });
})();
</script>)js";

// Needs the viewer frame when it runs. It shadows src on this one frame: an .html address is
// fetched and shown through srcdoc, other values go to the real setter. The added base element
// keeps relative links working; for /a/b/view.html?x=1 it names the folder /a/b/. The getter
// returns the last value assigned, so callers still read the address while srcdoc is shown. Before
// a real source is set srcdoc must go, since it takes precedence over src. A failed fetch or a
// status that is not ok falls back to the real source.
constexpr std::string_view kSrcdocBridge = R"js(<script id="kiv-srcdoc-bridge">
(function () {
  var frame = document.getElementById('viewer');
  if (!frame) return;
  var descriptor = Object.getOwnPropertyDescriptor(HTMLIFrameElement.prototype, 'src');
  var last = frame.getAttribute('src') || '';
  function realSource(value) { frame.removeAttribute('srcdoc'); descriptor.set.call(frame, value); }
  Object.defineProperty(frame, 'src', {
    configurable: true,
    get: function () { return last; },
    set: function (value) {
      last = value;
      var lower = String(value || '').toLowerCase();
      if (!value || !(lower.endsWith('.html') || lower.indexOf('.html?') !== -1 || lower.indexOf('.html#') !== -1)) {
        realSource(value);
        return;
      }
      var url;
      try { url = new URL(value, document.baseURI); } catch (_) { realSource(value); return; }
      fetch(url.href, { credentials: 'same-origin' }).then(function (response) {
        if (!response.ok) throw new Error('status ' + response.status);
        return response.text();
      }).then(function (html) {
        var folder = url.origin + url.pathname.replace(/[^/]*$/, '');
        var base = '<base href="' + folder + '">';
        var head = html.match(/<head[^>]*>/i);
        html = head ? html.replace(head[0], head[0] + base) : base + html;
        frame.removeAttribute('src');
        frame.srcdoc = html;
      }).catch(function (error) {
        console.warn('[kiv-srcdoc] fallback to src:', String(error));
        realSource(value);
      });
    }
  });
})();
</script>)js";

// Needs the viewer frame when it runs. At each load it hides the old message, sends a resize event
// on seven successive animation frames and listens for errors in the new window, because listeners
// on the previous document's window do not carry over. An .html viewer with no canvas or img after
// 2.5 seconds gets a message too. The try blocks matter for frames of another origin, where access
// to the window's contents throws.
constexpr std::string_view kViewerBridge = R"js(<script id="kiv-viewer-bridge">
(function () {
  var frame = document.getElementById('viewer');
  if (!frame) return;
  var box = null;
  function show(text) {
    console.error('[kiv-viewer]', text);
    var stage = document.getElementById('stage');
    if (!stage) return;
    if (!box) {
      box = document.createElement('div');
      box.style.cssText = 'position:absolute;top:12px;left:12px;right:12px;background:rgba(180,32,32,0.92);color:#fff;' +
        'font-size:11px;padding:8px 10px;border-radius:6px;z-index:10;pointer-events:none;white-space:pre-wrap;';
      stage.appendChild(box);
    }
    box.textContent = text;
    box.hidden = false;
  }
  frame.addEventListener('load', function () {
    if (box) box.hidden = true;
    var win = frame.contentWindow;
    var frames = 7;
    (function kick() {
      if (frames-- <= 0) return;
      try { win.dispatchEvent(new Event('resize')); } catch (_) {}
      requestAnimationFrame(kick);
    })();
    try {
      win.addEventListener('error', function (event) {
        var where = event.filename ? ' (' + event.filename + ':' + event.lineno + ')' : '';
        show('Viewer error: ' + (event.message || 'unknown') + where);
      });
      win.addEventListener('unhandledrejection', function (event) {
        show('Viewer rejection: ' + ((event.reason && (event.reason.message || String(event.reason))) || 'unknown'));
      });
    } catch (_) {}
    var address = frame.src || '';
    if (address.indexOf('.html') !== -1) {
      setTimeout(function () {
        try {
          var doc = frame.contentDocument;
          if (doc && !doc.querySelector('canvas, img'))
            show('The 3D viewer did not initialise within 2.5 s. A blocked content-delivery network, no network or blocked ES modules ' +
              'can cause this; the browser console has the details.');
        } catch (_) {}
      }, 2500);
    }
  });
})();
</script>)js";

// A double click edits the innermost listed element, so one on a strong inside a paragraph edits
// just the strong. The strip, the viewer and creations are left out. Editing ends on blur, where
// the old and new HTML are posted if they differ; Escape restores the old HTML first, so nothing
// is sent. Enter ends the edit as well, except in P and LI, where it keeps its normal effect, as
// does Shift+Enter everywhere.
constexpr std::string_view kEditBridge = R"js(<script id="kiv-edit-bridge">
(function () {
  document.body && document.body.classList.add('kiv-edit-mode');
  var kinds = 'h1,h2,h3,h4,h5,h6,p,li,blockquote,figcaption,a,span,em,strong,b,i,u';
  document.addEventListener('dblclick', function (event) {
    var target = event.target instanceof Element ? event.target.closest(kinds) : null;
    if (!target || target.closest('#strip, #viewer, [data-creation-id], .stage .toolbar, script, style')) return;
    if (target.getAttribute('data-kiv-editing') === 'true') return;
    event.preventDefault();
    var before = target.innerHTML;
    var plainEnter = !/^(P|LI)$/.test(target.tagName);
    target.setAttribute('data-kiv-editing', 'true');
    target.contentEditable = 'true';
    target.spellcheck = true;
    target.focus();
    var range = document.createRange();
    range.selectNodeContents(target);
    var selection = window.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
    function finish() {
      target.removeEventListener('keydown', keys);
      target.removeEventListener('blur', finish);
      target.removeAttribute('data-kiv-editing');
      target.contentEditable = 'false';
      var after = target.innerHTML;
      var h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kivUpdateText;
      if (after !== before && h) h.postMessage({ oldHTML: before, newHTML: after });
    }
    function keys(key) {
      if (key.key === 'Escape') { target.innerHTML = before; target.blur(); }
      else if (key.key === 'Enter' && !key.shiftKey && plainEnter) { key.preventDefault(); target.blur(); }
    }
    target.addEventListener('keydown', keys);
    target.addEventListener('blur', finish);
  }, true);
})();
</script>)js";

// Drops NaN and infinities before any bounds are applied: std::clamp would let NaN through, and
// converting NaN to int is undefined.
std::optional<double> finite(const std::optional<double>& value)
{
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

// Halves go away from zero, so 32.5 gives 33. dockValues bounds its values first, which keeps the
// cast within the range of int.
int rounded(double value)
{
    return static_cast<int>(std::round(value));
}

// Fills the placeholders one after another in list order, so a later name would also be replaced
// inside a value put in earlier; values must not contain such names. The names include their
// braces, which leaves the ordinary braces of the CSS and scripts alone.
std::string filled(std::string_view text, std::initializer_list<std::pair<std::string_view, std::string>> values)
{
    std::string out(text);
    for (const auto& [name, value] : values)
        out = text::replacingEvery(out, name, value);
    return out;
}

// Inside a double-quoted script string.
std::string quotedForScript(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        // The HTML parser ends a script element at its closing tag even inside a string. The
        // escape hides the character from the parser, and the script engine reads it back as the
        // same one.
        if (c == '<')
            out += "\\u003c";
        else
            out += c;
    }
    return out;
}

} // namespace

// Each setting is bounded as a double and rounded only at the end. With nothing stored the result
// is 33, 132, 8, 0 and 4.000; a base of 40 with a maximum of 100 gives a scale of 2.500.
DockValues dockValues(const DockSettings& settings)
{
    const auto storedBase = finite(settings.baseSize);
    // Zero or a negative size counts as not set and gives the default, not the nearest bound.
    const double base = storedBase && *storedBase > 0 ? std::min(*storedBase, kMaxSize) : kDefaultBase;
    const auto storedMax = finite(settings.maxSize);
    // The maximum is never below the base, so the scale is at least 1. A base of 80 with a stored
    // maximum of 50 gives 80, and a base of 200 with none stored gives 200 instead of 132.
    const double max = storedMax && *storedMax > 0 ? std::max(std::min(*storedMax, kMaxSize), base) : std::max(base, double(kDefaultMax));
    const auto storedSpacing = finite(settings.spacing);
    // Unlike a size, a spacing of zero is valid and kept; -3 becomes 0 and 100 becomes 64.
    const double spacing = storedSpacing ? std::clamp(*storedSpacing, 0.0, kMaxSpacing) : kDefaultSpacing;
    const auto storedWidth = finite(settings.width);
    // Zero means no width limit; injectedBlock then pins the strip to both window edges.
    const double width = storedWidth ? std::clamp(*storedWidth, 0.0, kMaxWidth) : 0;
    return { .magnify = settings.magnify.value_or(true),
        .base = std::max(1, rounded(base)),
        .max = rounded(max),
        .spacing = rounded(spacing),
        .width = rounded(width),
        .maxScale = fmt::format("{:.3f}", max / base) };
}

std::string injectedBlock(std::string_view manifestText, std::string_view manifestRelativePath, const DockValues& dock)
{
    // The JSON type keeps the browser from running this element; the shim finds it by id and
    // returns its text.
    const std::string data = "<script id=\"kiv-cards-data\" type=\"application/json\">" + std::string(manifestText) + "</script>";
    // The path must not be empty: the shim looks for it inside each URL, and an empty text is
    // found in all of them.
    const auto shim = filled(kFetchShim, { { "{manifest}", quotedForScript(manifestRelativePath) } });
    // With magnify off an empty element takes the style's place, so the block still has all its
    // elements and removal finds the same opening.
    std::string style = "<style id=\"kiv-thumb-magnify\"></style>";
    if (dock.magnify) {
        // With a width the strip is centred by moving it to the middle and back by half its own
        // size, and it can still shrink in a narrower window.
        const std::string place = dock.width > 0
            ? fmt::format("position: fixed !important; left: 50% !important; right: auto !important; bottom: 80px !important; width: 100% "
                          "!important; max-width: {}px !important; transform: translateX(-50%) !important;",
                dock.width)
            : std::string("position: fixed !important; left: 0 !important; right: 0 !important; bottom: 80px !important;");
        // The stage keeps room below it for the fixed strip, growing with the thumbnail size: a
        // base of 33 gives 145 px.
        style = filled(kDockStyle,
            { { "{stagePadding}", std::to_string(dock.base + 112) }, { "{wrapPlace}", place }, { "{max}", std::to_string(dock.max) },
                { "{spacing}", std::to_string(dock.spacing) }, { "{base}", std::to_string(dock.base) } });
    }
    // The scale lands in the script as a bare number, not as a string.
    const auto strip = filled(kStripScroll, { { "{maxScale}", dock.maxScale }, { "{base}", std::to_string(dock.base) } });
    const std::array<std::string, 10> elements { data, shim, style, std::string(kEditStyle), std::string(kContextMenu),
        std::string(kReorderBridge), strip, std::string(kSrcdocBridge), std::string(kViewerBridge), std::string(kEditBridge) };
    std::string block;
    for (const auto& element : elements) {
        // Newlines go between the elements only. The one after the last element comes from the
        // insertion, so each element ends up with exactly one newline behind it, as removal
        // expects.
        if (!block.empty())
            block += '\n';
        block += element;
    }
    return block;
}

std::string removeAllInjectedBlocks(std::string_view html)
{
    std::string page(html);
    // Each pass works on the result of the one before, so the elements need not stand together or
    // in a given order.
    for (const auto& [open, close] : kBlockElements)
        page = removeBlock(page, open, close);
    return page;
}

// The block on its own lines after the tag ending at `at`; the removal takes
// the newline after each element, so one newline that followed the tag
// gives way and a second injection writes the same text.
std::string insertedAfter(const std::string& page, std::size_t at, std::string_view block)
{
    // For a page with a newline after the head tag, at is 6 and rest is 7, so that newline is
    // replaced by the one behind the block. Without this each rebuild would add an empty line. If
    // the tag ends the page, the comparison sees an empty text and rest stays at the end.
    const auto rest = page.compare(at, 1, "\n") == 0 ? at + 1 : at;
    return page.substr(0, at) + "\n" + std::string(block) + "\n" + page.substr(rest);
}

// Removal has to come first: the positions found below are valid only for the cleaned page.
std::string withInjectedBlock(std::string_view html, std::string_view block)
{
    auto page = removeAllInjectedBlocks(html);
    // 6 is the length of the searched tag. A head tag with attributes does not match and leads on
    // to the html tag.
    if (auto head = findIgnoringCase(page, "<head>"); head != std::string::npos)
        return insertedAfter(page, head + 6, block);
    if (auto tag = findIgnoringCase(page, "<html"); tag != std::string::npos) {
        // The html tag may carry attributes, so the block goes after the next closing bracket. A
        // tag that is never closed falls through to the top of the page.
        if (auto end = page.find('>', tag); end != std::string::npos)
            return insertedAfter(page, end + 1, block);
    }
    // No newline goes in front here, so removing the block with its trailing newline restores the
    // page as it was.
    return std::string(block) + "\n" + page;
}

} // namespace kiv::webdesigner
