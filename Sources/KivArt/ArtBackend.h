#pragma once

#include <optional>
#include <string_view>

namespace kiv::art {

// The languages agent art is written in. Only p5.js and SVG render; GLSL and
// Blender code is recognised and named. `automatic` ("auto") asks for
// detection.
enum class ArtBackend { p5js, glsl, blender, svg, automatic };

std::string_view nameOf(ArtBackend backend);
// Exactly one of the five names, letter case included.
std::optional<ArtBackend> backendNamed(std::string_view name);
// The backend the code's shape says, never `automatic`: SVG markup first,
// then Blender, then GLSL, else p5.js.
ArtBackend detectBackend(std::string_view code);

} // namespace kiv::art
