#pragma once

#include "KivConfabulation/Confabulation.h"
#include "KivText/Regex.h"

#include <span>
#include <string>

// The memory module's capability boundary: the tool families a model has and
// the rules it works under, for the system prompts the context weaver builds.
// Its rows and constitution are those of the compact guard build; the
// stripping patterns are the reply guards' own.
namespace kiv::memory::confabulationguard {

// The access level is accepted for callers and does not change the text.
std::string capabilityBoundary(const confabulation::ToolSet& availableTools, int accessLevel);

// Canvas narration and stalling phrases, each with an empty replacement.
std::span<const text::PatternSource> streamingStripPatterns();

} // namespace kiv::memory::confabulationguard
