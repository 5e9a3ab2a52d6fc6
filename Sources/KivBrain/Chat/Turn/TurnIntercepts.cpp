#include "KivBrain/Chat/Turn/TurnIntercepts.h"

#include "KivBrain/BrainLog.h"
#include "KivBrain/Chat/Wire/ChatStreamEvent.h"
#include "KivBrain/Chat/Policy/IntentDetectors.h"
#include "KivBrain/Chat/Roads/TurnMirroring.h"

#include <fmt/format.h>

namespace kiv::brain::chat {

namespace {

std::string_view installMethodTag(const CreativeInstallMethod& method)
{
    struct Tag {
        std::string_view operator()(const CreativeInstallMethod::DmgDownload&) const { return "dmg"; }
        std::string_view operator()(const CreativeInstallMethod::MacAppStore&) const { return "mas"; }
        std::string_view operator()(const CreativeInstallMethod::HomebrewCask&) const { return "brew"; }
        std::string_view operator()(const CreativeInstallMethod::ComingSoon&) const { return "soon"; }
    };
    return std::visit(Tag {}, method.value);
}

} // namespace

nlohmann::json installOfferEvent(const CreativeProvider& provider, bool installed, std::string_view userText)
{
    return {
        { "type", "install_offer" },
        { "provider_id", provider.id },
        { "display_name", provider.displayName },
        { "tagline", provider.tagline },
        { "icon", provider.iconName },
        { "capability", rawValue(provider.capability) },
        { "size_mb", installed ? 0 : provider.approximateSizeMB },
        { "install_method", installed ? std::string_view("installed") : installMethodTag(provider.installMethod) },
        { "original_prompt", userText },
    };
}

std::string quickOpenText(CreativeCapability capability, std::string_view displayName)
{
    switch (capability) {
    case CreativeCapability::musicGeneration:
        return fmt::format("{} is installed — opening it with your prompt on the clipboard.\n", displayName);
    case CreativeCapability::videoGeneration:
        return fmt::format("{} is ready — let me open it for you.\n", displayName);
    case CreativeCapability::speechSynthesis:
        return fmt::format("Opening {}.\n", displayName);
    case CreativeCapability::imageGeneration:
        break;
    }
    return fmt::format("Opening {} with your prompt on the clipboard.\n", displayName);
}

std::optional<CreativeAnswer> creativeAnswerFor(
    std::string_view clientSource, std::string_view userText, std::string_view applicationsFolder, BrainLog& log)
{
    if (clientSource != clientSourceDesktop)
        return std::nullopt;
    auto capability = CreativeIntentClassifier::capability(userText);
    if (!capability)
        return std::nullopt;
    if (auto installed = CreativeProviderRegistry::firstInstalled(*capability, applicationsFolder)) {
        log.emit(Severity::info,
            fmt::format("[ChatStream] Creative intent detected ({}) → {} already installed; offering quick-open", rawValue(*capability), installed->id));
        return CreativeAnswer { *capability, std::move(*installed), true };
    }
    auto suggestion = CreativeProviderRegistry::bestSuggestion(*capability);
    if (!suggestion)
        return std::nullopt;
    log.emit(Severity::info,
        fmt::format("[ChatStream] Creative intent detected ({}) — no provider installed; offering install of {}", rawValue(*capability), suggestion->id));
    return CreativeAnswer { *capability, std::move(*suggestion), false };
}

void writeCreativeAnswer(ChatConnection& connection, const CreativeAnswer& answer, std::string_view userText)
{
    rawSend(connection, std::string(responseHead));
    const std::string text = answer.installed ? quickOpenText(answer.capability, answer.provider.displayName)
                                              : creativeOfferAck(answer.capability, answer.provider);
    writeEvent(connection, chatstreamevent::token(text));
    writeEvent(connection, installOfferEvent(answer.provider, answer.installed, userText));
    writeEvent(connection, chatstreamevent::done());
}

} // namespace kiv::brain::chat
