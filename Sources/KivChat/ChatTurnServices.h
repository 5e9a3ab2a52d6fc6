#pragma once

#include "KivBase/Uuid.h"
#include "KivConversation/ConversationStore.h"
#include "KivConversation/KeptTurns.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kiv::chat {

// One message event of the continuity stream.
struct ContinuityMessage {
    std::string channelKey;
    std::string agentId;
    std::string content;
    std::string role;
};

// What the chat session hands its turns to beyond its own transcript. The
// running brain fills what it runs; an empty slot is a service that is not
// running, and the step that needs it is skipped.
struct ChatTurnServices {
    // Opens the session's own store object on the shared conversation file.
    std::function<conversation::ConversationResult<std::unique_ptr<conversation::ConversationStore>>()> openConversationStore;
    // Where turns the store cannot take yet wait for it, on disk; without
    // one, the folder of the store the session opened.
    std::optional<conversation::KeptTurns> keptTurns;
    // The bus every store object of the process announces its turns on.
    conversation::TurnEventBus* turnEvents { nullptr };
    std::function<bool()> isIOSMirrorActive;
    std::function<void(const std::string& userMessage, const std::string& assistantResponse, const std::string& model)> processExchange;
    std::function<void(const ContinuityMessage&)> appendContinuityEvent;
    // Hand-offs of a conversation the user leaves.
    std::function<void(const Uuid& conversationId)> distillConversationNow;
    std::function<void(const Uuid& conversationId, conversation::ConversationStore&, const std::string& fallbackAgentId)> digestSession;
    std::function<void(const Uuid& conversationId, conversation::ConversationStore&, const std::string& fallbackAgentId)> tagEpisodes;
    std::function<void(const Uuid& conversationId, conversation::ConversationStore&, const std::string& fallbackAgentId)> extractGoals;
};

} // namespace kiv::chat
