#include "KivDesktop/Art/OnDemandArtRenderer.h"

namespace kiv::desktop {

OnDemandArtRenderer::OnDemandArtRenderer(std::string library, art::WebArtSetup setup)
    : m_library(std::move(library))
    , m_setup(std::move(setup))
{
}

Expected<art::PngImage> OnDemandArtRenderer::snapshotSVG(const std::string& svg, const art::SVGRenderOptions& options)
{
    auto* renderer = KIV_TRY(loaded());
    return renderer->snapshotSVG(svg, options);
}

Expected<art::PngImage> OnDemandArtRenderer::snapshotP5(const std::string& sketch, const art::P5RenderOptions& options)
{
    auto* renderer = KIV_TRY(loaded());
    return renderer->snapshotP5(sketch, options);
}

Expected<art::PngImage> OnDemandArtRenderer::snapshotThree(const std::string& scene, const art::ThreeRenderOptions& options)
{
    auto* renderer = KIV_TRY(loaded());
    return renderer->snapshotThree(scene, options);
}

Expected<art::ArtRenderPort*> OnDemandArtRenderer::loaded()
{
    std::lock_guard lock(m_mutex);
    if (m_renderer)
        return m_renderer.get();
    if (m_failure)
        return std::unexpected(*m_failure);
    auto library = base::SharedLibrary::open(m_library);
    if (!library) {
        m_failure = Error { "the art renderer is not available (" + library.error().message + ")" };
        return std::unexpected(*m_failure);
    }
    auto* make = library->function<art::MakeWebArtRenderer>(art::kMakeWebArtRendererSymbol);
    if (!make) {
        m_failure = Error { "the art renderer is not available: " + m_library + " has no " + art::kMakeWebArtRendererSymbol
            + "; rebuild the program so its art module matches it" };
        return std::unexpected(*m_failure);
    }
    m_opened = std::move(*library);
    m_renderer = make(m_setup);
    return m_renderer.get();
}

} // namespace kiv::desktop
