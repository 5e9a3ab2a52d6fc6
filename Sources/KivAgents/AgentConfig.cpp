/*
 * Turns agent profiles into JSON and back, and supplies the fixed choices and derived values
 * around them: presets, styles, slugs and colours. Decoding starts from a default AgentConfig,
 * reads id and name, then runs four helpers that overwrite what the document holds; the first
 * failure ends it. The optional fields live in member-pointer tables shared by decoding, encoding
 * and the key list. The required fields are spelled out once for decoding and once for encoding,
 * so a new one has to be added in both places.
 */
#include "KivAgents/AgentConfig.h"

#include "KivAgents/AgentJson.h"
#include "KivBase/Json.h"
#include "KivText/Text.h"
#include "KivText/Unicode.h"

#include "KivBase/NlohmannJson.h"

#include <unicode/uchar.h>

#include <cstdint>
#include <utility>

namespace kiv::agents {

namespace {

// Replaced by defaultVoiceEngine while decoding, so a profile stored with it is written back with
// the new value.
constexpr std::string_view legacyVoiceEngine = "quorl";
constexpr std::string_view defaultVoiceEngine = "kiv";
constexpr std::string_view newAgentVoiceTone = "Confident and articulate. Direct without being cold.";
constexpr std::string_view newAgentCoreValues = "Solve problems. Be honest. Think before responding.";
constexpr double defaultSaturation = 0.55;
constexpr double defaultBrightness = 0.85;

// Goes by Unicode general category, so letters and digits of other scripts count, as do signs such
// as "½". Punctuation, the underscore, symbols and combining marks do not.
bool isLetterOrNumber(UChar32 codePoint)
{
    switch (u_charType(codePoint)) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
        return true;
    default:
        return false;
    }
}

Expected<ToolMode> toolModeFrom(const std::string& text)
{
    // The match is exact, so "Full" is refused. A new mode must join this list as well as rawText,
    // or its own text would fail to decode.
    for (auto mode : { ToolMode::full, ToolMode::pointPerson })
        if (rawText(mode) == text)
            return mode;
    return fail("\"toolMode\" must be \"full\" or \"pointPerson\", not \"" + text + "\"");
}

Expected<ModelSwitchPolicy> policyFrom(const std::string& text)
{
    for (auto policy : allModelSwitchPolicies)
        if (rawText(policy) == text)
            return policy;
    return fail("\"modelSwitchPolicy\" must be one of askAlways, autoDowngrade, autoAll, not \"" + text + "\"");
}

// The optional members in one table, so decoding, encoding and the list of
// clearable keys cannot drift apart.
struct OptionalNumberEntry {
    // The key is a view, so it must point at text that outlives the table; the rows below use
    // string literals.
    std::string_view key;
    std::optional<double> AgentConfig::*field;
};

struct OptionalTextEntry {
    std::string_view key;
    std::optional<std::string> AgentConfig::*field;
};

struct OptionalDateEntry {
    std::string_view key;
    std::optional<time::TimePoint> AgentConfig::*field;
};

// The array size must equal the number of rows. With a row too few, the last entry would be
// value-initialised with a null member pointer, which the loops over the table would then
// dereference. The row order also sets the order in optionalAgentConfigKeys.
constexpr std::array<OptionalNumberEntry, 20> optionalNumbers { {
    { "orbColorHue", &AgentConfig::orbColorHue },
    { "orbColorSaturation", &AgentConfig::orbColorSaturation },
    { "orbColorBrightness", &AgentConfig::orbColorBrightness },
    { "nameColorHue", &AgentConfig::nameColorHue },
    { "nameColorSaturation", &AgentConfig::nameColorSaturation },
    { "nameColorBrightness", &AgentConfig::nameColorBrightness },
    { "orbScale", &AgentConfig::orbScale },
    { "orbExplosion", &AgentConfig::orbExplosion },
    { "orbParticleSize", &AgentConfig::orbParticleSize },
    { "orbDotSize", &AgentConfig::orbDotSize },
    { "orbOpacity", &AgentConfig::orbOpacity },
    { "orbBlur", &AgentConfig::orbBlur },
    { "orbTrails", &AgentConfig::orbTrails },
    { "orbAvatarBrightness", &AgentConfig::orbAvatarBrightness },
    { "orbMetallic", &AgentConfig::orbMetallic },
    { "orbIridescence", &AgentConfig::orbIridescence },
    { "orbColorSpread", &AgentConfig::orbColorSpread },
    { "orbGlow", &AgentConfig::orbGlow },
    { "chattiness", &AgentConfig::chattiness },
    { "sycophancy", &AgentConfig::sycophancy },
} };

constexpr std::array<OptionalTextEntry, 8> optionalTexts { {
    { "orbAvatar", &AgentConfig::orbAvatar },
    { "avatarImagePath", &AgentConfig::avatarImagePath },
    { "persona", &AgentConfig::persona },
    { "icon", &AgentConfig::icon },
    { "greeting", &AgentConfig::greeting },
    { "goodbye", &AgentConfig::goodbye },
    { "voiceModelID", &AgentConfig::voiceModelID },
    { "dnaContent", &AgentConfig::dnaContent },
} };

constexpr std::array<OptionalDateEntry, 3> optionalDates { {
    { "lastModifiedAt", &AgentConfig::lastModifiedAt },
    { "dnaLastModifiedAt", &AgentConfig::dnaLastModifiedAt },
    { "dnaUpdatedAt", &AgentConfig::dnaUpdatedAt },
} };

// Kept outside the tables because it is the one optional list of strings; decoding, encoding and
// the key list each handle it by hand.
constexpr std::string_view dnaTraitsKey = "dnaTraits";

Expected<void> decodeOptionals(const nlohmann::json& object, AgentConfig& config)
{
    // These assignments are unconditional, unlike those for the required fields: an absent key
    // leaves the optional empty, which is what encoding later leaves out again.
    for (const auto& entry : optionalNumbers)
        config.*entry.field = KIV_TRY(kiv::json::optionalNumber(object, entry.key));
    for (const auto& entry : optionalTexts)
        config.*entry.field = KIV_TRY(kiv::json::optionalString(object, entry.key));
    for (const auto& entry : optionalDates)
        config.*entry.field = KIV_TRY(optionalDate(object, entry.key));
    config.dnaTraits = KIV_TRY(optionalStringList(object, dnaTraitsKey));
    return {};
}

Expected<void> decodeTexts(const nlohmann::json& object, AgentConfig& config)
{
    const std::pair<std::string_view, std::string AgentConfig::*> texts[] = {
        { "pronouns", &AgentConfig::pronouns },
        { "role", &AgentConfig::role },
        { "voiceTone", &AgentConfig::voiceTone },
        { "personalityPreset", &AgentConfig::personalityPreset },
        { "coreValues", &AgentConfig::coreValues },
        { "topicsToAvoid", &AgentConfig::topicsToAvoid },
        { "customInstructions", &AgentConfig::customInstructions },
        { "backgroundKnowledge", &AgentConfig::backgroundKnowledge },
        { "elevenLabsVoiceID", &AgentConfig::elevenLabsVoiceID },
        { "fallbackTTSVoice", &AgentConfig::fallbackTTSVoice },
        { "voiceEngine", &AgentConfig::voiceEngine },
        { "systemVoiceIdentifier", &AgentConfig::systemVoiceIdentifier },
        { "piperVoiceID", &AgentConfig::piperVoiceID },
        { "preferredModel", &AgentConfig::preferredModel },
    };
    // Only a key that is present overwrites the field, so a document without "pronouns" keeps
    // "they/them". An empty string counts as present and replaces the default.
    for (const auto& [key, field] : texts)
        if (auto value = KIV_TRY(kiv::json::optionalString(object, key)))
            config.*field = std::move(*value);
    // Has to follow the loop, which is what fills voiceEngine from the document.
    if (config.voiceEngine == legacyVoiceEngine)
        config.voiceEngine = defaultVoiceEngine;
    return {};
}

Expected<void> decodeScalars(const nlohmann::json& object, AgentConfig& config)
{
    const std::pair<std::string_view, bool AgentConfig::*> flags[] = {
        { "isBuiltIn", &AgentConfig::isBuiltIn },
        { "alwaysUseCloud", &AgentConfig::alwaysUseCloud },
        { "hardStopOnBudget", &AgentConfig::hardStopOnBudget },
        { "autonomyEnabled", &AgentConfig::autonomyEnabled },
        { "creativeMode", &AgentConfig::creativeMode },
    };
    for (const auto& [key, field] : flags)
        if (auto value = KIV_TRY(kiv::json::optionalBoolean(object, key)))
            config.*field = *value;
    const std::pair<std::string_view, std::int64_t AgentConfig::*> integers[] = {
        { "accessLevel", &AgentConfig::accessLevel },
        { "dailyTokenLimit", &AgentConfig::dailyTokenLimit },
        { "weeklyTokenLimit", &AgentConfig::weeklyTokenLimit },
        { "monthlyTokenLimit", &AgentConfig::monthlyTokenLimit },
    };
    // The numbers are taken as they come, with no range check, so code that uses accessLevel as an
    // index must bound it first.
    for (const auto& [key, field] : integers)
        if (auto value = KIV_TRY(kiv::json::optionalInteger(object, key)))
            config.*field = *value;
    // Two steps can fail here: the member may have the wrong type, or its text may name no known
    // mode. An absent member does neither and keeps the default.
    if (auto text = KIV_TRY(kiv::json::optionalString(object, "toolMode")))
        config.toolMode = KIV_TRY(toolModeFrom(*text));
    if (auto text = KIV_TRY(kiv::json::optionalString(object, "modelSwitchPolicy")))
        config.modelSwitchPolicy = KIV_TRY(policyFrom(*text));
    return {};
}

Expected<void> decodeCollections(const nlohmann::json& object, AgentConfig& config)
{
    // Absent collections stay empty, as the struct starts them; a present one replaces the whole
    // field, nothing is merged.
    if (auto list = KIV_TRY(optionalStringList(object, "directoryScopes")))
        config.directoryScopes = std::move(*list);
    if (auto list = KIV_TRY(optionalStringList(object, "enabledSkillIDs")))
        config.enabledSkillIDs = std::move(*list);
    if (auto map = KIV_TRY(optionalSwitchMap(object, "enabledCapabilities")))
        config.enabledCapabilities = std::move(*map);
    if (auto map = KIV_TRY(optionalSwitchMap(object, "enabledConnectors")))
        config.enabledConnectors = std::move(*map);
    return {};
}

// The brain's own persona files name the display name "displayName"; reading
// it keeps the seeded agents' names instead of showing their ids.
std::string nameOf(const nlohmann::json& object, const std::string& id, std::optional<std::string> name)
{
    // An empty name still counts as given, so neither "displayName" nor the id takes its place.
    if (name)
        return std::move(*name);
    // A "displayName" that is not a string is passed over and the id is used, whereas a
    // wrong-typed "name" has already failed the record in decodeAgentConfig.
    if (const auto* displayName = kiv::json::find(object, "displayName"); displayName && displayName->is_string())
        return displayName->get<std::string>();
    return id;
}

} // namespace

