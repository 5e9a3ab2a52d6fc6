#pragma once

#include "KivBrain/Tools/ToolFamily.h"

namespace kiv::brain {

struct ArtFamilyInputs;

// The line-drawing tools over the brain's image engine, its library, a fresh
// ComfyUI client per call (the media assembly's, which lives as long as the
// brain), the canvas (none: nothing is shown) and the creations list; their
// "[Viver] " lines go to the brain's log, and the pauses between a drawing's
// attempts are the options' `drawingRetryWait` (real waits when empty).
ToolFamily makeDrawingFamily(const ArtFamilyInputs& inputs);

} // namespace kiv::brain
