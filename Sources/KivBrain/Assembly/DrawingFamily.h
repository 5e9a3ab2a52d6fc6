#pragma once

#include "KivBrain/Tools/ToolFamily.h"

#include <chrono>
#include <functional>
#include <stop_token>

namespace kiv::brain {

class BrainLog;
class CanvasAssembly;
class MediaAssembly;

// The line-drawing tools over the brain's image engine, its library, a fresh
// ComfyUI client per call, the canvas (none: nothing is shown) and the
// creations list; their "[Viver] " lines go to the brain's log. `retryWait`
// is the pause between a drawing's attempts (a real wait when empty).
ToolFamily drawingToolFamily(const MediaAssembly& media, const CanvasAssembly* canvas, BrainLog& log,
    std::function<void(std::chrono::nanoseconds, std::stop_token)> retryWait);

} // namespace kiv::brain