// These texts are the stored form, and toolModeFrom compares against them, so changing one makes
// existing profiles fail to decode.
std::string_view rawText(ToolMode mode)
{
    return mode == ToolMode::full ? "full" : "pointPerson";
}

std::string_view rawText(ModelSwitchPolicy policy)
{
    switch (policy) {
    case ModelSwitchPolicy::askAlways:
        return "askAlways";
    case ModelSwitchPolicy::autoDowngrade:
        return "autoDowngrade";
    case ModelSwitchPolicy::autoAll:
        return "autoAll";
    }
    // Reached only by a value outside the enumerators. The switch has no default case, so
    // compilers that check switches can point out a policy that was added but not handled; label
    // and outcome are built the same way.
    return "askAlways";
}

std::string_view label(ModelSwitchPolicy policy)
{
    switch (policy) {
    case ModelSwitchPolicy::askAlways:
        return "Ask before switching";
    case ModelSwitchPolicy::autoDowngrade:
        return "Auto-downgrade, ask to upgrade";
    case ModelSwitchPolicy::autoAll:
        return "Switch freely (just inform)";
    }
    return "Ask before switching";
}

ModelSwitchOutcome outcome(ModelSwitchPolicy policy, bool forUpgrade)
{
    switch (policy) {
    case ModelSwitchPolicy::askAlways:
        return ModelSwitchOutcome::askUser;
    case ModelSwitchPolicy::autoDowngrade:
        // The direction matters for this policy alone: a downgrade is applied at once, while an
        // upgrade goes to the user.
        return forUpgrade ? ModelSwitchOutcome::askUser : ModelSwitchOutcome::applyAuto;
    case ModelSwitchPolicy::autoAll:
        return ModelSwitchOutcome::applyAuto;
    }
    return ModelSwitchOutcome::askUser;
}

