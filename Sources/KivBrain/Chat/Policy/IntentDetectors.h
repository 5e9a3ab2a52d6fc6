#pragma once

#include "KivBrain/Chat/Wire/ChatStreamRequestBody.h"
#include "KivBrain/Creative/CreativeProvider.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain::chat {

// The words of the last message whose role is exactly "user"; empty when
// there is none. Earlier user messages never stand in for it.
std::string recentUserText(const std::vector<ChatStreamRequestBody::Message>& messages);

// Whether the wording asks for something to be made (an app, an image, a
// module, ...). Substring tests only, so "reinstall it" counts.
bool looksLikeCreationIntent(std::string_view text);

// The kinds of thing a module can be, as a request names them ("app",
// "widget", "tracker", ...), one word each, lower case, singular.
std::span<const std::string_view> moduleKindWords();

// Whether the wording asks for a module to be made: a creation phrase, and
// after it a word naming a kind of module. "Write a poem", "give me a
// recipe" and "install the dependencies" ask for none.
bool asksForModule(std::string_view text);

// Whether the text is spoken to the coding agent ("cc, fix the build",
// "hey cece ..."); a bare "cc" is not.
bool userAddressedCC(std::string_view text);

// The reason codes the fast acknowledgements are keyed on.
inline constexpr std::string_view reasonCreationIntent = "creation-intent";
inline constexpr std::string_view reasonAutoCreation = "auto-creation";
inline constexpr std::string_view reasonModifyMod = "modify-mod";
inline constexpr std::string_view reasonAttachmentVision = "attachment-vision";
inline constexpr std::string_view reasonIOSCCAddressed = "ios-cc-addressed";
inline constexpr std::string_view reasonIOSBolt = "ios-bolt";
inline constexpr std::string_view reasonDesktopBolt = "desktop-bolt";

// One acknowledgement line for the reason, picked at random; an unknown
// reason gets the generic lines.
std::string creationAck(std::string_view reason);

// The name of the progress pill shown while the reason's work runs.
std::string progressPillName(std::string_view reason);

// An offer to install the provider that the capability needs, ending in a
// line feed; one of three wordings, picked at random.
std::string creativeOfferAck(CreativeCapability capability, const CreativeProvider& suggestion);

// The rules put ahead of the coding agent's prompt when the user changes the
// module that is active on the canvas; `publishedModulesDirectory` is this
// brain's folder of published bundles.
std::string modulePatchContract(std::string_view activeAppID, std::string_view publishedModulesDirectory);

} // namespace kiv::brain::chat
