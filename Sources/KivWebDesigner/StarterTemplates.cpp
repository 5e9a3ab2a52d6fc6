#include "KivWebDesigner/StarterTemplates.h"

#include "KivWebDesigner/SiteText.h"

#include "KivText/Text.h"

#include <array>

namespace kiv::webdesigner {

namespace {

constexpr std::array<std::string_view, 9> kTemplateIDs { "builtin.blank", "builtin.landing", "builtin.portfolio", "builtin.article",
    "builtin.product", "builtin.links", "builtin.dark", "builtin.showroom3d", "builtin.multipage" };

// The doctype, the language, the character set, the viewport, the title and
// the starter stylesheet, through the end of the head.
std::string pageHead(std::string_view title)
{
    std::string head = "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    head += title;
    head += "</title>\n<link rel=\"stylesheet\" href=\"css/styles.css\">\n</head>\n";
    return head;
}

std::string page(std::string_view title, std::string_view body)
{
    std::string text = pageHead(title);
    text += "<body>\n";
    text += body;
    text += "</body>\n</html>\n";
    return text;
}

// Replaces every "{name}" of `pattern` with `name`.
std::string withName(std::string_view pattern, std::string_view name)
{
    constexpr std::string_view marker = "{name}";
    std::string text;
    std::size_t from = 0;
    for (auto at = pattern.find(marker); at != std::string_view::npos; at = pattern.find(marker, from)) {
        text += pattern.substr(from, at - from);
        text += name;
        from = at + marker.size();
    }
    text += pattern.substr(from);
    return text;
}

std::vector<TemplateFile> blank(std::string_view name)
{
    return {
        { "index.html", page(name, withName("<main>\n<h1>{name}</h1>\n<p>Edit this file to start building.</p>\n</main>\n"
                                            "<script src=\"js/app.js\"></script>\n",
                                   name)) },
        { "css/styles.css", R"(:root { color-scheme: light dark; }
body {
  font-family: -apple-system, BlinkMacSystemFont, system-ui, sans-serif;
  max-width: 720px;
  margin: 4rem auto;
  padding: 0 1rem;
  line-height: 1.6;
}
)" },
        { "js/app.js", "// app entry\n" },
    };
}

std::vector<TemplateFile> landing(std::string_view name)
{
    return {
        { "index.html", page(name, withName(R"(<header class="hero">
<h1>{name}</h1>
<p class="tagline">A short pitch sentence about what this is.</p>
<a class="cta" href="#">Get started</a>
</header>
<section class="features">
<article>
<h2>Fast</h2>
<p>Loads in a blink and stays out of the way.</p>
</article>
<article>
<h2>Simple</h2>
<p>One clear idea, explained in plain words.</p>
</article>
<article>
<h2>Yours</h2>
<p>Your content, your look, your rules.</p>
</article>
</section>
)",
                                   name)) },
        { "css/styles.css", R"(:root { color-scheme: light dark; }
*, *::before, *::after { box-sizing: border-box; }
body {
  margin: 0;
  font-family: -apple-system, BlinkMacSystemFont, system-ui, sans-serif;
  line-height: 1.6;
}
.hero {
  text-align: center;
  padding: 6rem 1.5rem;
  background: linear-gradient(135deg, #1e1b4b, #4338ca);
  color: white;
}
.hero h1 { font-size: 3rem; margin: 0 0 1rem; }
.tagline { font-size: 1.25rem; opacity: .85; margin: 0 0 2rem; }
.cta {
  display: inline-block;
  padding: .8rem 1.8rem;
  border-radius: 999px;
  background: white;
  color: #1e1b4b;
  font-weight: 600;
  text-decoration: none;
}
.features {
  display: grid;
  grid-template-columns: repeat(auto-fit, minmax(220px, 1fr));
  gap: 1.5rem;
  max-width: 1024px;
  margin: 4rem auto;
  padding: 0 1.5rem;
}
.features article {
  padding: 1.5rem;
  border: 1px solid rgba(127, 127, 127, .2);
  border-radius: 12px;
}
.features h2 { margin-top: 0; }
)" },
    };
}

std::vector<TemplateFile> portfolio(std::string_view name)
{
    return {
        { "index.html", page(name, withName(R"(<nav>
<a href="#work">Work</a>
<a href="#about">About</a>
<a href="#contact">Contact</a>
</nav>
<header>
<h1>{name}</h1>
<p>Designer · Developer · Maker</p>
</header>
<section id="work">
<h2>Selected work</h2>
<div class="grid">
<figure>
<div class="placeholder"></div>
<figcaption>Project one</figcaption>
</figure>
<figure>
<div class="placeholder"></div>
<figcaption>Project two</figcaption>
</figure>
<figure>
<div class="placeholder"></div>
<figcaption>Project three</figcaption>
</figure>
</div>
</section>
<section id="about">
<h2>About</h2>
<p>A few sentences about who you are, what you make and what you care about.</p>
</section>
<section id="contact">
<h2>Contact</h2>
<p><a href="mailto:hello@example.com">hello@example.com</a></p>
</section>
)",
                                   name)) },
        { "css/styles.css", R"(:root { color-scheme: light dark; }
body {
  margin: 0;
  font-family: -apple-system, BlinkMacSystemFont, system-ui, sans-serif;
  line-height: 1.6;
}
nav {
  display: flex;
  gap: 1.5rem;
  padding: 1rem 1.5rem;
  border-bottom: 1px solid rgba(127, 127, 127, .2);
}
nav a { color: inherit; text-decoration: none; }
header { text-align: center; padding: 4rem 1.5rem 2rem; }
header h1 { font-size: 3rem; margin: 0; }
section { max-width: 1024px; margin: 0 auto; padding: 2rem 1.5rem; }
.grid {
  display: grid;
  grid-template-columns: repeat(auto-fit, minmax(220px, 1fr));
  gap: 1.5rem;
}
figure { margin: 0; }
.placeholder {
  aspect-ratio: 4 / 3;
  background: linear-gradient(135deg, #888, #444);
  border-radius: 12px;
}
figcaption { font-size: .875rem; opacity: .7; margin-top: .5rem; }
)" },
    };
}

std::vector<TemplateFile> article(std::string_view name)
{
    return {
        { "index.html", page(name, withName(R"(<article>
<header class="masthead">
<p class="kicker">Essay</p>
<h1>{name}</h1>
<p class="byline">By Author Name · <time datetime="2026-04-25">April 25, 2026</time></p>
</header>
<p class="lede">An opening paragraph that tells the reader what this piece is about and why it matters.</p>
<p>The body of the essay starts here. Write in short paragraphs, one idea each.</p>
<p>Carry the argument forward with examples, and let each paragraph lead into the next.</p>
<h2>A section heading</h2>
<p>Break a longer piece into parts so the reader can find their place again.</p>
<blockquote>A line worth quoting, set apart from the text around it.</blockquote>
<p>A closing paragraph that brings the threads together.</p>
<footer class="endnotes">
<p>Tags: writing, ideas</p>
<p>Write to the author: <a href="mailto:author@example.com">author@example.com</a></p>
</footer>
</article>
)",
                                   name)) },
        { "css/styles.css", R"(:root {
  color-scheme: light dark;
  --ink: #111;
  --ink-soft: #555;
  --bg: #fafaf7;
  --rule: #e6e1d8;
}
@media (prefers-color-scheme: dark) {
  :root {
    --ink: #f3efe6;
    --ink-soft: #9a9587;
    --bg: #16140f;
    --rule: #2a261d;
  }
}
body {
  margin: 0;
  background: var(--bg);
  color: var(--ink);
  font-family: "Iowan Old Style", Georgia, serif;
  line-height: 1.7;
}
article { max-width: 640px; margin: 0 auto; padding: 4rem 1.25rem; }
.kicker, .byline, h2, .endnotes { font-family: -apple-system, system-ui, sans-serif; }
.kicker {
  font-size: .75rem;
  text-transform: uppercase;
  letter-spacing: .12em;
  color: var(--ink-soft);
  margin: 0;
}
h1 { font-size: 2.5rem; line-height: 1.2; margin: .5rem 0; }
.byline { color: var(--ink-soft); font-size: .9rem; }
.lede { font-size: 1.25rem; }
blockquote {
  margin: 2rem 0;
  padding-left: 1.25rem;
  border-left: 3px solid var(--ink);
  font-style: italic;
  color: var(--ink-soft);
}
.endnotes { border-top: 1px solid var(--rule); margin-top: 3rem; font-size: .875rem; color: var(--ink-soft); }
.endnotes a { color: inherit; }
)" },
    };
}

