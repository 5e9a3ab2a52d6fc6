/*
 * Maps the names the views use to members of AgentConfig, so a setting can be read or written
 * through a member pointer found by name. Four tables split the members by how they are stored:
 * optional numbers, plain texts, optional texts and flags. findField searches any of them, and
 * shownNumber and writeOptionalText hold the rules for missing values. identityPreviewSide turns
 * the orb scale into a size.
 */
#include "KivAgents/AgentEditFields.h"

#include <algorithm>

namespace kiv::agents {

namespace {

constexpr double kPreviewEdge = 290;
constexpr double kPreviewLargest = 440;
constexpr double kPreviewSmallest = 160;

} // namespace

const std::vector<NumberField>& numberFields()
{
    // Built once, on the first call, and never changed, so a pointer that findField returns into
    // it stays valid.
    static const std::vector<NumberField> fields {
        { "orbScale", &AgentConfig::orbScale, 1.0 },
        { "orbOpacity", &AgentConfig::orbOpacity, 1.0 },
        { "orbBlur", &AgentConfig::orbBlur, 0.0 },
        { "orbTrails", &AgentConfig::orbTrails, 0.0 },
        { "orbExplosion", &AgentConfig::orbExplosion, 0.13 },
        { "orbParticleSize", &AgentConfig::orbParticleSize, 2.0 },
        { "orbDotSize", &AgentConfig::orbDotSize, 1.0 },
        { "orbAvatarBrightness", &AgentConfig::orbAvatarBrightness, 1.0 },
        { "orbMetallic", &AgentConfig::orbMetallic, 0.0 },
        { "orbIridescence", &AgentConfig::orbIridescence, 0.0 },
        { "orbColorSpread", &AgentConfig::orbColorSpread, 1.0 },
        { "orbGlow", &AgentConfig::orbGlow, 1.0 },
        { "orbColorHue", &AgentConfig::orbColorHue, kDefaultOrbHue },
        { "orbColorSaturation", &AgentConfig::orbColorSaturation, kDefaultOrbSaturation },
        { "orbColorBrightness", &AgentConfig::orbColorBrightness, kDefaultOrbBrightness },
        { "nameColorHue", &AgentConfig::nameColorHue, kDefaultOrbHue },
        { "nameColorSaturation", &AgentConfig::nameColorSaturation, kDefaultOrbSaturation },
        { "nameColorBrightness", &AgentConfig::nameColorBrightness, kDefaultOrbBrightness },
        { "chattiness", &AgentConfig::chattiness, 0.55 },
        { "sycophancy", &AgentConfig::sycophancy, 0.2 },
    };
    return fields;
}

const std::vector<TextField>& textFields()
{
    // These members are plain strings, so clearing one stores an empty text; writeOptionalText is
    // for the other table.
    static const std::vector<TextField> fields {
        { "name", &AgentConfig::name },
        { "role", &AgentConfig::role },
        { "pronouns", &AgentConfig::pronouns },
        { "voiceTone", &AgentConfig::voiceTone },
        { "coreValues", &AgentConfig::coreValues },
        { "topicsToAvoid", &AgentConfig::topicsToAvoid },
        { "customInstructions", &AgentConfig::customInstructions },
        { "backgroundKnowledge", &AgentConfig::backgroundKnowledge },
        { "preferredModel", &AgentConfig::preferredModel },
        { "voiceEngine", &AgentConfig::voiceEngine },
        { "elevenLabsVoiceID", &AgentConfig::elevenLabsVoiceID },
        { "systemVoiceIdentifier", &AgentConfig::systemVoiceIdentifier },
    };
    return fields;
}

const std::vector<OptionalTextField>& optionalTextFields()
{
    static const std::vector<OptionalTextField> fields {
        { "greeting", &AgentConfig::greeting },
        { "goodbye", &AgentConfig::goodbye },
        { "voiceModelID", &AgentConfig::voiceModelID },
    };
    return fields;
}

const std::vector<FlagField>& flagFields()
{
    static const std::vector<FlagField> fields {
        { "alwaysUseCloud", &AgentConfig::alwaysUseCloud },
        { "autonomyEnabled", &AgentConfig::autonomyEnabled },
    };
    return fields;
}

double shownNumber(const AgentConfig& config, const NumberField& field)
{
    // The fallback is returned but not stored: a missing orbExplosion shows 0.13 and stays
    // missing, while a stored 0 shows as 0.
    return (config.*field.field).value_or(field.fallback);
}

void writeOptionalText(std::optional<std::string>& field, std::string text)
{
    // Nothing is trimmed, so a text of spaces counts as present.
    if (text.empty())
        field.reset();
    else
        field = std::move(text);
}

double identityPreviewSide(std::optional<double> orbScale)
{
    // A missing scale counts as 1 and gives 290. Scale 2 gives 580, cut to 440; scale 0.5 gives
    // 145, raised to 160.
    return std::max(std::min(kPreviewEdge * orbScale.value_or(1.0), kPreviewLargest), kPreviewSmallest);
}

} // namespace kiv::agents
