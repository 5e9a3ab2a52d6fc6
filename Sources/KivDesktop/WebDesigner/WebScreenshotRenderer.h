#pragma once

#include "KivWebDesigner/PageRenderer.h"

#include <string>

namespace kiv {
class MainQueue;
}

namespace kiv::webdesigner::views {

// Photographs a project page in Qt WebEngine: an offscreen view at the
// clamped viewport in an off-the-record profile of its own, where the page
// reaches its own project's files and nothing else. Each call runs on the
// main thread; a caller on another thread waits for it.
class WebScreenshotRenderer final : public PageRenderer {
public:
    struct Setup {
        // The store's projects folder, which the page scheme serves.
        std::string projectsDir;
        // One folder per project, outside every project.
        std::string screenshotsDir;
        MainQueue& mainQueue;
    };

    explicit WebScreenshotRenderer(Setup setup);

    Expected<PageRenderResult> render(const PageRenderRequest& request) override;

private:
    Setup m_setup;
};

} // namespace kiv::webdesigner::views