std::vector<TemplateFile> product(std::string_view name)
{
    return {
        { "index.html", page(name, withName(R"(<main>
<section class="hero">
<div class="art"><div class="art-fill"></div></div>
<div class="copy">
<p class="eyebrow">New · Limited run</p>
<h1>{name}</h1>
<p class="sub">One sentence that says what it is and who it is for.</p>
<p class="price">$129</p>
<button class="cta">Add to cart</button>
<ul class="specs">
<li>Made from durable materials</li>
<li>Ships in two to three days</li>
<li>Two-year warranty</li>
</ul>
</div>
</section>
<section class="detail">
<h2>What it is</h2>
<p>Describe the product, what it does and the problem it solves.</p>
<h2>How it's made</h2>
<p>Tell the story of the materials, the process and the people behind it.</p>
</section>
</main>
)",
                                   name)) },
        { "css/styles.css", R"(:root {
  color-scheme: light dark;
  --ink: #111;
  --paper: #fffdf8;
  --accent: #d04a1c;
  --soft: #88827a;
  --rule: #ece7df;
}
@media (prefers-color-scheme: dark) {
  :root {
    --ink: #f3efe6;
    --paper: #14120e;
    --accent: #ff8a5b;
    --soft: #898378;
    --rule: #2a261d;
  }
}
body {
  margin: 0;
  background: var(--paper);
  color: var(--ink);
  font-family: -apple-system, BlinkMacSystemFont, system-ui, sans-serif;
  line-height: 1.6;
}
.hero {
  display: grid;
  grid-template-columns: 1fr 1fr;
  gap: 3rem;
  max-width: 1100px;
  margin: 0 auto;
  padding: 4rem 1.5rem;
  align-items: center;
}
@media (max-width: 720px) {
  .hero { grid-template-columns: 1fr; }
}
.art {
  aspect-ratio: 1;
  border-radius: 16px;
  background: linear-gradient(135deg, #f0e4cf, #c8a26c);
  position: relative;
}
.art-fill {
  position: absolute;
  inset: 18%;
  border-radius: 12px;
  background: linear-gradient(160deg, #2b2620, #0e0c09);
  box-shadow: 0 30px 60px rgba(0, 0, 0, .35);
}
.eyebrow { font-size: .75rem; text-transform: uppercase; letter-spacing: .12em; color: var(--accent); margin: 0; }
h1 { font-size: 2.75rem; margin: .5rem 0; }
.sub { color: var(--soft); }
.price { font-size: 1.5rem; font-weight: 600; }
.cta {
  border: 0;
  border-radius: 999px;
  padding: .8rem 1.8rem;
  background: var(--ink);
  color: var(--paper);
  font: inherit;
  font-weight: 600;
  cursor: pointer;
}
.cta:hover { background: var(--accent); }
.specs { list-style: none; padding: 0; margin: 2rem 0 0; }
.specs li { padding: .6rem 0; border-top: 1px solid var(--rule); }
.detail { max-width: 720px; margin: 0 auto; padding: 2rem 1.5rem 4rem; }
)" },
    };
}

