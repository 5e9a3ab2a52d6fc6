/*
 * Assembles the HTML pages in which agent art runs, by joining constant fragments with the colour,
 * size and code between them, and words the renderers' error messages. The SVG page only shows its
 * markup. The p5 page patches createCanvas before the sketch runs, while the three.js page builds
 * a scene, optional audio input and a frame loop before the agent's script. The order of the
 * fragments is therefore the order of execution in the browser.
 */
#include "KivArt/ArtPages.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace kiv::art {

namespace {

// The fragments are passed to fmt as arguments, not as the format string, so their CSS and
// JavaScript braces stay single. Each one ends exactly where the next value is inserted.
constexpr std::string_view kSvgHead = "<!DOCTYPE html>\n"
                                      "<html>\n"
                                      "<head>\n"
                                      "<meta charset=\"utf-8\">\n"
                                      "<style>\n"
                                      "  html, body { margin: 0; padding: 0; background: ";
constexpr std::string_view kSvgBody = "; }\n"
                                      "  svg { display: block; width: 100vw; height: 100vh; }\n"
                                      "</style>\n"
                                      "</head>\n"
                                      "<body>\n";
constexpr std::string_view kSvgTail = "\n</body>\n</html>";

// p5.min.js is named by a relative path, so the page must be loaded where that name resolves. It
// has to come before the patch script, which changes p5's prototype.
constexpr std::string_view kP5Head = "<!DOCTYPE html>\n"
                                     "<html>\n"
                                     "<head>\n"
                                     "<meta charset=\"utf-8\">\n"
                                     "<script src=\"p5.min.js\"></script>\n"
                                     "<style>\n"
                                     "  html, body { margin: 0; padding: 0; overflow: hidden; background: ";
constexpr std::string_view kP5Body = "; }\n"
                                     "  canvas { display: block; }\n"
                                     "</style>\n"
                                     "</head>\n"
                                     "<body>\n"
                                     "<script>\n"
                                     "// If the sketch calls createCanvas() with no args, fall back\n"
                                     "// to the requested viewport. We patch p5's prototype before\n"
                                     "// the sketch runs so it picks up the override automatically.\n"
                                     "window.__kivArtTargetWidth  = ";
constexpr std::string_view kP5Height = ";\nwindow.__kivArtTargetHeight = ";
// Only a call with neither width nor height gets the target size: with a target of 800 by 600,
// createCanvas() makes an 800 by 600 canvas, while createCanvas(400, 400) passes through
// unchanged. The renderer argument is handed on in both cases. If p5 did not load, the typeof test
// skips the patch instead of throwing. The script element closes here and a new one opens for the
// sketch, so a syntax error in the sketch cannot stop the patch from running.
constexpr std::string_view kP5Patch = ";\n"
                                      "(function () {\n"
                                      "  const wrap = function (orig) {\n"
                                      "    return function (w, h, renderer) {\n"
                                      "      if (w === undefined && h === undefined) {\n"
                                      "        return orig.call(this, window.__kivArtTargetWidth, window.__kivArtTargetHeight, renderer);\n"
                                      "      }\n"
                                      "      return orig.call(this, w, h, renderer);\n"
                                      "    };\n"
                                      "  };\n"
                                      "  if (typeof p5 !== 'undefined' && p5.prototype && p5.prototype.createCanvas) {\n"
                                      "    p5.prototype.createCanvas = wrap(p5.prototype.createCanvas);\n"
                                      "  }\n"
                                      "})();\n"
                                      "</script>\n"
                                      "<script>\n";
// Closes the script element that the p5 patch or the three.js loop opened for the agent's code, so
// both page kinds share it.
constexpr std::string_view kScriptTail = "\n</script>\n</body>\n</html>";

constexpr std::string_view kThreeHead = "<!DOCTYPE html>\n"
                                        "<html>\n"
                                        "<head>\n"
                                        "<meta charset=\"utf-8\">\n"
                                        "<script src=\"three.min.js\"></script>\n"
                                        "<script src=\"kivArt-sculpt.js\"></script>\n"
                                        "<style>\n"
                                        "  html, body { margin: 0; padding: 0; overflow: hidden; background: ";
// The comment inside the page is the contract with agent scenes, so the globals created below must
// keep these names. `window.kivArt || {}` keeps an object that an earlier script has already set
// up.
constexpr std::string_view kThreeBody = "; }\n"
                                        "  canvas { display: block; }\n"
                                        "</style>\n"
                                        "</head>\n"
                                        "<body>\n"
                                        "<script>\n"
                                        "// ── kivArt scene contract ─────────────────────────────────\n"
                                        "// The wrapper exposes the following globals to agent scenes:\n"
                                        "//   • THREE                      — the Three.js r128 namespace\n"
                                        "//   • scene                      — pre-built THREE.Scene\n"
                                        "//   • camera                     — PerspectiveCamera at z=5\n"
                                        "//   • renderer                   — WebGLRenderer attached to <body>\n"
                                        "//   • clock                      — THREE.Clock for animations\n"
                                        "//   • kivArt.onFrame(fn)         — register a per-frame callback\n"
                                        "//   • kivArt.analyser            — Web Audio AnalyserNode (or null)\n"
                                        "//   • kivArt.audioLevels()       — { bass, mid, treble, overall }\n"
                                        "//   • kivArt.width / .height     — current viewport size\n"
                                        "//\n"
                                        "// The scene only needs to: build geometry, push to `scene`,\n"
                                        "// and (optionally) register a per-frame callback that mutates\n"
                                        "// those meshes. The wrapper drives the render loop.\n"
                                        "window.kivArt = window.kivArt || {};\n"
                                        "kivArt.width  = ";
constexpr std::string_view kThreeHeight = ";\nkivArt.height = ";
// The top-level constants are visible to the later scene script because both are classic scripts;
// a scene that declares its own `const scene` fails to parse and does not run. audioLevels
// averages byte values over three bands and scales them to 0 to 1. With 128 bins, bass covers bins
// 0 to 9, mid 10 to 39 and treble 40 to 127. `overall` is the mean of the three bands, not of the
// bins, so narrow bass weighs as much as wide treble. The data array is made once and reused on
// later calls.
constexpr std::string_view kThreeSetup
    = ";\n"
      "\n"
      "const scene    = new THREE.Scene();\n"
      "const camera   = new THREE.PerspectiveCamera(45, kivArt.width / kivArt.height, 0.1, 1000);\n"
      "camera.position.z = 5;\n"
      "const renderer = new THREE.WebGLRenderer({ antialias: true, alpha: true });\n"
      "renderer.setPixelRatio(window.devicePixelRatio || 1);\n"
      "renderer.setSize(kivArt.width, kivArt.height);\n"
      "document.body.appendChild(renderer.domElement);\n"
      "const clock = new THREE.Clock();\n"
      "\n"
      "kivArt._frameCbs = [];\n"
      "kivArt.onFrame = function (fn) { if (typeof fn === 'function') kivArt._frameCbs.push(fn); };\n"
      "\n"
      "kivArt.audioLevels = function () {\n"
      "  if (!kivArt.analyser) return { bass: 0, mid: 0, treble: 0, overall: 0 };\n"
      "  const bins = kivArt.analyser.frequencyBinCount;\n"
      "  const data = kivArt._audioData || (kivArt._audioData = new Uint8Array(bins));\n"
      "  kivArt.analyser.getByteFrequencyData(data);\n"
      "  const slice = (lo, hi) => {\n"
      "    const a = Math.floor(bins * lo), b = Math.floor(bins * hi);\n"
      "    let sum = 0;\n"
      "    for (let i = a; i < b; i++) sum += data[i];\n"
      "    return (sum / Math.max(1, b - a)) / 255;\n"
      "  };\n"
      "  const bass    = slice(0.00, 0.08);\n"
      "  const mid     = slice(0.08, 0.32);\n"
      "  const treble  = slice(0.32, 1.00);\n"
      "  const overall = (bass + mid + treble) / 3;\n"
      "  return { bass: bass, mid: mid, treble: treble, overall: overall };\n"
      "};\n"
      "\n";
// With a null analyser, audioLevels returns zeros, so a scene can call it without knowing whether
// audio was enabled.
constexpr std::string_view kThreeAudioStub = "window.kivArt.analyser = null; window.kivArt.audio = { ready: false };";
// Runs asynchronously: the page does not wait for microphone permission, and audioLevels returns
// zeros until the analyser is set. A refusal or missing support ends in the catch, which records
// the error and leaves the scene running silently. An fftSize of 256 gives 128 frequency bins.
constexpr std::string_view kThreeAudio
    = "kivArt.audio = { ready: false, error: null };\n"
      "(async function () {\n"
      "  try {\n"
      "    const ctx = new (window.AudioContext || window.webkitAudioContext)();\n"
      "    const stream = await navigator.mediaDevices.getUserMedia({ audio: true, video: false });\n"
      "    const source = ctx.createMediaStreamSource(stream);\n"
      "    const analyser = ctx.createAnalyser();\n"
      "    analyser.fftSize = 256;\n"
      "    analyser.smoothingTimeConstant = 0.7;\n"
      "    source.connect(analyser);\n"
      "    kivArt.analyser = analyser;\n"
      "    kivArt.audio = { ready: true, context: ctx, error: null };\n"
      "  } catch (err) {\n"
      "    kivArt.analyser = null;\n"
      "    kivArt.audio = { ready: false, error: String(err) };\n"
      "    console.warn('[kivArt] audio init failed:', err);\n"
      "  }\n"
      "})();";
// The next frame is requested before any work, so an exception while rendering does not end the
// loop, and each callback has its own try so one failing does not hold back the others. getDelta
// must come before getElapsedTime, which itself calls getDelta: the other way round, dt would be
// close to zero. The first tick is only requested, and the callback list is read anew each frame,
// so callbacks the scene registers afterwards are picked up.
constexpr std::string_view kThreeLoop = "\n"
                                        "\n"
                                        "function kivArtTick() {\n"
                                        "  requestAnimationFrame(kivArtTick);\n"
                                        "  const dt = clock.getDelta();\n"
                                        "  const t  = clock.getElapsedTime();\n"
                                        "  for (let i = 0; i < kivArt._frameCbs.length; i++) {\n"
                                        "    try { kivArt._frameCbs[i](dt, t); } catch (e) { console.error('[kivArt frame]', e); }\n"
                                        "  }\n"
                                        "  renderer.render(scene, camera);\n"
                                        "}\n"
                                        "requestAnimationFrame(kivArtTick);\n"
                                        "</script>\n"
                                        "<script>\n";

} // namespace

