#include "KivWebDesignerQt/OnDemandPageRenderer.h"

namespace kiv::webdesigner::views {

OnDemandPageRenderer::OnDemandPageRenderer(std::string library, ScreenshotRendererSetup setup)
    : m_library(std::move(library))
    , m_setup(std::move(setup))
{
}

Expected<PageRenderResult> OnDemandPageRenderer::render(const PageRenderRequest& request)
{
    auto* renderer = KIV_TRY(loaded());
    return renderer->render(request);
}

Expected<PageRenderer*> OnDemandPageRenderer::loaded()
{
    std::lock_guard lock(m_mutex);
    if (m_renderer)
        return m_renderer.get();
    if (m_failure)
        return std::unexpected(*m_failure);
    auto library = base::SharedLibrary::open(m_library);
    if (!library) {
        m_failure = Error { "the page renderer is not available (" + library.error().message + ")" };
        return std::unexpected(*m_failure);
    }
    auto* make = library->function<MakeScreenshotRenderer>(kMakeScreenshotRendererSymbol);
    if (!make) {
        m_failure = Error { "the page renderer is not available: " + m_library + " has no " + kMakeScreenshotRendererSymbol
            + "; rebuild the program so its web designer module matches it" };
        return std::unexpected(*m_failure);
    }
    m_opened = std::move(*library);
    m_renderer = make(m_setup);
    return m_renderer.get();
}

} // namespace kiv::webdesigner::views
