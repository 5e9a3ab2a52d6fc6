#pragma once

#include <string_view>

namespace kiv::brain::kivconstitution {

// The rules placed, followed by one empty line, at the very top of the system
// prompt of every chat turn, ahead of the persona's own prompt.
extern const std::string_view agentBindingPrepend;

} // namespace kiv::brain::kivconstitution
