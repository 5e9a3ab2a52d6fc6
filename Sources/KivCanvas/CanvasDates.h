#pragma once

#include "KivBase/Error.h"
#include "KivBase/Time.h"

#include <string>
#include <string_view>

// The two date forms of the canvas files, both UTC with "Z".
namespace kiv::canvas {

// Entry and folder dates: 2026-03-01T09:30:05.250Z. Reading insists on the
// fraction, so a date written without one fails the record that holds it.
std::string canvasDateText(time::TimePoint moment);
Expected<time::TimePoint> parseCanvasDate(std::string_view text);

// The last-backup marker and snapshot names: 2026-03-01T09:30:05Z. Reading
// refuses a fraction.
std::string markerDateText(time::TimePoint moment);
Expected<time::TimePoint> parseMarkerDate(std::string_view text);

} // namespace kiv::canvas
