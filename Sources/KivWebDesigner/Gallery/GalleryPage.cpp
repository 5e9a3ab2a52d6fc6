/*
 * Builds the grid gallery as one HTML page with its style and script inline. renderGalleryHTML
 * joins the head, one button per card and a hidden viewer, and cardButton draws a placeholder for
 * a card without a thumbnail. The parts are tied together by text alone: the script finds the
 * viewer by element id and learns what to show from the data attributes on each button, so a name
 * changed in one place must change in the others.
 */
#include "KivWebDesigner/Gallery/WebGalleryService.h"

namespace kiv::webdesigner {

namespace {

// Starts in the middle of a style element and closes it: renderGalleryHTML writes the opening tag
// and the :root variables (--bg, --fg, --muted, --border, --card) that these rules read.
constexpr std::string_view kGridStyle = R"(
  * { box-sizing: border-box; }
  html, body { margin: 0; padding: 0; background: var(--bg); color: var(--fg); font-family: -apple-system, BlinkMacSystemFont, "SF Pro Display", "Helvetica Neue", Arial, sans-serif; }
  header { padding: 48px 32px 24px; max-width: 1200px; margin: 0 auto; }
  h1 { margin: 0 0 8px; font-weight: 600; font-size: 32px; letter-spacing: -0.01em; }
  .subtitle { margin: 0; color: var(--muted); font-size: 16px; }
  main { padding: 16px 32px 64px; max-width: 1200px; margin: 0 auto; }
  .grid { display: grid; grid-template-columns: repeat(auto-fill, minmax(220px, 1fr)); gap: 16px; }
  .card { display: flex; flex-direction: column; padding: 0; background: var(--card); border: 1px solid var(--border); border-radius: 12px; overflow: hidden; cursor: pointer; color: var(--fg); font: inherit; text-align: left; transition: transform 120ms ease, border-color 120ms ease; }
  .card:hover { transform: translateY(-2px); border-color: rgba(255,255,255,0.18); }
  .card:focus-visible { outline: 2px solid #6ea8ff; outline-offset: 2px; }
  .thumb { aspect-ratio: 1 / 1; background: #111; display: flex; align-items: center; justify-content: center; overflow: hidden; }
  .thumb img { width: 100%; height: 100%; object-fit: cover; display: block; }
  .meta { padding: 10px 12px 12px; display: flex; flex-direction: column; gap: 4px; }
  .title { font-size: 14px; font-weight: 500; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
  .badge { font-size: 11px; color: var(--muted); }
  .empty { color: var(--muted); padding: 32px 0; text-align: center; }
  .lb { position: fixed; inset: 0; background: rgba(0,0,0,0.92); display: none; flex-direction: column; z-index: 50; }
  .lb.open { display: flex; }
  .lb-bar { display: flex; align-items: center; justify-content: space-between; padding: 12px 16px; color: var(--fg); border-bottom: 1px solid var(--border); }
  .lb-bar .lb-title { font-size: 14px; font-weight: 500; }
  .lb-bar button { background: transparent; border: 1px solid var(--border); color: var(--fg); padding: 6px 12px; border-radius: 6px; font: inherit; cursor: pointer; }
  .lb-bar button:hover { border-color: rgba(255,255,255,0.3); }
  .lb-stage { flex: 1; position: relative; overflow: hidden; }
  .lb-stage iframe, .lb-stage img { width: 100%; height: 100%; border: 0; display: block; }
  .lb-stage img { object-fit: contain; background: #000; }
  .lb-stage audio { width: min(80vw, 640px); position: absolute; top: 50%; left: 50%; transform: translate(-50%, -50%); }
</style>
)";

// Runs as soon as it is parsed and attaches a click handler to the cards present then. Opening a
// card empties the stage and builds an img for "image", an audio player for "audio" and an iframe
// for any other kind. Closing empties the stage again, which takes out the player or frame instead
// of leaving it running behind the grid.
constexpr std::string_view kGridScript = R"~(<script>
(function () {
  var lb = document.getElementById('lb');
  var stage = document.getElementById('lb-stage');
  var title = document.getElementById('lb-title');
  function open(card) {
    var kind = card.getAttribute('data-kind');
    var target = card.getAttribute('data-target');
    var name = card.getAttribute('data-title') || '';
    stage.innerHTML = '';
    var node;
    if (kind === 'image') {
      node = document.createElement('img');
      node.src = target;
      node.alt = name;
    } else if (kind === 'audio') {
      node = document.createElement('audio');
      node.src = target;
      node.controls = true;
      node.autoplay = true;
    } else {
      node = document.createElement('iframe');
      node.src = target;
      node.setAttribute('allow', 'autoplay; fullscreen');
    }
    stage.appendChild(node);
    title.textContent = name;
    lb.classList.add('open');
    document.body.style.overflow = 'hidden';
  }
  function close() {
    lb.classList.remove('open');
    stage.innerHTML = '';
    document.body.style.overflow = '';
  }
  Array.prototype.forEach.call(document.querySelectorAll('.card'), function (card) {
    card.addEventListener('click', function () { open(card); });
  });
  document.getElementById('lb-close').addEventListener('click', close);
  document.addEventListener('keydown', function (event) { if (event.key === 'Escape') close(); });
  lb.addEventListener('click', function (event) { if (event.target === lb) close(); });
})();
</script>
)~";

// The views do not own their text, so they must point at string literals or other storage that
// outlives the value.
struct Placeholder {
    std::string_view from;
    std::string_view to;
    // Raw SVG markup, inserted without escaping. Its coordinates belong to a 220 by 220 box, and
    // the shapes used here reach down to about y 180, which keeps them above the label at y 200.
    std::string_view glyph;
};

Placeholder placeholderFor(WebGalleryService::CardKind kind)
{
    using Kind = WebGalleryService::CardKind;
    // Without a default label, a compiler that checks switches over enums can point out a newly
    // added kind that has no look yet.
    switch (kind) {
    case Kind::image:
        return { "#202020", "#0a0a0a",
            R"~(<rect x="50" y="60" width="120" height="100" rx="10" stroke="#bbb" stroke-width="4" fill="none"/><circle cx="85" cy="95" r="10" fill="#bbb"/><path d="M55 155 l40 -45 l30 25 l25 -20 l40 40 z" fill="#bbb"/>)~" };
    case Kind::audio:
        return { "#1a2030", "#0a0d18",
            R"~(<path d="M70 90 v-50 l50 -10 v60 m-50 0 a10 10 0 1 0 0.01 0 m50 -10 a10 10 0 1 0 0.01 0" stroke="#7aa6ff" stroke-width="5" stroke-linecap="round" stroke-linejoin="round" fill="none"/>)~" };
    case Kind::zevud3e:
        return { "#1c2820", "#08110b", R"~(<path d="M40 160 L80 60 L130 130 L180 50" stroke="#7be4a4" stroke-width="6" stroke-linecap="round" fill="none"/>)~" };
    // The group is moved to (110, 110), the middle of the box, so the ellipses turn about the
    // centre; with the group's own 20 degrees they lie at 20, 80 and 140.
    case Kind::sculpture:
        return { "#2a1d2c", "#0d0810",
            R"~(<g transform="translate(110 110) rotate(20)" stroke="#d8a6ff" stroke-width="3" fill="none"><ellipse rx="55" ry="22"/><ellipse rx="55" ry="22" transform="rotate(60)"/><ellipse rx="55" ry="22" transform="rotate(120)"/></g>)~" };
    case Kind::halftone:
        return { "#1a1818", "#080606",
            R"~(<g fill="#e8d8a0"><circle cx="70" cy="80" r="6"/><circle cx="110" cy="75" r="9"/><circle cx="150" cy="82" r="5"/><circle cx="75" cy="115" r="10"/><circle cx="115" cy="118" r="13"/><circle cx="155" cy="112" r="8"/><circle cx="80" cy="152" r="7"/><circle cx="118" cy="155" r="10"/><circle cx="152" cy="148" r="6"/></g>)~" };
    case Kind::intersector3D:
        return { "#1a1f2a", "#070a10",
            R"~(<g stroke="#9ec3ff" stroke-width="4" fill="none"><polygon points="55,60 165,60 165,170 55,170"/><polygon points="40,90 150,40 180,130 70,180"/></g>)~" };
    case Kind::spawner3D:
        return { "#221830", "#0c0810",
            R"~(<g stroke="#c89bff" stroke-width="3" stroke-linecap="round" fill="none"><path d="M50 170 C 80 90, 140 90, 170 170"/><path d="M60 170 C 95 100, 130 100, 165 170"/><path d="M75 170 C 100 115, 125 115, 155 170"/></g>)~" };
    }
    // Reached only by a value outside the cases above. The call ends after one step, because the
    // image case returns.
    return placeholderFor(Kind::image);
}

// Each card is a real button, so the keyboard can open it as well as the mouse, and the data
// attributes carry what the script's open function reads.
std::string cardButton(const WebGalleryService::Card& card)
{
    const auto title = WebGalleryService::escapeHTML(card.title);
    // The badge is handed over unescaped because thumbPlaceholderSVG escapes its label; escaping
    // it here too would show the entities as text.
    std::string thumb = card.thumbRel
        ? "<img src=\"" + WebGalleryService::escapeHTML(*card.thumbRel) + "\" alt=\"" + title + "\" loading=\"eager\">"
        : WebGalleryService::thumbPlaceholderSVG(card.kind, card.badge);
    // The script compares data-kind with "image" and "audio", so those spellings from rawValue
    // decide which element opens.
    return "<button class=\"card\" type=\"button\" data-kind=\"" + std::string(WebGalleryService::rawValue(card.kind)) + "\" data-target=\""
        + WebGalleryService::escapeHTML(card.targetRel) + "\" data-title=\"" + title + "\"><div class=\"thumb\">" + thumb
        + "</div><div class=\"meta\"><span class=\"title\">" + title + "</span><span class=\"badge\">"
        + WebGalleryService::escapeHTML(card.badge) + "</span></div></button>";
}

} // namespace

// SVG paints in document order, so the gradient backdrop comes first, then the glyph, then the
// label. "slice" lets the drawing fill its thumbnail box and crops what sticks out.
std::string WebGalleryService::thumbPlaceholderSVG(CardKind kind, std::string_view label)
{
    const auto look = placeholderFor(kind);
    return R"~(<svg viewBox="0 0 220 220" preserveAspectRatio="xMidYMid slice" xmlns="http://www.w3.org/2000/svg" style="width:100%;height:100%;"><defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0%" stop-color=")~"
        + std::string(look.from) + R"~("/><stop offset="100%" stop-color=")~" + std::string(look.to)
        + R"~("/></linearGradient></defs><rect width="220" height="220" fill="url(#g)"/>)~" + std::string(look.glyph)
        + R"~(<text x="110" y="200" text-anchor="middle" font-family="-apple-system, sans-serif" font-size="11" fill="#9aa0a6">)~"
        + escapeHTML(label) + "</text></svg>";
}

std::string WebGalleryService::renderGalleryHTML(const std::vector<Card>& cards, const Options& options)
{
    const auto title = escapeHTML(options.title);
    const auto subtitle = escapeHTML(options.subtitle);
    // No closing style tag appears here because kGridStyle ends with it; "</head>" has to follow
    // that text directly.
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>"
        + title + "</title>\n<style>\n  :root { --bg: " + options.background
        + "; --fg: #f4f4f4; --muted: #9aa0a6; --border: rgba(255,255,255,0.08); --card: rgba(255,255,255,0.04); }" + std::string(kGridStyle)
        + "</head>\n<body>\n<header>\n  <h1>" + title + "</h1>";
    if (!subtitle.empty())
        page += "<p class=\"subtitle\">" + subtitle + "</p>";
    page += "\n</header>\n<main>\n";
    // An empty list gets a message in place of the grid. The viewer and script are still written,
    // and the script then finds no cards to attach to.
    if (cards.empty()) {
        page += "  <div class=\"empty\">No creations selected for this gallery.</div>\n";
    } else {
        page += "  <div class=\"grid\">";
        for (const auto& card : cards)
            page += cardButton(card);
        page += "</div>\n";
    }
    // The ids lb, lb-title, lb-stage and lb-close are looked up by the script without a null
    // check, so a missing lb-close would throw and leave the Escape and backdrop handlers
    // unattached.
    page += "</main>\n<div class=\"lb\" id=\"lb\" role=\"dialog\" aria-modal=\"true\" aria-label=\"Creation viewer\">\n"
            "  <div class=\"lb-bar\"><span class=\"lb-title\" id=\"lb-title\"></span>"
            "<button id=\"lb-close\" type=\"button\" aria-label=\"Close viewer\">Close ✕</button></div>\n"
            "  <div class=\"lb-stage\" id=\"lb-stage\"></div>\n</div>\n";
    // Must follow the cards and the viewer, since the script looks them up while the page is still
    // being parsed.
    page += kGridScript;
    page += "</body>\n</html>\n";
    return page;
}

} // namespace kiv::webdesigner