const std::array<PersonalityPreset, 5> presets { {
    { "default", "Default", "Direct, sharp, confident. Warm but efficient. Dry humor. No sycophancy.",
        "Privacy-first. Honest. Will push back when the user is wrong." },
    { "professional", "Professional", "Polished and precise. Clear, structured responses. Measured tone.",
        "Accuracy above all. Thoroughness. Cite sources when possible." },
    { "casual", "Casual", "Relaxed and conversational. Friendly without being fake. Keeps it real.",
        "Be genuine. Keep it simple. Don't overcomplicate things." },
    { "technical", "Technical", "Precise, implementation-focused. Leads with code and specifics.",
        "Correctness over brevity. Show don't tell. Code speaks louder than words." },
    { "creative", "Creative", "Expressive and imaginative. Explores ideas freely. Thinks laterally.",
        "Originality matters. Push boundaries. Ask 'what if'. Embrace ambiguity." },
} };

// The id and the label are independent, as "verav2" shown as "Ravu 2" and "roygbiv" shown as
// "Perceptron 1" show, so neither can be worked out from the other.
const std::array<AvatarStyle, 23> avatarStyles { {
    { "core", "Core" },
    { "echo", "Echo" },
    { "ravu", "Ravu" },
    { "verav2", "Ravu 2" },
    { "plasma", "Plasma" },
    { "helix", "Helix" },
    { "prism", "Prism" },
    { "firefly", "Firefly" },
    { "nebula", "Nebula" },
    { "murmuration", "Murmuration" },
    { "pulse", "Pulse" },
    { "aureole", "Aureole" },
    { "synapse", "Synapse" },
    { "fractal", "Fractal" },
    { "knot", "Knot" },
    { "lightning", "Lightning" },
    { "mercury", "Mercury" },
    { "lorenz", "Lorenz" },
    { "spectrum", "Spectrum" },
    { "perceptron", "Perceptron" },
    { "roygbiv", "Perceptron 1" },
    { "perkivn", "Perkivn" },
    { "letter", "Letter" },
} };

