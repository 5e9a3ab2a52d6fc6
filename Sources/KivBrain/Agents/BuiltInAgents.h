#pragma once

#include "KivBrain/Agents/Persona.h"

#include <array>
#include <string_view>

namespace kiv::brain {

// The two agents that always exist: the lead persona the user talks to by
// default and the background triage agent.
namespace builtinagents {

inline constexpr std::string_view leadID = "vello";
inline constexpr std::string_view triageID = "drevn";
// The setting under which the desktop keeps the agent the person talks to;
// the lead agent until one is chosen.
inline constexpr std::string_view agentInUseKey = "kiv.activeAgent.selectedID";
// The local chat model the built-in agents ship with and fall back to.
inline constexpr std::string_view defaultLocalModel = "gemma4:26b";

// The prompts the system ships. The lead prompt keeps its "{{USER_NAME}}"
// placeholder; it is filled in when the persona is used.
extern const std::string_view leadPrompt;
extern const std::string_view triagePrompt;

Persona leadPersona();
Persona triagePersona();

} // namespace builtinagents

inline constexpr std::array<std::string_view, 2> builtInAgentIDs { builtinagents::leadID, builtinagents::triageID };

bool isBuiltInAgentID(std::string_view id);

} // namespace kiv::brain
