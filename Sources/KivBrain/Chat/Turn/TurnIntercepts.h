#pragma once

#include "KivBrain/Chat/Wire/ChatConnectionWriter.h"
#include "KivBrain/Creative/CreativeProvider.h"

#include "KivBase/NlohmannJson.h"

#include <optional>
#include <string>
#include <string_view>

namespace kiv::brain {

class BrainLog;

} // namespace kiv::brain

namespace kiv::brain::chat {

// The "install_offer" event: the installed provider to open (`installed`),
// or the suggested one to install.
nlohmann::json installOfferEvent(const CreativeProvider& provider, bool installed, std::string_view userText);

// The line that tells the user an installed creative app is being opened.
std::string quickOpenText(CreativeCapability capability, std::string_view displayName);

// A desktop turn that asks for a creative medium: the installed app to open,
// or the one to offer for installing.
struct CreativeAnswer {
    CreativeCapability capability;
    CreativeProvider provider;
    bool installed { false };
};

// The answer to a turn that asks for a creative medium; nothing when the turn
// is not a desktop one, asks for no medium or no provider can be offered.
std::optional<CreativeAnswer> creativeAnswerFor(
    std::string_view clientSource, std::string_view userText, std::string_view applicationsFolder, BrainLog& log);

// Head, token, offer, done.
void writeCreativeAnswer(ChatConnection& connection, const CreativeAnswer& answer, std::string_view userText);

} // namespace kiv::brain::chat
