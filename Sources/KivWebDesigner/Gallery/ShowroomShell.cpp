/*
 * Writes the showroom page as one HTML string and answers two questions about it: whether a
 * background counts as light, and whether an existing page has the present form.
 * renderShowroomHTML picks a colour scheme, writes the head and header from the options and ends
 * with a constant body. In the browser that body's script fetches the card list, fills the strip
 * and loads the chosen card into the viewer frame, so cards can change without the page being
 * written again.
 */
#include "KivWebDesigner/Gallery/WebGalleryService.h"

#include "KivWebDesigner/Gallery/ShowroomScheme.h"
#include "KivWebDesigner/Gallery/SiteLibraries.h"

#include "KivText/Substitution.h"
#include "KivText/Text.h"

#include <charconv>

namespace kiv::webdesigner {

namespace {

// A luminance must lie above this to count as light; exactly 0.55 is still dark.
constexpr double kLightLuminance = 0.55;

// The rules after :root; the colour names in braces are the scheme's.
constexpr std::string_view kShellStyle = R"(
  * { box-sizing: border-box; }
  html, body { margin: 0; padding: 0; height: 100%; background: var(--bg); color: var(--fg); font-family: -apple-system, BlinkMacSystemFont, "SF Pro Display", "Helvetica Neue", Arial, sans-serif; }
  body { display: flex; flex-direction: column; }
  header { padding: 18px 24px 10px; display: flex; align-items: flex-start; justify-content: space-between; gap: 16px; }
  .titlebox { min-width: 0; }
  h1 { margin: 0 0 4px; font-weight: 600; font-size: 22px; letter-spacing: -0.01em; color: var(--fg); }
  .subtitle { margin: 0; color: var(--muted); font-size: 13px; }
  .hdr-actions { display: flex; gap: 8px; }
  .hdr-actions button { background: {buttonBackground}; color: {foreground}; border: 1px solid {buttonBorder}; padding: 6px 12px; border-radius: 999px; font: inherit; font-size: 12px; cursor: pointer; backdrop-filter: blur(8px); }
  .hdr-actions button:hover { border-color: {buttonHoverBorder}; }
  .stage { flex: 1 1 auto; min-height: 0; position: relative; background: #000; border-top: 1px solid var(--border); border-bottom: 1px solid var(--border); }
  .stage iframe { width: 100%; height: 100%; border: 0; display: block; }
  .stage .empty { position: absolute; inset: 0; display: flex; align-items: center; justify-content: center; color: var(--muted); font-size: 14px; padding: 24px; text-align: center; }
  .bottombar { flex: 0 0 auto; padding: 14px 24px 16px; display: flex; flex-wrap: wrap; align-items: center; justify-content: space-between; gap: 16px; background: transparent; }
  .nowplaying { display: flex; flex-direction: column; gap: 2px; min-width: 0; }
  .nowplaying .t { font-size: 13px; font-weight: 500; color: var(--fg); white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
  .nowplaying .b { font-size: 11px; color: var(--muted); white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
  .cams { display: flex; flex-wrap: wrap; gap: 6px; justify-content: flex-end; margin-left: auto; }
  .cams:empty { display: none; }
  .cams button { background: {buttonBackground}; color: {foreground}; border: 1px solid {buttonBorder}; padding: 5px 11px; border-radius: 999px; font: inherit; font-size: 11px; cursor: pointer; backdrop-filter: blur(8px); }
  .cams button:hover { border-color: {buttonHoverBorder}; }
  .cams button[aria-pressed="true"] { background: var(--accent); color: #06080d; border-color: transparent; }
  .strip { flex: 0 0 auto; padding: 12px 16px 18px; overflow-x: auto; overflow-y: hidden; white-space: nowrap; scrollbar-width: thin; }
  .strip::-webkit-scrollbar { height: 8px; }
  .strip::-webkit-scrollbar-thumb { background: {scrollThumb}; border-radius: 4px; }
  .thumb { display: inline-flex; flex-direction: column; align-items: stretch; width: 132px; margin-right: 10px; padding: 0; background: var(--card); border: 1px solid var(--border); border-radius: 10px; overflow: hidden; cursor: pointer; color: var(--fg); font: inherit; text-align: left; vertical-align: top; transition: transform 120ms ease, border-color 120ms ease; }
  .thumb:hover { transform: translateY(-2px); border-color: {thumbHoverBorder}; }
  .thumb[aria-pressed="true"] { border-color: var(--accent); }
  .thumb .img { aspect-ratio: 1 / 1; background: #111; display: flex; align-items: center; justify-content: center; overflow: hidden; }
  .thumb .img img, .thumb .img svg { width: 100%; height: 100%; object-fit: cover; display: block; }
  .thumb .label { padding: 6px 8px 8px; }
  .thumb .name { font-size: 11px; font-weight: 500; color: var(--fg); white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
  .thumb .badge { font-size: 10px; color: var(--muted); white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
  .empty-strip { color: var(--muted); font-size: 12px; padding: 8px; }
</style>
)";

// Everything from the stage to the closing html tag. The script fetches the cards, render fills
// the strip and activate shows the first one; a failed fetch or a bad status gives an empty list
// and the hint text. Camera and orbit messages are sent again at each load of the frame, because a
// newly loaded viewer knows nothing of the earlier state. The first camera is sent on load only
// when a card has at least two. The ids strip, viewer and stage and the class names are also used
// by the injected block, so rename them in both places.
constexpr std::string_view kShellBody = R"(<div class="stage" id="stage">
  <iframe id="viewer" allow="autoplay; fullscreen" hidden></iframe>
  <div class="empty" id="empty-stage">Pick a model below.</div>
</div>
<div class="strip" id="strip">
  <div class="empty-strip" id="empty-strip">Run web_gallery_create with layout: "showroom" to populate this strip.</div>
</div>
<div class="bottombar">
  <div class="nowplaying"><span class="t" id="np-title"></span><span class="b" id="np-badge"></span></div>
  <div class="cams" id="cams"></div>
</div>
<script>
(function () {
  var viewer = document.getElementById('viewer');
  var emptyStage = document.getElementById('empty-stage');
  var strip = document.getElementById('strip');
  var cams = document.getElementById('cams');
  var npTitle = document.getElementById('np-title');
  var npBadge = document.getElementById('np-badge');
  var btnAR = document.getElementById('btn-ar');
  var state = { cards: [], active: null, activeId: null, orbit: false, pendingCamera: null };
  var colours = {
    zevud3e: ['#1c2820', '#08110b', '#7be4a4'],
    sculpture: ['#2a1d2c', '#0d0810', '#d8a6ff'],
    image: ['#1f2330', '#0a0c12', '#7aa6ff'],
    audio: ['#1a2030', '#0a0d18', '#7aa6ff']
  };
  var NS = 'http://www.w3.org/2000/svg';
  function post(message) {
    try { viewer.contentWindow && viewer.contentWindow.postMessage(message, '*'); } catch (_) {}
  }
  function sendCamera(camera) {
    post({ type: 'camera', yaw: camera.yaw, pitch: camera.pitch, distance: camera.distance, fov: camera.fov });
  }
  function placeholder(kind) {
    var c = colours[kind] || ['#202020', '#0a0a0a', '#bbb'];
    var svg = document.createElementNS(NS, 'svg');
    svg.setAttribute('viewBox', '0 0 100 100');
    svg.setAttribute('preserveAspectRatio', 'xMidYMid slice');
    var defs = document.createElementNS(NS, 'defs');
    var gradient = document.createElementNS(NS, 'linearGradient');
    var id = 'ph-' + Math.random().toString(36).slice(2);
    gradient.setAttribute('id', id);
    gradient.setAttribute('x1', '0'); gradient.setAttribute('y1', '0');
    gradient.setAttribute('x2', '1'); gradient.setAttribute('y2', '1');
    [['0%', c[0]], ['100%', c[1]]].forEach(function (s) {
      var stop = document.createElementNS(NS, 'stop');
      stop.setAttribute('offset', s[0]);
      stop.setAttribute('stop-color', s[1]);
      gradient.appendChild(stop);
    });
    defs.appendChild(gradient);
    svg.appendChild(defs);
    var rect = document.createElementNS(NS, 'rect');
    rect.setAttribute('width', '100'); rect.setAttribute('height', '100');
    rect.setAttribute('fill', 'url(#' + id + ')');
    svg.appendChild(rect);
    var circle = document.createElementNS(NS, 'circle');
    circle.setAttribute('cx', '50'); circle.setAttribute('cy', '50'); circle.setAttribute('r', '22');
    circle.setAttribute('stroke', c[2]); circle.setAttribute('stroke-width', '2'); circle.setAttribute('fill', 'none');
    svg.appendChild(circle);
    return svg;
  }
  function buildCams(card) {
    cams.innerHTML = '';
    var list = Array.isArray(card.cameras) ? card.cameras : [];
    list.forEach(function (camera, index) {
      var b = document.createElement('button');
      b.type = 'button';
      b.setAttribute('data-role', 'camera');
      b.textContent = camera.label || ('View ' + (index + 1));
      b.setAttribute('aria-pressed', index === 0 ? 'true' : 'false');
      b.addEventListener('click', function () {
        Array.prototype.forEach.call(cams.querySelectorAll('[data-role="camera"]'), function (o) { o.setAttribute('aria-pressed', 'false'); });
        b.setAttribute('aria-pressed', 'true');
        sendCamera(camera);
      });
      cams.appendChild(b);
    });
    var orbit = document.createElement('button');
    orbit.type = 'button';
    orbit.setAttribute('data-role', 'orbit');
    orbit.textContent = '\u21bb Orbit';
    orbit.setAttribute('aria-pressed', state.orbit ? 'true' : 'false');
    orbit.addEventListener('click', function () {
      state.orbit = !state.orbit;
      orbit.setAttribute('aria-pressed', state.orbit ? 'true' : 'false');
      post({ type: 'orbit', on: state.orbit });
    });
    cams.appendChild(orbit);
    var reset = document.createElement('button');
    reset.type = 'button';
    reset.setAttribute('data-role', 'reset');
    reset.textContent = '\u27f2 Reset';
    reset.addEventListener('click', function () {
      post({ type: 'reset' });
      var src = viewer.getAttribute('src');
      if (src) viewer.src = src;
    });
    cams.appendChild(reset);
  }
  function activate(card) {
    if (!card) return;
    state.active = card;
    state.activeId = card.id;
    emptyStage.hidden = true;
    viewer.hidden = false;
    viewer.src = card.viewer || card.thumb || '';
    npTitle.textContent = card.title || '';
    npBadge.textContent = card.badge || '';
    buildCams(card);
    if (btnAR) btnAR.hidden = !card.glb;
    state.pendingCamera = Array.isArray(card.cameras) && card.cameras.length >= 2 ? card.cameras[0] : null;
    Array.prototype.forEach.call(strip.querySelectorAll('.thumb'), function (t) {
      t.setAttribute('aria-pressed', t.getAttribute('data-id') === card.id ? 'true' : 'false');
    });
  }
  viewer.addEventListener('load', function () {
    post({ type: 'orbit', on: state.orbit });
    if (state.pendingCamera) sendCamera(state.pendingCamera);
  });
  function render(list) {
    if (!Array.isArray(list)) list = [];
    state.cards = list;
    strip.innerHTML = '';
    if (list.length === 0) {
      var message = document.createElement('div');
      message.className = 'empty-strip';
      message.id = 'empty-strip';
      message.textContent = 'Run web_gallery_create with layout: "showroom" to populate this strip.';
      strip.appendChild(message);
      return;
    }
    list.forEach(function (card) {
      var b = document.createElement('button');
      b.type = 'button';
      b.className = 'thumb';
      b.setAttribute('data-id', card.id);
      b.setAttribute('aria-pressed', 'false');
      var img = document.createElement('div');
      img.className = 'img';
      if (card.thumb) {
        var picture = document.createElement('img');
        picture.src = card.thumb;
        picture.alt = card.title || '';
        picture.loading = 'eager';
        img.appendChild(picture);
      } else {
        img.appendChild(placeholder(card.kind));
      }
      b.appendChild(img);
      var label = document.createElement('div');
      label.className = 'label';
      var name = document.createElement('div');
      name.className = 'name';
      name.textContent = card.title || '';
      var badge = document.createElement('div');
      badge.className = 'badge';
      badge.textContent = card.badge || '';
      label.appendChild(name);
      label.appendChild(badge);
      b.appendChild(label);
      b.addEventListener('click', function () { activate(card); });
      strip.appendChild(b);
    });
    activate(list[0]);
  }
  if (btnAR) btnAR.addEventListener('click', function () {
    if (state.active && state.active.glb) window.open(state.active.glb, '_blank', 'noopener');
  });
  fetch('assets/gallery/cards.json', { cache: 'no-store' })
    .then(function (response) { return response.ok ? response.json() : []; })
    .then(render)
    .catch(function () { render([]); });
})();
</script>
</body>
</html>
)";

// Puts the scheme's colours into the rules that name them directly. The order of the steps does
// not matter, as each name is matched with its braces and no colour contains a brace. The muted,
// border and card colours are not handled here; they reach the rules as variables set in :root.
std::string filledStyle(const ShowroomScheme& scheme)
{
    std::string style(kShellStyle);
    style = text::replacingEvery(style, "{buttonBackground}", scheme.buttonBackground);
    style = text::replacingEvery(style, "{foreground}", scheme.foreground);
    style = text::replacingEvery(style, "{buttonBorder}", scheme.buttonBorder);
    style = text::replacingEvery(style, "{buttonHoverBorder}", scheme.buttonHoverBorder);
    style = text::replacingEvery(style, "{scrollThumb}", scheme.scrollThumb);
    return text::replacingEvery(style, "{thumbHoverBorder}", scheme.thumbHoverBorder);
}

} // namespace

// Accepts six hex digits, with or without a leading # and with white space around them. Other
// notations, such as #fff, white or rgb(), return false and so get the dark scheme.
bool WebGalleryService::isLightBackground(std::string_view hex)
{
    // The digits below are a view, so the trimmed result is kept in a variable that outlives them.
    auto value = text::trimmedWhitespace(hex);
    std::string_view digits = value;
    if (digits.starts_with('#'))
        digits.remove_prefix(1);
    // Six digits give at most 0xffffff, so the number below cannot overflow.
    if (digits.size() != 6)
        return false;
    unsigned rgb = 0;
    const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), rgb, 16);
    // from_chars stops at the first character that is no hex digit and still reports success:
    // 12345g yields 0x12345 with the end pointer one short. Only the pointer test rejects it.
    if (parsed.ec != std::errc() || parsed.ptr != digits.data() + digits.size())
        return false;
    // Each channel is cut out of the number and scaled to 0 to 1: #336699 gives 0.2, 0.4 and 0.6.
    const double red = ((rgb >> 16) & 0xff) / 255.0;
    const double green = ((rgb >> 8) & 0xff) / 255.0;
    const double blue = (rgb & 0xff) / 255.0;
    // The weights add up to 1, with green counting most. The channels are used as they are,
    // without undoing the sRGB curve. #336699 comes to about 0.37 and is dark, #c0c0c0 to about
    // 0.75 and is light.
    return 0.2126 * red + 0.7152 * green + 0.0722 * blue > kLightLuminance;
}

// Takes the AR button as the mark of a present-day shell. The text must match what
// renderShowroomHTML writes, down to the double quotes; if the button's markup changes there,
// newly written pages would be reported as out of date. The body script names the button in single
// quotes and does not count.
bool WebGalleryService::showroomShellIsCurrent(std::string_view html)
{
    return html.find("id=\"btn-ar\"") != std::string_view::npos;
}

std::string WebGalleryService::renderShowroomShell(const Options& options)
{
    return renderShowroomHTML(options);
}

std::string WebGalleryService::renderShowroomHTML(const Options& options)
{
    // A background that is not six hex digits ends up with the dark scheme, whose text is light.
    const auto& scheme = isLightBackground(options.background) ? kLightShowroomScheme : kDarkShowroomScheme;
    // Escaped once here, as the title is used both in the title element and in the heading.
    const auto title = escapeHTML(options.title);
    const auto subtitle = escapeHTML(options.subtitle);
    // The page's own path, against which the three library links below are worked out.
    const auto page = galleryRelativePath(options);
    // Keep the head tag without attributes: withInjectedBlock looks for exactly that form and puts
    // its block right behind it, ahead of the styles written below.
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>"
        + title + "</title>\n";
    // These links only let the browser fetch the library files early; the shell's own script
    // imports none of them. The crossorigin mark has to match the mode of the later request, or
    // the browser does not reuse the preload.
    html += "<link rel=\"modulepreload\" crossorigin href=\"" + linkFromPage(page, kThreeModulePath) + "\">\n";
    html += "<link rel=\"modulepreload\" crossorigin href=\"" + linkFromPage(page, kGLTFLoaderPath) + "\">\n";
    html += "<link rel=\"preload\" as=\"script\" crossorigin href=\"" + linkFromPage(page, kModuleShimsPath) + "\">\n";
    // The variables come from the options and the scheme, while the accent colour is the same for
    // both schemes. filledStyle supplies the remaining rules and also closes the style element, so
    // nothing meant as CSS can follow it.
    html += "<style>\n  :root { --bg: " + options.background + "; --fg: " + std::string(scheme.foreground) + "; --muted: "
        + std::string(scheme.muted) + "; --border: " + std::string(scheme.border) + "; --card: " + std::string(scheme.card)
        + "; --accent: #6ea8ff; }" + filledStyle(scheme);
    html += "</head>\n<body>\n<header>\n  <div class=\"titlebox\">\n    <h1>" + title + "</h1>\n";
    // An empty subtitle leaves out the whole paragraph and with it its space in the header.
    if (!subtitle.empty())
        html += "    <p class=\"subtitle\">" + subtitle + "</p>\n";
    // The button starts hidden; the body script shows it while the active card has a glb entry.
    html += "  </div>\n  <div class=\"hdr-actions\">\n    <button id=\"btn-ar\" type=\"button\" title=\"View in AR\" hidden>◊ AR</button>\n  "
            "</div>\n</header>\n";
    // Must come last, since it closes the body and the document. Its script stands behind the
    // header and the stage, so the elements it looks up already exist when it runs.
    html += kShellBody;
    return html;
}

} // namespace kiv::webdesigner
