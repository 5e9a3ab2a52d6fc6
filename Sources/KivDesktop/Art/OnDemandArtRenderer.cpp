/*
 * Forwards each snapshot call to a renderer taken from a separately loaded library. Every call
 * goes through the same lookup first, so a failure to load comes back as that call's error.
 */
#include "KivDesktop/Art/OnDemandArtRenderer.h"

namespace kiv::desktop {

OnDemandArtRenderer::OnDemandArtRenderer(std::string library, art::WebArtSetup setup, std::optional<Error> refusal)
    : m_product(std::move(library), "the art renderer", "art module", std::move(refusal))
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
    // The symbol names the library's maker function, and the stored setup is handed to it, which
    // is why the setup is kept for the object's lifetime.
    return m_product.get<art::MakeWebArtRenderer>(art::kMakeWebArtRendererSymbol, m_setup);
}

} // namespace kiv::desktop
