#pragma once

#include "KivBase/LibraryProduct.h"
#include "KivWebDesigner/PageRenderer.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kiv {
class MainQueue;
}

namespace kiv::webdesigner::views {

// What the page screenshot renderer is made from.
struct ScreenshotRendererSetup {
    // The store's projects folder, which the page scheme serves.
    std::string projectsDir;
    // One folder per project, outside every project.
    std::string screenshotsDir;
    MainQueue& mainQueue;
};

// The maker of the renderer in Qt WebEngine, which the library holding it
// (the web designer's web view module) exports under this name.
using MakeScreenshotRenderer = std::unique_ptr<PageRenderer>(const ScreenshotRendererSetup& setup);
inline constexpr const char* kMakeScreenshotRendererSymbol = "kivMakeWebScreenshotRenderer";

// The page screenshot renderer the tools hold from launch on. The one that
// photographs lives with Qt WebEngine in a library of its own, opened on the
// first page to photograph, so a launch maps neither. A library that cannot
// be opened fails that call and every later one with the same reason, as
// does every call while `refusal` says why the web engine cannot run.
class OnDemandPageRenderer final : public PageRenderer {
public:
    // `library` is the path of the library holding the maker.
    OnDemandPageRenderer(std::string library, ScreenshotRendererSetup setup, std::optional<Error> refusal = std::nullopt);

    Expected<PageRenderResult> render(const PageRenderRequest& request) override;

private:
    Expected<PageRenderer*> loaded();

    base::LibraryProduct<PageRenderer> m_product;
    ScreenshotRendererSetup m_setup;
};

} // namespace kiv::webdesigner::views