std::vector<TemplateFile> links(std::string_view name)
{
    return {
        { "index.html", page(name, withName(R"(<main class="card">
<div class="avatar"></div>
<h1>{name}</h1>
<p class="bio">A line about you and what you are up to.</p>
<nav class="links">
<a class="link" href="#"><span>Latest project</span><span class="arrow">↗</span></a>
<a class="link" href="#"><span>Newsletter</span><span class="arrow">↗</span></a>
<a class="link" href="#"><span>Instagram</span><span class="arrow">↗</span></a>
<a class="link" href="#"><span>X / Twitter</span><span class="arrow">↗</span></a>
<a class="link" href="mailto:hello@example.com"><span>Email me</span><span class="arrow">↗</span></a>
</nav>
<footer class="foot">© {name}</footer>
</main>
)",
                                   name)) },
        { "css/styles.css", R"(:root {
  color-scheme: dark;
  --bg: #07070b;
  --panel: #15151c;
  --ink: #f1f0eb;
  --soft: #8a8a96;
  --accent: #b9a3ff;
  --line: #232330;
}
body {
  margin: 0;
  min-height: 100vh;
  display: flex;
  flex-direction: column;
  align-items: center;
  background: radial-gradient(circle at top, #1a1a25, var(--bg) 60%);
  color: var(--ink);
  font-family: -apple-system, BlinkMacSystemFont, system-ui, sans-serif;
}
.card { width: 100%; max-width: 460px; padding: 4rem 1.25rem; text-align: center; }
.avatar {
  width: 96px;
  height: 96px;
  margin: 0 auto 1rem;
  border-radius: 50%;
  background: conic-gradient(#ff6ec7, #b9a3ff, #5be5ff, #ff6ec7);
  box-shadow: 0 0 40px rgba(185, 163, 255, .45);
}
.bio { color: var(--soft); }
.links { display: flex; flex-direction: column; gap: .75rem; margin: 2rem 0; }
.link {
  display: flex;
  justify-content: space-between;
  padding: 1rem 1.25rem;
  border: 1px solid var(--line);
  border-radius: 14px;
  background: var(--panel);
  color: inherit;
  text-decoration: none;
  transition: transform .15s, border-color .15s;
}
.link:hover { transform: translateY(-1px); border-color: var(--accent); }
.arrow { color: var(--soft); }
.foot { color: var(--soft); font-size: .8rem; }
)" },
    };
}

