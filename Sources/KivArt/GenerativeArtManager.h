#pragma once

#include "KivArt/ArtBackend.h"
#include "KivArt/ArtRenderPort.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kiv::art {

// One render: the picture, the backend that drew it (never `automatic`),
// the size asked for and the seconds the renderer took.
struct ArtRenderResult {
    PngImage image;
    ArtBackend backend { ArtBackend::p5js };
    std::int64_t width { 0 };
    std::int64_t height { 0 };
    double durationSeconds { 0 };
};

// Renders agent art through the render port: p5.js sketches (0.5 s settle,
// 30 s limit, on black) and SVG documents (10 s limit, on transparent).
// GLSL and Blender code fails as not implemented yet. The code goes to the
// renderer as given.
class GenerativeArtManager {
public:
    explicit GenerativeArtManager(std::shared_ptr<ArtRenderPort> renderer);

    Expected<ArtRenderResult> render(const std::string& code, ArtBackend backend, std::int64_t width, std::int64_t height) const;

private:
    std::shared_ptr<ArtRenderPort> m_renderer;
};

// "GenerativeArtManager: backend glsl is registered but not implemented yet".
std::string notImplementedYet(ArtBackend backend);

} // namespace kiv::art
