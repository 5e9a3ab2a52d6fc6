#pragma once

#include "KivBrain/Chat/Wire/ChatStreamRequestBody.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain::chat {

// The user wants something made: a making verb, and a thing to make or the
// assistant addressed by name, within the first 160 characters.
bool detectsBuildIntent(std::string_view text);

// The text asks for an app, a module, a tool, a widget or a dashboard.
bool isAppOrModuleRequest(std::string_view text);

// Some installed module's name (three characters or more) occurs in the
// lower-cased text.
bool mentionsInstalledModule(const std::vector<std::string>& moduleDisplayNames, std::string_view lowercasedText);

// Split at blanks, line feeds and tabs, empty pieces dropped.
std::vector<std::string> words(std::string_view text);

// One of the last four user messages carried an image.
bool recentImage(const std::vector<ChatStreamRequestBody::Message>& messages);

struct TurnNoticeFlags {
    bool buildUnavailable { false };
    bool visionUnavailable { false };
    bool visionContinuity { false };
};

// The system prompt with the notice of each flag that holds appended, in
// that order; an absent prompt stays absent.
std::optional<std::string> appendTurnNotices(std::optional<std::string> systemPrompt, const TurnNoticeFlags& flags);

} // namespace kiv::brain::chat