std::vector<TemplateFile> darkPortfolio(std::string_view name)
{
    return {
        { "index.html", page(name, withName(R"(<header class="top">
<a class="mark" href="#">{name}</a>
<nav>
<a href="#work">Work</a>
<a href="#process">Process</a>
<a href="#contact">Contact</a>
</nav>
</header>
<section class="intro">
<p class="eyebrow">Independent studio · Available Q3</p>
<h1>Design that feels <em>inevitable</em>.</h1>
<p class="lede">A small studio for identities, products and the websites that carry them.</p>
</section>
<section id="work" class="work">
<h2>Selected work</h2>
<div class="grid">
<figure><div class="plate" style="--c1:#222;--c2:#3a3a3a"></div><figcaption><strong>Northwind</strong> <span>Identity · 2025</span></figcaption></figure>
<figure><div class="plate" style="--c1:#5b1f1f;--c2:#8a3030"></div><figcaption><strong>Ember</strong> <span>Product · 2025</span></figcaption></figure>
<figure><div class="plate" style="--c1:#1f3a5b;--c2:#2c557e"></div><figcaption><strong>Tidewater</strong> <span>Website · 2024</span></figcaption></figure>
<figure><div class="plate" style="--c1:#3d2a5b;--c2:#5d4282"></div><figcaption><strong>Violet Hour</strong> <span>Campaign · 2024</span></figcaption></figure>
</div>
</section>
<section id="process" class="process">
<h2>How I work</h2>
<div class="steps">
<div class="step"><span class="num">01</span><h3>Listen</h3><p>Understand the people, the goal and the constraints.</p></div>
<div class="step"><span class="num">02</span><h3>Sketch</h3><p>Explore many directions quickly, then choose one.</p></div>
<div class="step"><span class="num">03</span><h3>Ship</h3><p>Refine the details and put it in the world.</p></div>
</div>
</section>
<section id="contact" class="contact">
<h2>Say hello</h2>
<p><a href="mailto:studio@example.com">studio@example.com</a></p>
</section>
<footer class="foot">© {name} · Built with Web Designer</footer>
)",
                                   name)) },
        { "css/styles.css", R"(:root {
  color-scheme: dark;
  --bg: #0a0a0d;
  --ink: #f3f1ea;
  --soft: #8b8b95;
  --accent: #d8ff5a;
  --line: #1d1d24;
}
body {
  margin: 0;
  background: var(--bg);
  color: var(--ink);
  font-family: -apple-system, BlinkMacSystemFont, system-ui, sans-serif;
  line-height: 1.6;
}
a { color: inherit; }
.top {
  position: sticky;
  top: 0;
  display: flex;
  justify-content: space-between;
  align-items: center;
  padding: 1rem 1.5rem;
  background: rgba(10, 10, 13, .75);
  backdrop-filter: blur(8px);
  border-bottom: 1px solid var(--line);
}
.mark { font-weight: 700; text-decoration: none; }
.top nav { display: flex; gap: 1.5rem; }
.top nav a { text-decoration: none; color: var(--soft); }
section { max-width: 1100px; margin: 0 auto; padding: 4rem 1.5rem; }
.eyebrow { color: var(--soft); font-size: .85rem; }
h1 { font-size: clamp(2rem, 5vw, 3.5rem); line-height: 1.1; max-width: 14ch; margin: .5rem 0 1rem; }
h1 em { font-style: italic; color: var(--accent); }
.lede { color: var(--soft); max-width: 48ch; }
h2 { font-size: .8rem; text-transform: uppercase; letter-spacing: .16em; color: var(--soft); }
.grid { display: grid; grid-template-columns: repeat(auto-fit, minmax(260px, 1fr)); gap: 1.5rem; }
figure { margin: 0; }
.plate { aspect-ratio: 4 / 3; border-radius: 10px; background: linear-gradient(140deg, var(--c1), var(--c2)); }
figcaption { display: flex; justify-content: space-between; margin-top: .6rem; font-size: .9rem; }
figcaption span { color: var(--soft); }
.steps { display: grid; grid-template-columns: repeat(auto-fit, minmax(220px, 1fr)); gap: 1.5rem; }
.num { color: var(--accent); font-weight: 700; }
.step h3 { margin: .25rem 0; }
.step p { color: var(--soft); margin: 0; }
.foot { text-align: center; color: var(--soft); font-size: .8rem; padding: 2rem; border-top: 1px solid var(--line); }
)" },
    };
}

