#pragma once

namespace kiv::conversation {

// The area the conversation store's lines name, as every store names its own.
inline constexpr const char* kConversationLogSubsystem = "ConversationStore";

} // namespace kiv::conversation
