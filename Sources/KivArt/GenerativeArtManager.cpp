/*
 * Picks a backend for a piece of art code, has the render port draw it, and passes the picture on
 * only if it decodes. The port is called directly on the calling thread, and its own error is
 * returned unchanged.
 */
#include "KivArt/GenerativeArtManager.h"

#include "KivImageGen/Thumbnailer.h"

#include <fmt/format.h>

#include <chrono>

namespace kiv::art {

std::string notImplementedYet(ArtBackend backend)
{
    return fmt::format("GenerativeArtManager: backend {} is registered but not implemented yet", nameOf(backend));
}

GenerativeArtManager::GenerativeArtManager(std::shared_ptr<ArtRenderPort> renderer)
    : m_renderer(std::move(renderer))
{
}

Expected<ArtRenderResult> GenerativeArtManager::render(const std::string& code, ArtBackend backend, std::int64_t width, std::int64_t height) const
{
    // Has to come before the test below, so that code detected as GLSL or Blender is turned down
    // as well.
    if (backend == ArtBackend::automatic)
        backend = detectBackend(code);
    if (backend == ArtBackend::glsl || backend == ArtBackend::blender)
        return fail(notImplementedYet(backend));
    const auto start = std::chrono::steady_clock::now();
    // Everything that is not SVG by now goes to the p5 renderer, so a new backend needs its own
    // branch or a refusal above.
    auto image = backend == ArtBackend::svg ? m_renderer->snapshotSVG(code, { width, height, "transparent", 10 })
                                            : m_renderer->snapshotP5(code, { width, height, 0.5, 30, "#000" });
    // Taken before the decode check, so it covers the renderer's work alone.
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!image)
        return std::unexpected(image.error());
    // What does not decode is no picture, whatever the renderer said.
    if (!imagegen::pictureSize(image->bytes))
        return fail(fmt::format("GenerativeArtManager: the renderer's picture does not decode as PNG ({} bytes)", image->bytes.size()));
    return ArtRenderResult { std::move(*image), backend, width, height, took.count() };
}

} // namespace kiv::art