constexpr std::string_view kShowroomStyle = R"(:root {
  --bg: #0a0a0a;
  --fg: #f4f4f4;
  --muted: #9aa0a6;
  --border: rgba(255, 255, 255, .12);
  --card: rgba(255, 255, 255, .05);
  --accent: #6ea8ff;
}
* { box-sizing: border-box; }
html, body { height: 100%; margin: 0; }
body {
  display: flex;
  flex-direction: column;
  background: var(--bg);
  color: var(--fg);
  font-family: -apple-system, BlinkMacSystemFont, system-ui, sans-serif;
}
header { padding: 1rem 1.5rem .75rem; }
header h1 { margin: 0; font-size: 1.4rem; }
.subtitle { margin: .25rem 0 0; color: var(--muted); font-size: .9rem; }
.stage {
  position: relative;
  flex: 1;
  min-height: 0;
  background: #000;
  border-top: 1px solid var(--border);
  border-bottom: 1px solid var(--border);
}
.stage iframe { position: absolute; inset: 0; width: 100%; height: 100%; border: 0; }
.toolbar { position: absolute; top: 12px; right: 12px; display: flex; gap: 8px; z-index: 2; }
.toolbar button {
  padding: 6px 12px;
  border: 1px solid var(--border);
  border-radius: 999px;
  background: rgba(20, 20, 20, .7);
  color: var(--fg);
  font: inherit;
  font-size: .8rem;
  cursor: pointer;
}
.toolbar button[aria-pressed="true"] { background: var(--accent); color: #000; }
.empty { position: absolute; inset: 0; display: flex; align-items: center; justify-content: center; color: var(--muted); }
.nowplaying { position: absolute; left: 12px; bottom: 12px; display: flex; gap: 8px; font-size: .85rem; z-index: 2; }
.nowplaying .b { color: var(--muted); }
.strip { display: flex; gap: 10px; overflow-x: auto; padding: 12px 1.5rem; }
.empty-strip { color: var(--muted); font-size: .85rem; padding: 1rem 0; }
.thumb {
  flex: 0 0 132px;
  width: 132px;
  padding: 0;
  border: 1px solid var(--border);
  border-radius: 10px;
  background: var(--card);
  color: var(--fg);
  text-align: left;
  cursor: pointer;
  transition: transform .15s;
}
.thumb:hover { transform: translateY(-2px); }
.thumb[aria-pressed="true"] { outline: 2px solid var(--accent); }
.thumb img { display: block; width: 100%; aspect-ratio: 1; object-fit: cover; border-radius: 10px 10px 0 0; }
.thumb .name, .thumb .badge { display: block; padding: 0 8px; overflow: hidden; white-space: nowrap; text-overflow: ellipsis; }
.thumb .name { padding-top: 6px; font-size: .8rem; }
.thumb .badge { padding-bottom: 6px; color: var(--muted); font-size: .7rem; }
)";

