#pragma once

#include "KivWebDesigner/PageRenderer.h"
#include "KivWebDesignerQt/OnDemandPageRenderer.h"

#include <memory>

namespace kiv::webdesigner::views {

// Photographs a project page in Qt WebEngine: an offscreen view at the
// clamped viewport in an off-the-record profile of its own, where the page
// reaches its own project's files and nothing else. Each call runs on the
// main thread; a caller on another thread waits for it.
class WebScreenshotRenderer final : public PageRenderer {
public:
    using Setup = ScreenshotRendererSetup;

    explicit WebScreenshotRenderer(Setup setup);

    Expected<PageRenderResult> render(const PageRenderRequest& request) override;

private:
    Setup m_setup;
};

} // namespace kiv::webdesigner::views

// The renderer's maker, which the program finds by name once it opens this
// library (see OnDemandPageRenderer).
extern "C" std::unique_ptr<kiv::webdesigner::PageRenderer> kivMakeWebScreenshotRenderer(const kiv::webdesigner::views::ScreenshotRendererSetup& setup);