// The markup goes in as it is, since escaping it would show its source as text instead of a
// drawing.
std::string svgPage(std::string_view svg, std::string_view backgroundCSSColor)
{
    return fmt::format("{}{}{}{}{}", kSvgHead, backgroundCSSColor, kSvgBody, svg, kSvgTail);
}

std::string p5Page(std::string_view sketch, const P5RenderOptions& options)
{
    // The number of placeholders must match the number of arguments: fmt reports a missing
    // argument but silently ignores a surplus one, which would cut the end off the page.
    return fmt::format("{}{}{}{}{}{}{}{}{}", kP5Head, options.backgroundCSSColor, kP5Body, options.width, kP5Height, options.height, kP5Patch,
        sketch, kScriptTail);
}

std::string threePage(std::string_view scene, const ThreeRenderOptions& options)
{
    // Setup comes first because it creates the globals, then the audio part that fills in
    // kivArt.analyser, then the loop, whose fragment also opens the script element for the scene.
    return fmt::format("{}{}{}{}{}{}{}{}{}{}{}", kThreeHead, options.backgroundCSSColor, kThreeBody, options.width, kThreeHeight, options.height,
        kThreeSetup, options.enableAudioInput ? kThreeAudio : kThreeAudioStub, kThreeLoop, scene, kScriptTail);
}