constexpr std::string_view kShowroomScript = R"js((function () {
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
)js";

std::vector<TemplateFile> showroom3D(std::string_view rawName)
{
    const std::string name = text::escapedHTML(rawName);
    std::string index = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    index += name;
    index += "</title>\n<style>\n";
    index += kShowroomStyle;
    index += "</style>\n</head>\n<body>\n";
    index += withName(R"(<header>
<h1>{name}</h1>
<p class="subtitle">3D Showroom · click a model below to load it.</p>
</header>
<div class="stage" id="stage">
<div class="toolbar">
<button id="btn-reset" title="Reset view">⟲ Reset</button>
<button id="btn-orbit" title="Toggle auto-orbit" aria-pressed="false">↻ Orbit</button>
</div>
<iframe id="viewer" allow="autoplay; fullscreen" style="display:none"></iframe>
<div class="empty" id="empty-stage">Pick a model below.</div>
<div class="nowplaying"><span id="np-title" class="t"></span><span id="np-badge" class="b"></span></div>
</div>
<div class="strip" id="strip">
<div class="empty-strip" id="empty-strip">No models yet. Ask the assistant to run the web_gallery_create tool with the layout "showroom" to fill this strip.</div>
</div>
<script>
)",
        name);
    index += kShowroomScript;
    index += "</script>\n</body>\n</html>\n";
    std::string readme = std::string("# ") + std::string(rawName) + R"( — 3D Showroom

The index page is a data-driven shell: at run time it reads `assets/gallery/cards.json` to fill the thumbnail strip and loads the active model into the iframe.

- The toolbar has Reset and Orbit; dragging inside the model orbits it.
- To populate it, make 3D traces or sculptures in the Kiv apps (they land in the recent creations automatically), then call the `web_gallery_create` tool with this project's id, layout `showroom` and `set_as_index` true (or pass `creation_ids` to choose and order the items).
- Running the tool again with `set_as_index` false (its default) leaves this shell untouched and only refreshes the cards file and the per-creation viewers.
)";
    return { { "index.html", std::move(index) }, { "assets/gallery/cards.json", "[]\n" }, { "README.md", std::move(readme) } };
}

struct MultipagePage {
    std::string_view file;
    std::string_view slug;
    std::string_view title;
    std::string_view heading; // empty: the project name
    std::string_view body;
};

constexpr std::string_view kHomeBody = R"(    <p class="lede">A short introduction to who you are and what this site is for.</p>
    <section class="highlights">
      <article>
        <h2>Recent</h2>
        <p>The latest things you have made.</p>
        <a class="more" href="work.html">See the work</a>
      </article>
      <article>
        <h2>About</h2>
        <p>The story behind the work.</p>
        <a class="more" href="about.html">Read more</a>
      </article>
      <article>
        <h2>Contact</h2>
        <p>Ways to get in touch.</p>
        <a class="more" href="contact.html">Say hello</a>
      </article>
    </section>
)";