// Positions count from zero, so the default access level of 5 falls on the last name, "FULL".
const std::array<std::string_view, 6> accessLevelNames { "OFF", "CHAT", "READ", "WRITE", "EXEC", "FULL" };

// Both the order and the number of hues are part of colorForAgentID's result. Moving, adding or
// removing one changes the colour of agents that have none of their own.
const std::array<double, 10> defaultHues { 0.52, 0.45, 0.58, 0.64, 0.72, 0.82, 0.95, 0.08, 0.15, 0.35 };

HSB AgentConfig::avatarColor() const
{
    // A partly set colour is ignored as a whole, so stored parts are never mixed with parts
    // derived from the id.
    if (orbColorHue && orbColorSaturation && orbColorBrightness)
        return { *orbColorHue, *orbColorSaturation, *orbColorBrightness };
    return colorForAgentID(id);
}

const AgentConfig* findAgent(const std::vector<AgentConfig>& agents, std::string_view id)
{
    // With duplicate ids the first in the list wins. The returned pointer points into the caller's
    // vector and is valid only as long as that element stays where it is.
    for (const auto& agent : agents)
        if (agent.id == id)
            return &agent;
    return nullptr;
}

AgentConfig newAgent(std::string id, std::string name, std::string role)
{
    // What is not set below keeps the struct's defaults, among them full access, no token limits
    // and the "default" preset id. The id is taken as given; nothing here checks that it is
    // unique.
    AgentConfig config;
    config.id = std::move(id);
    config.name = std::move(name);
    config.role = std::move(role);
    config.createdAt = time::Clock::now();
    // Tone and values have their own starting texts, which differ from those of the "default"
    // preset, although personalityPreset names it.
    config.voiceTone = newAgentVoiceTone;
    config.coreValues = newAgentCoreValues;
    return config;
}

