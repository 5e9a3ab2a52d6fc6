#pragma once

#include "KivBrain/Chat/Wire/ChatStreamRequestBody.h"

#include <optional>
#include <string>

namespace kiv::brain::test {

// A message of a chat request whose content is plain text.
inline chat::ChatStreamRequestBody::Message textMessage(std::string role, std::string text, std::optional<std::string> id = std::nullopt)
{
    return { std::move(role), { std::move(text) }, std::nullopt, std::move(id) };
}

} // namespace kiv::brain::test
