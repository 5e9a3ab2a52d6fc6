#pragma once

#include "KivArt/ArtRenderPort.h"

#include <string>
#include <string_view>

namespace kiv::art {

// The wrapper pages the web-view renderers load, each the renderer's fixed
// text around the caller's code, which goes in unchanged: the page is where
// that code runs, confined by the view, not text shown to anyone.

// Stretches the markup's svg element to the whole view.
std::string svgPage(std::string_view svg, std::string_view backgroundCSSColor);
// Loads "p5.min.js" from beside the page and makes createCanvas() without
// a size fall back to the view's.
std::string p5Page(std::string_view sketch, const P5RenderOptions& options);
// Loads "three.min.js" and "kivArt-sculpt.js", prepares the scene, camera,
// renderer, clock and the render loop; opens the microphone for an analyser
// only with `enableAudioInput`.
std::string threePage(std::string_view scene, const ThreeRenderOptions& options);

// The renderers' error texts.
namespace render_errors {
inline constexpr std::string_view kP5Missing = "P5jsRenderer: bundled p5.min.js not found in KivArt resources";
inline constexpr std::string_view kP5NoCanvas = "P5jsRenderer: sketch loaded but no <canvas> element appeared";
inline constexpr std::string_view kThreeMissing = "ThreeJsRenderer: bundled three.min.js not found in KivArt resources";
inline constexpr std::string_view kThreeNoCanvas = "ThreeJsRenderer: scene loaded but no <canvas> element appeared";

// "<Renderer>: snapshot failed — <message>", "unknown" for an empty message.
std::string snapshotFailed(std::string_view renderer, std::string_view message);
// "P5jsRenderer: sketch did not produce a canvas within 30.0s".
std::string p5Timeout(double seconds);
std::string threeTimeout(double seconds);
// "the sketch did not finish within 30 s": a page that never answered.
std::string didNotFinish(double seconds);
// The shortest text that reads back as `seconds`, whole numbers with ".0".
std::string shortestSeconds(double seconds);
} // namespace render_errors

} // namespace kiv::art