std::string slugify(std::string_view name)
{
    // Lower-casing comes first, so the characters are split and tested in the form that ends up in
    // the id.
    auto lowered = text::toUnicode(text::lowercased(name));
    icu::UnicodeString kept;
    int32_t start = 0;
    text::forEachCharacterEnd(lowered, [&](int32_t end) {
        // The first code point decides for the whole character, and a kept one is copied from
        // start to end, so an accent stored as a separate code point stays with its letter. "Dr.
        // Who 2" becomes "dr-who-2": the full stop is dropped and both spaces turn into dashes.
        UChar32 first = lowered.char32At(start);
        // Only the plain space becomes a dash, and runs are not collapsed, so two spaces give two
        // dashes. A tab is dropped like punctuation.
        if (first == U' ')
            kept.append(UChar32(U'-'));
        else if (first == U'-' || isLetterOrNumber(first))
            kept.append(lowered, start, end - start);
        // Must also run for a dropped character, or the next one would be tested and copied from
        // the wrong place.
        start = end;
        return true;
    });
    // A name made of spaces alone still yields dashes and returns here; the time-based id is for
    // names such as "!!!" or an empty one.
    if (!kept.isEmpty())
        return text::toUtf8(kept);
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time::Clock::now().time_since_epoch()).count();
    return "agent-" + std::to_string(seconds);
}

// Adds up the code points and takes the remainder by the number of hues. For "vello" that is 118 +
// 101 + 108 + 108 + 111 = 546, remainder 6, hue 0.95. An empty id sums to 0 and gets the first
// hue, 0.52. Ids with the same letters in another order share a colour.
HSB colorForAgentID(std::string_view id)
{
    auto text = text::toUnicode(id);
    std::uint64_t sum = 0;
    // Steps by whole code points, so a character stored as a surrogate pair is added once with its
    // full value, not as two halves.
    for (int32_t at = 0; at < text.length(); at = text.moveIndex32(at, 1))
        sum += static_cast<std::uint64_t>(text.char32At(at));
    // The sum wraps as a signed 64-bit value; its magnitude picks the hue.
    auto sumSigned = static_cast<std::int64_t>(sum);
    // The negation is done on the unsigned value because the lowest signed 64-bit number has no
    // positive counterpart, and negating it as signed would overflow.
    std::uint64_t magnitude = sumSigned < 0 ? 0 - static_cast<std::uint64_t>(sumSigned) : static_cast<std::uint64_t>(sumSigned);
    return { defaultHues[magnitude % defaultHues.size()], defaultSaturation, defaultBrightness };
}

