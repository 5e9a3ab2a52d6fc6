#pragma once

#include "KivWebDesigner/Gallery/CreationCards.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::webdesigner::views {

// What the preview page's bridge messages ask for, read from the body the
// page posted. A body that does not have the expected shape asks for nothing.
struct TextEdit {
    std::string oldHTML;
    std::string newHTML;
    friend bool operator==(const TextEdit&, const TextEdit&) = default;
};

inline constexpr std::string_view kRemoveCardMessage = "kivRemoveCard";
inline constexpr std::string_view kUpdateTextMessage = "kivUpdateText";
inline constexpr std::string_view kReorderCardsMessage = "kivReorderCards";

std::optional<std::string> removedCardID(const nlohmann::json& body);
std::optional<TextEdit> textEdit(const nlohmann::json& body);
std::optional<std::vector<std::string>> cardOrder(const nlohmann::json& body);

// A dragged text that names a creation: the prefix, in this case, first,
// then the id; blanks around the id do not count.
inline constexpr std::string_view kCreationDragPrefix = "kiv-creation:";
std::optional<std::string> creationIDOfDrag(std::string_view text);

// The status line after a creation was dropped on a project.
std::string dropOutcomeStatus(const CreationDropOutcome& outcome);

// The page shown for a project that has no root page yet.
inline constexpr std::string_view kNoIndexPage = "<html><body style=\"font-family:-apple-system;color:#888;padding:24px\"><h3>No index.html</h3>"
                                                 "<p>The agent hasn't written <code>index.html</code> yet.</p></body></html>";

// The page script that gives the named handlers the
// `window.webkit.messageHandlers.<name>.postMessage(body)` form the pages
// are written against, over the web channel object `objectName`, whose
// `post(name, json, mainFrame)` receives each body as JSON text. Appended to
// the channel's own client script.
std::string messageHandlersScript(std::string_view channelClient, std::string_view objectName, const std::vector<std::string_view>& names);

} // namespace kiv::webdesigner::views