constexpr std::string_view kAboutBody = R"(    <p class="lede">Who you are, in a sentence or two.</p>
    <section class="prose">
      <p>Start with where you come from and what got you started.</p>
      <p>Describe what you do now and the people you do it for.</p>
      <p>Close with what you are looking for next.</p>
    </section>
)";

constexpr std::string_view kWorkBody = R"(    <p class="lede">A selection of projects. The assistant's web_gallery_create tool can fill this page from your Creations gallery.</p>
    <section class="work-grid">
      <article class="work-item">
        <div class="thumb"></div>
        <h3>Project One</h3>
        <p>A sentence about this project.</p>
      </article>
      <article class="work-item">
        <div class="thumb"></div>
        <h3>Project Two</h3>
        <p>A sentence about this project.</p>
      </article>
      <article class="work-item">
        <div class="thumb"></div>
        <h3>Project Three</h3>
        <p>A sentence about this project.</p>
      </article>
    </section>
)";

constexpr std::string_view kContactBody = R"(    <p class="lede">The best ways to reach me.</p>
    <ul class="contact-list">
      <li><span class="label">Email</span><a href="mailto:hello@example.com">hello@example.com</a></li>
      <li><span class="label">Studio</span><span>Somewhere, Earth</span></li>
      <li><span class="label">Press</span><a href="mailto:press@example.com">press@example.com</a></li>
    </ul>
)";

std::string multipageDocument(const MultipagePage& layout, std::string_view name)
{
    const bool home = layout.slug == "index";
    const std::string_view homeLink = home ? "./" : "index.html";
    std::string title = std::string(layout.title) + " — " + std::string(name);
    std::string text = pageHead(title);
    text += "<body data-page=\"" + std::string(layout.slug) + "\">\n";
    text += "  <header class=\"site\">\n";
    text += "    <a class=\"brand\" href=\"" + std::string(homeLink) + "\">" + std::string(name) + "</a>\n";
    text += "    <nav class=\"primary\">\n";
    text += "      <a href=\"" + std::string(homeLink) + "\" data-slug=\"index\">Home</a>\n";
    text += "      <a href=\"about.html\" data-slug=\"about\">About</a>\n";
    text += "      <a href=\"work.html\" data-slug=\"work\">Work</a>\n";
    text += "      <a href=\"contact.html\" data-slug=\"contact\">Contact</a>\n";
    text += "    </nav>\n  </header>\n";
    text += "  <main class=\"page\">\n";
    text += "    <h1>" + std::string(layout.heading.empty() ? name : layout.heading) + "</h1>\n";
    text += layout.body;
    text += "  </main>\n";
    text += "  <footer class=\"site\">\n    <span>© " + std::string(name) + "</span>\n  </footer>\n";
    text += "  <script src=\"js/nav.js\"></script>\n</body>\n</html>\n";
    return text;
}

