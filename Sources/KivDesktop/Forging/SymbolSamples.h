#pragma once

#include "KivDesktop/Forging/CodeCloud.h"

#include <string>
#include <vector>

namespace kiv::desktop::forging {

// The symbol's glyph drawn at 180 px, centred in a 220 x 220 image, read on
// a 2 px grid: every sample more than 20% opaque, centred and with y up.
// Empty for a symbol the glyph table does not know or that draws nothing.
std::vector<CloudPoint> symbolSamples(const std::string& symbol);

} // namespace kiv::desktop::forging
