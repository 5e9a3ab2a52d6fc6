#pragma once

#include "KivBase/Error.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace kiv::webdesigner {

// One page of a project to photograph. The path is project-relative and
// goes through the store's path rule; sizes are viewport points.
struct PageRenderRequest {
    std::string projectID;
    std::string relativePath;
    std::int64_t width = 1280;
    std::int64_t height = 800;
    double settleSeconds = 0.6;
    double timeoutSeconds = 15.0;
};

// The PNG written, outside the project: its absolute path, its pixel size
// and its byte count.
struct PageRenderResult {
    std::string path;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t bytes = 0;
};

// Renders a project page to a PNG file. An error's message is the text the
// tools show after "screenshot failed: " ("file not found: <path>",
// "load failed: <reason>", "timed out after 15.0s waiting for page load").
class PageRenderer {
public:
    static constexpr std::int64_t kMinSide = 64;
    static constexpr std::int64_t kMaxSide = 4096;
    static constexpr std::int64_t kMaxArea = 16'777'216;
    static constexpr double kMaxSettleSeconds = 30.0;

    virtual ~PageRenderer() = default;
    // May block the calling thread until the page has been photographed.
    virtual Expected<PageRenderResult> render(const PageRenderRequest& request) = 0;

    // "timed out after <seconds>s waiting for page load", the seconds in
    // the shortest form that reads back the same, with a fraction (15.0).
    static std::string timeoutText(double seconds);
    // The viewport the page is laid out at: each side within 64…4096, and
    // the height lowered until the area is at most kMaxArea.
    static std::pair<std::int64_t, std::int64_t> clampedViewport(std::int64_t width, std::int64_t height);
    // Negative or not a number waits nothing; no wait is longer than kMaxSettleSeconds.
    static double clampedSettle(double seconds);
    // "<screenshots folder>/<id>/<ms since 1970>.png".
    static std::string screenshotPath(std::string_view screenshotsDir, std::string_view projectID, std::int64_t millisecondsSince1970);
};

} // namespace kiv::webdesigner
