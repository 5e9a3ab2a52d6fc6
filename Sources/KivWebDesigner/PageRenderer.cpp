/*
 * Pure helpers for rendering a page to an image: they bound the viewport and settle time, word the
 * timeout message and build the screenshot's path.
 */
#include "KivWebDesigner/PageRenderer.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kiv::webdesigner {

std::string PageRenderer::timeoutText(double seconds)
{
    char digits[64];
    auto [end, error] = std::to_chars(std::begin(digits), std::end(digits), seconds);
    std::string shown = error == std::errc() ? std::string(digits, end) : std::to_string(seconds);
    // Whole numbers come out bare, so 30 becomes "30.0"; exponent forms, infinity and NaN are left
    // alone.
    if (std::isfinite(seconds) && shown.find_first_of(".e") == std::string::npos)
        shown += ".0";
    return "timed out after " + shown + "s waiting for page load";
}

std::pair<std::int64_t, std::int64_t> PageRenderer::clampedViewport(std::int64_t width, std::int64_t height)
{
    width = std::clamp(width, kMinSide, kMaxSide);
    height = std::clamp(height, kMinSide, kMaxSide);
    // Uses the width already clamped, so height gives way when the area is too large, though never
    // below kMinSide.
    height = std::max(kMinSide, std::min(height, kMaxArea / width));
    return { width, height };
}

double PageRenderer::clampedSettle(double seconds)
{
    // Written as a negation so that NaN also gives 0.
    if (!(seconds > 0))
        return 0;
    return std::min(seconds, kMaxSettleSeconds);
}

std::string PageRenderer::screenshotPath(std::string_view screenshotsDir, std::string_view projectID, std::int64_t millisecondsSince1970)
{
    return std::string(screenshotsDir) + "/" + std::string(projectID) + "/" + std::to_string(millisecondsSince1970) + ".png";
}

} // namespace kiv::webdesigner