Expected<AgentConfig> decodeAgentConfig(const nlohmann::json& object)
{
    if (!object.is_object())
        return fail("an agent profile must be a JSON object");
    AgentConfig config;
    config.id = KIV_TRY(kiv::json::string(object, "id"));
    // The id must be read before this, since nameOf falls back to it.
    config.name = nameOf(object, config.id, KIV_TRY(kiv::json::optionalString(object, "name")));
    // A record without a creation date gets the time of this call, so decoding it twice can give
    // two profiles that do not compare equal.
    config.createdAt = KIV_TRY(optionalDate(object, "createdAt")).value_or(time::Clock::now());
    // The helpers write to separate fields, so their order affects only which error is reported
    // when several members are wrong.
    KIV_TRY(decodeTexts(object, config));
    KIV_TRY(decodeScalars(object, config));
    KIV_TRY(decodeCollections(object, config));
    KIV_TRY(decodeOptionals(object, config));
    return config;
}

nlohmann::json encodeAgentConfig(const AgentConfig& config)
{
    // The library makes an object of this list because each element is a pair that starts with a
    // string; one element of another shape would turn the whole into an array. These members are
    // written even when empty or at their default.
    nlohmann::json object {
        { "id", config.id },
        { "isBuiltIn", config.isBuiltIn },
        { "createdAt", dateText(config.createdAt) },
        { "name", config.name },
        { "pronouns", config.pronouns },
        { "role", config.role },
        { "voiceTone", config.voiceTone },
        { "personalityPreset", config.personalityPreset },
        { "coreValues", config.coreValues },
        { "topicsToAvoid", config.topicsToAvoid },
        { "customInstructions", config.customInstructions },
        { "backgroundKnowledge", config.backgroundKnowledge },
        { "elevenLabsVoiceID", config.elevenLabsVoiceID },
        { "fallbackTTSVoice", config.fallbackTTSVoice },
        { "voiceEngine", config.voiceEngine },
        { "systemVoiceIdentifier", config.systemVoiceIdentifier },
        { "piperVoiceID", config.piperVoiceID },
        { "accessLevel", config.accessLevel },
        { "directoryScopes", config.directoryScopes },
        { "enabledSkillIDs", config.enabledSkillIDs },
        { "enabledCapabilities", config.enabledCapabilities },
        { "enabledConnectors", config.enabledConnectors },
        { "preferredModel", config.preferredModel },
        { "alwaysUseCloud", config.alwaysUseCloud },
        { "dailyTokenLimit", config.dailyTokenLimit },
        { "weeklyTokenLimit", config.weeklyTokenLimit },
        { "monthlyTokenLimit", config.monthlyTokenLimit },
        { "hardStopOnBudget", config.hardStopOnBudget },
        { "autonomyEnabled", config.autonomyEnabled },
        { "toolMode", rawText(config.toolMode) },
        { "modelSwitchPolicy", rawText(config.modelSwitchPolicy) },
        { "creativeMode", config.creativeMode },
    };
    // The tests ask whether a value is present, not what it is, so an optional holding 0 or an
    // empty string is still written.
    for (const auto& entry : optionalNumbers)
        if (config.*entry.field)
            object[std::string(entry.key)] = *(config.*entry.field);
    for (const auto& entry : optionalTexts)
        if (config.*entry.field)
            object[std::string(entry.key)] = *(config.*entry.field);
    for (const auto& entry : optionalDates)
        if (config.*entry.field)
            object[std::string(entry.key)] = dateText(*(config.*entry.field));
    if (config.dnaTraits)
        object[std::string(dnaTraitsKey)] = *config.dnaTraits;
    return object;
}

const std::vector<std::string_view>& optionalAgentConfigKeys()
{
    // Built on the first call and shared afterwards. It holds 20 number keys, 8 text keys, 3 date
    // keys and dnaTraits, 32 in all, as views of literals that stay valid for the whole run.
    static const std::vector<std::string_view> keys = [] {
        std::vector<std::string_view> all;
        for (const auto& entry : optionalNumbers)
            all.push_back(entry.key);
        for (const auto& entry : optionalTexts)
            all.push_back(entry.key);
        for (const auto& entry : optionalDates)
            all.push_back(entry.key);
        all.push_back(dnaTraitsKey);
        return all;
    }();
    return keys;
}

} // namespace kiv::agents
