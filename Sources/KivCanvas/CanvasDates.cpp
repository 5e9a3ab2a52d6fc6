/*
 * Writes and reads the two date forms on top of the shared ISO 8601 functions, using the presence
 * of a fraction to keep them apart.
 */
#include "KivCanvas/CanvasDates.h"

#include <fmt/format.h>

namespace kiv::canvas {

namespace {

// ISO 8601 allows a comma as well as a point as the decimal sign.
bool hasFraction(std::string_view text)
{
    return text.find_first_of(".,") != std::string_view::npos;
}

} // namespace

std::string canvasDateText(time::TimePoint moment)
{
    return time::iso8601(moment, time::Precision::milliseconds);
}

Expected<time::TimePoint> parseCanvasDate(std::string_view text)
{
    if (hasFraction(text)) {
        if (auto parsed = time::parseIso8601(text))
            return *parsed;
    }
    // Reached both without a fraction and when a text with one does not parse.
    return fail(fmt::format("Expected ISO8601 with fractional seconds, got {}", text));
}

std::string markerDateText(time::TimePoint moment)
{
    return time::iso8601(moment, time::Precision::seconds);
}

Expected<time::TimePoint> parseMarkerDate(std::string_view text)
{
    if (hasFraction(text))
        return fail(fmt::format("Expected ISO8601 without fractional seconds, got {}", text));
    return time::parseIso8601(text);
}

} // namespace kiv::canvas