std::vector<TemplateFile> multipage(std::string_view name)
{
    const std::array<MultipagePage, 4> pages { {
        { "index.html", "index", "Home", "", kHomeBody },
        { "about.html", "about", "About", "About", kAboutBody },
        { "work.html", "work", "Work", "Work", kWorkBody },
        { "contact.html", "contact", "Contact", "Contact", kContactBody },
    } };
    std::vector<TemplateFile> files;
    for (const auto& layout : pages)
        files.emplace_back(std::string(layout.file), multipageDocument(layout, name));
    files.emplace_back("css/styles.css", R"(:root {
  color-scheme: light dark;
  --ink: #111;
  --muted: #6b6b75;
  --paper: #fafafa;
  --line: rgba(0, 0, 0, .1);
  --accent: #2a4cff;
}
@media (prefers-color-scheme: dark) {
  :root {
    --ink: #f4f4f6;
    --muted: #a4a4b1;
    --paper: #0f0f12;
    --line: rgba(255, 255, 255, .08);
    --accent: #8aa1ff;
  }
}
* { box-sizing: border-box; }
body {
  margin: 0;
  background: var(--paper);
  color: var(--ink);
  font-family: -apple-system, BlinkMacSystemFont, "Helvetica Neue", system-ui, sans-serif;
  line-height: 1.55;
}
a { color: inherit; }
a:hover { color: var(--accent); }
header.site {
  position: sticky;
  top: 0;
  display: flex;
  justify-content: space-between;
  align-items: center;
  padding: 1rem 1.5rem;
  background: var(--paper);
  border-bottom: 1px solid var(--line);
}
.brand { font-weight: 700; text-decoration: none; }
nav.primary { display: flex; gap: 1.25rem; }
nav.primary a { color: var(--muted); text-decoration: none; border-bottom: 2px solid transparent; padding-bottom: 2px; }
nav.primary a.is-active { color: var(--ink); border-bottom-color: var(--accent); }
main.page { max-width: 760px; margin: 0 auto; padding: 3rem 1.5rem; }
main.page h1 { font-size: clamp(2rem, 4vw, 3rem); line-height: 1.15; margin: 0 0 1rem; }
.lede { color: var(--muted); max-width: 56ch; font-size: 1.15rem; }
.highlights { display: grid; grid-template-columns: repeat(auto-fit, minmax(200px, 1fr)); gap: 1.5rem; margin-top: 2rem; }
.more { font-weight: 600; }
.work-grid { display: grid; grid-template-columns: repeat(auto-fit, minmax(240px, 1fr)); gap: 1.5rem; margin-top: 2rem; }
.thumb {
  aspect-ratio: 4 / 3;
  border-radius: 10px;
  background: linear-gradient(135deg, color-mix(in srgb, var(--ink) 12%, transparent), color-mix(in srgb, var(--accent) 35%, transparent));
}
.contact-list { list-style: none; padding: 0; margin: 2rem 0 0; }
.contact-list li { display: flex; gap: 1rem; padding: .75rem 0; border-top: 1px solid var(--line); }
.contact-list .label { width: 6rem; flex: none; font-size: .75rem; text-transform: uppercase; letter-spacing: .1em; color: var(--muted); padding-top: .2rem; }
footer.site { text-align: center; color: var(--muted); padding: 2rem; border-top: 1px solid var(--line); font-size: .85rem; }
)");
    files.emplace_back("js/nav.js", R"(/*
 * Marks the current page in the primary navigation: every link of
 * nav.primary whose data-slug equals the body's data-page gets the class
 * "is-active". No router, nothing else.
 */
(function () {
  var slug = document.body.getAttribute('data-page');
  if (!slug)
    return;
  var links = document.querySelectorAll('nav.primary a');
  for (var i = 0; i < links.length; i++)
    if (links[i].getAttribute('data-slug') === slug)
      links[i].classList.add('is-active');
})();
)");
    return files;
}

} // namespace

std::string_view builtinTemplateID(WebProjectTemplate kind)
{
    return kTemplateIDs[static_cast<std::size_t>(kind)];
}

WebProjectTemplate builtinTemplate(std::string_view templateID)
{
    for (std::size_t index = 0; index < kTemplateIDs.size(); ++index)
        if (kTemplateIDs[index] == templateID)
            return kAllTemplates[index];
    return WebProjectTemplate::blank;
}

std::vector<TemplateFile> templateFiles(WebProjectTemplate kind, std::string_view rawName)
{
    const std::string name = text::escapedHTML(rawName);
    switch (kind) {
    case WebProjectTemplate::blank:
        return blank(name);
    case WebProjectTemplate::landingPage:
        return landing(name);
    case WebProjectTemplate::portfolio:
        return portfolio(name);
    case WebProjectTemplate::article:
        return article(name);
    case WebProjectTemplate::product:
        return product(name);
    case WebProjectTemplate::links:
        return links(name);
    case WebProjectTemplate::darkPortfolio:
        return darkPortfolio(name);
    case WebProjectTemplate::showroom3d:
        return showroom3D(rawName);
    case WebProjectTemplate::multipage:
        return multipage(name);
    }
    return blank(name);
}

} // namespace kiv::webdesigner
