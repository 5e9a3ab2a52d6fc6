#pragma once

#include "KivArt/ArtBackend.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kiv::art {

// The canvas page of a rendered piece: the picture embedded, the engine and
// the size named under it.
std::string artCanvasPage(std::string_view title, std::string_view png, std::int64_t width, std::int64_t height, ArtBackend backend);
// "p5.js (procedural sketch)", "SVG (declarative graphics)", ...
std::string_view friendlyName(ArtBackend backend);

} // namespace kiv::art
