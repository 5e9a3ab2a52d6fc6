/*
 * Hands each render call to a renderer fetched from the library product at that moment;
 * constructing this object just stores the setup the maker will need.
 */
#include "KivWebDesignerQt/OnDemandPageRenderer.h"

namespace kiv::webdesigner::views {

OnDemandPageRenderer::OnDemandPageRenderer(std::string library, ScreenshotRendererSetup setup, std::optional<Error> refusal)
    : m_product(std::move(library), "the page renderer", "web designer module", std::move(refusal))
    , m_setup(std::move(setup))
{
}

Expected<PageRenderResult> OnDemandPageRenderer::render(const PageRenderRequest& request)
{
    // An error from loaded() ends the call here and becomes its result.
    auto* renderer = KIV_TRY(loaded());
    return renderer->render(request);
}

Expected<PageRenderer*> OnDemandPageRenderer::loaded()
{
    return m_product.get<MakeScreenshotRenderer>(kMakeScreenshotRendererSymbol, m_setup);
}

} // namespace kiv::webdesigner::views
