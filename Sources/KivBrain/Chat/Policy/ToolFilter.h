#pragma once

#include "KivBrain/Tools/ToolCapability.h"
#include "KivBrain/WireFormats/AnthropicTypes.h"

#include <functional>
#include <string_view>
#include <vector>

namespace kiv::brain::chat {

// The tools of the catalogue that fit what the user's latest text asks for,
// in catalogue order. Triggers match whole words (a plural too), never part
// of one. The memory tools always fit; the canvas, speech, app-control and
// other named families fit beside the rest; the other matching rules give
// the union of their tools, in precedence order while the offer stays within
// a cap. An empty text keeps the whole catalogue. Never adds a tool the
// catalogue lacks.
std::vector<AnthropicTool> filterToolsByIntent(std::string_view userMessage, const std::vector<AnthropicTool>& allTools);

// The tools a turn of the client source may be offered: a turn answering a
// text from the Messages bridge keeps only the tools whose capability, as
// `capabilityOf` tells it, the bridge's tool policy allows an outside
// sender; other sources keep every tool.
std::vector<AnthropicTool> withoutToolsRefusedTo(std::string_view clientSource, std::vector<AnthropicTool> tools,
    const std::function<ToolCapability(std::string_view name)>& capabilityOf);

} // namespace kiv::brain::chat
