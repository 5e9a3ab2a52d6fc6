#pragma once

#include "KivConfabulation/Confabulation.h"
#include "KivText/Regex.h"

#include <span>
#include <string>
#include <string_view>

// Texts and patterns that both guard builds (and the reply filter) share.
namespace kiv::confabulation::texts {

std::span<const text::PatternSource> streamingStripPatterns();

// The constitution after the capability lines, with its own leading blank
// line: the full one with creation routing, and the compact one whose
// creation workflow names write_file and has no routing section.
const std::string& fullConstitutionTail();
const std::string& compactConstitutionTail();

const ToolSet& pointPersonToolSet();
extern const std::string_view pointPersonBoundary;

} // namespace kiv::confabulation::texts
