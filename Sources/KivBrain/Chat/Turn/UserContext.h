#pragma once

#include "KivBrain/Chat/Policy/SmartRouter.h"

#include "KivBase/NlohmannJson.h"

#include <functional>
#include <optional>
#include <string>

namespace kiv::brain::chat {

// What memory is asked about a routed turn before its system prompt is set.
struct UserContextRequest {
    // The persona's prompt; absent when the turn has none.
    std::optional<std::string> persona;
    // The flattened text of the last user message; empty when there is none.
    std::string userMessage;
    RoutingTier tier { RoutingTier::local };
    std::string model;
    // How many of the request's messages are the user's.
    int conversationTurns { 0 };
};

// The persona's prompt with what memory knows of the user in front of it,
// and what memory retrieved for the turn, which the client is told about.
struct UserContext {
    std::optional<std::string> prompt;
    // Absent when memory retrieved nothing.
    std::optional<nlohmann::json> manifest;
};

// Never fails: a memory that finds nothing hands the persona back unchanged.
using UserContextEnricher = std::function<UserContext(const UserContextRequest&)>;

// The answer of a turn without memory: the persona unchanged, nothing retrieved.
inline UserContext enrichWithUserContext(const UserContextEnricher& enricher, const UserContextRequest& request)
{
    if (!enricher)
        return UserContext { request.persona, std::nullopt };
    return enricher(request);
}

} // namespace kiv::brain::chat
