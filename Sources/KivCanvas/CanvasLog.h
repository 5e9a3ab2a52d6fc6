#pragma once

#include <functional>
#include <string_view>

namespace kiv::canvas {

// Where the canvas's diagnostic lines go ("[CanvasStore] ...",
// "CanvasPersistence: ..."), one line per call, without its line feed.
using CanvasLog = std::function<void(std::string_view line)>;

// Writes each line to standard error; bookkeeping lines as debug lines.
CanvasLog standardErrorLog();

// How many entries the store loaded is its own bookkeeping, not news for
// the person reading the log.
bool isBookkeepingLine(std::string_view line);

} // namespace kiv::canvas
