#pragma once

namespace kiv::conversation {

// The log subsystem the conversation store files its lines under.
inline constexpr const char* kConversationLogSubsystem = "ai.qavo.Kiv";

} // namespace kiv::conversation
