#pragma once

#include "KivBrain/WireFormats/AnthropicTypes.h"

#include <string_view>
#include <vector>

namespace kiv::brain::chat {

// The tools of the catalogue that fit what the user's latest text asks for,
// in catalogue order. The memory tools always fit; the canvas, speech and
// app-control families fit beside the first other rule the text matches; an
// empty text keeps the whole catalogue. Never adds a tool the catalogue lacks.
std::vector<AnthropicTool> filterToolsByIntent(std::string_view userMessage, const std::vector<AnthropicTool>& allTools);

// The tools a turn of the client source may be offered: a turn answering a
// text from the Messages bridge keeps only what the bridge's tool policy
// allows an outside sender; other sources keep every tool.
std::vector<AnthropicTool> withoutToolsRefusedTo(std::string_view clientSource, std::vector<AnthropicTool> tools);

} // namespace kiv::brain::chat
