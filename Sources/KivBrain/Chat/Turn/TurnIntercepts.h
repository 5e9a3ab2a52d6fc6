#pragma once

#include "KivBrain/Chat/Wire/ChatConnectionWriter.h"
#include "KivBrain/Creative/CreativeProvider.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace kiv::brain::chat {

// The "install_offer" event: the installed provider to open (`installed`),
// or the suggested one to install.
nlohmann::json installOfferEvent(const CreativeProvider& provider, bool installed, std::string_view userText);

// The line that tells the user an installed creative app is being opened.
std::string quickOpenText(CreativeCapability capability, std::string_view displayName);

// Answers a desktop turn that asks for a creative medium with the installed
// app or an offer to install one: head, token, offer, done. False, with
// nothing written, when the turn is not such a request.
bool answerCreativeIntent(ChatConnection& connection, std::string_view clientSource, std::string_view userText,
    std::string_view applicationsFolder = kApplicationsFolder);

} // namespace kiv::brain::chat
