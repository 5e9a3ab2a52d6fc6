#pragma once

#include "KivBase/Uuid.h"

#include "KivBase/NlohmannJson.h"
#include <optional>
#include <string_view>

namespace kiv::chat {

// Start a new chat in the workbench; no details.
inline constexpr std::string_view kWorkbenchNewChat = "ai.qavo.workbench.newChat";
// Open a stored conversation in the workbench: "conversationId" (UUID text)
// and, when the poster knows it, "agentId".
inline constexpr std::string_view kWorkbenchOpenSession = "ai.qavo.workbench.openSession";

// Every stored conversation was deleted: the chats on screen close theirs,
// so no next turn carries an earlier one. No details.
inline constexpr std::string_view kConversationsCleared = "ai.qavo.conversations.didClearAll";

// The conversation an open-session notice names; nothing when "conversationId"
// is missing or not a UUID, so such a notice is ignored.
std::optional<Uuid> conversationToOpen(const nlohmann::json& userInfo);

} // namespace kiv::chat