namespace render_errors {

std::string snapshotFailed(std::string_view renderer, std::string_view message)
{
    // The explicit string_view gives both branches of the conditional one type. An empty message
    // reads "P5jsRenderer: snapshot failed — unknown" for that renderer.
    return fmt::format("{}: snapshot failed — {}", renderer, message.empty() ? std::string_view("unknown") : message);
}

// Writes the fewest digits that read back as the same double, and keeps a whole number looking
// like a fraction: 20 becomes "20.0", 2.5 stays "2.5".
std::string shortestSeconds(double seconds)
{
    // The shortest form of a double takes at most 24 characters, so the buffer has room to spare.
    char buffer[64];
    auto [end, code] = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    std::string text(buffer, code == std::errc() ? end : buffer);
    // to_chars picks the exponent form when it is shorter, so 100000 gives "1e+05", which must not
    // get a suffix. Infinity and NaN have no fraction to show and are left alone too.
    if (std::isfinite(seconds) && text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

// Unlike the two timeouts below, this uses {:g}, which drops a zero fraction and keeps six
// significant digits: 20.0 prints as "20 s", not "20.0s".
std::string didNotFinish(double seconds) { return fmt::format("the sketch did not finish within {:g} s", seconds); }

std::string p5Timeout(double seconds)
{
    return fmt::format("P5jsRenderer: sketch did not produce a canvas within {}s", shortestSeconds(seconds));
}

std::string threeTimeout(double seconds)
{
    return fmt::format("ThreeJsRenderer: scene did not produce a canvas within {}s", shortestSeconds(seconds));
}

} // namespace render_errors

} // namespace kiv::art
