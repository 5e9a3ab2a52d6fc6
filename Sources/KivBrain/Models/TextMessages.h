#pragma once

#include "KivBase/Json.h"

#include <string>
#include <vector>

namespace kiv::brain {

// A chat message whose role and content are both texts, as the model servers
// without content blocks take it; it refers into the message it came from.
struct TextMessage {
    const std::string& role;
    const std::string& content;
};

// The messages that are objects with a text role and a text content, in
// order; any other is left out.
inline std::vector<TextMessage> textMessages(const std::vector<nlohmann::json>& messages)
{
    std::vector<TextMessage> kept;
    for (const auto& message : messages) {
        if (!message.is_object())
            continue;
        const auto* role = json::findString(message, "role");
        const auto* content = json::findString(message, "content");
        if (role && content)
            kept.push_back({ *role, *content });
    }
    return kept;
}

} // namespace kiv::brain
