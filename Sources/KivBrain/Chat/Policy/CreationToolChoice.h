#pragma once

#include "KivBrain/WireFormats/AnthropicTypes.h"

#include <set>
#include <string>
#include <string_view>

namespace kiv::brain::chat {

// How strongly the first model call of a turn must use tools when the user's
// latest words ask for something to be made: left to the model, some tool, or
// one named tool. A rule whose tool is not offered gives way to the next, so
// the answer never names a tool the turn does not offer.
AnthropicToolChoice creationToolChoice(std::string_view lastUserMessage, const std::set<std::string>& availableToolNames);

} // namespace kiv::brain::chat
