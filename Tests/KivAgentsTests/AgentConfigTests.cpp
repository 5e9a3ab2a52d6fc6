/*
 * Pins the rules between an agent's JSON profile and its AgentConfig: which keys have defaults,
 * which values are refused, and that encoding then decoding gives back an equal record. Where
 * decoding should succeed the tests go through decoded, which reports a failure and then hands
 * back a blank config so that the remaining checks still run. The later tests cover the small
 * functions beside the codec: slugs, colours derived from an id and the outcome of a model switch.
 */
#include "KivAgents/AgentConfig.h"

#include <gtest/gtest.h>
#include "KivBase/NlohmannJson.h"

#include <chrono>
#include <string>

using namespace kiv;
using namespace kiv::agents;

namespace {

AgentConfig decoded(const nlohmann::json& object)
{
    auto config = decodeAgentConfig(object);
    EXPECT_TRUE(config.has_value()) << (config ? "" : config.error().message);
    return config.value_or(AgentConfig {});
}

} // namespace

TEST(AgentConfigTests, AnIDAloneDecodesToTheDefaultsAndReencodesEveryRequiredKey)
{
    // Taken before decoding because a missing createdAt is filled with the current time.
    const auto before = time::Clock::now();
    auto config = decoded(nlohmann::json { { "id", "x" } });
    EXPECT_EQ(config.name, "x");
    EXPECT_EQ(config.pronouns, "they/them");
    EXPECT_EQ(config.personalityPreset, "default");
    EXPECT_EQ(config.fallbackTTSVoice, "nova");
    EXPECT_EQ(config.voiceEngine, "kiv");
    EXPECT_EQ(config.accessLevel, 5);
    EXPECT_TRUE(config.hardStopOnBudget);
    EXPECT_TRUE(config.autonomyEnabled);
    EXPECT_EQ(config.toolMode, ToolMode::full);
    EXPECT_EQ(config.modelSwitchPolicy, ModelSwitchPolicy::askAlways);
    EXPECT_GE(config.createdAt, before);

    AgentConfig defaults;
    defaults.id = "x";
    defaults.name = "x";
    // The creation time comes from the clock, so it is copied across before the two records are
    // compared whole.
    defaults.createdAt = config.createdAt;
    EXPECT_EQ(config, defaults) << "every optional absent, every list and text empty";

    auto encoded = encodeAgentConfig(config);
    EXPECT_EQ(encoded.size(), 32U);
    for (auto key : optionalAgentConfigKeys())
        EXPECT_FALSE(encoded.contains(key)) << key;
    for (const auto& [key, value] : encoded.items())
        EXPECT_FALSE(value.is_null()) << key;
}

TEST(AgentConfigTests, DecodingRules)
{
    // An unknown voice engine falls back to kiv, unlike an unknown toolMode or modelSwitchPolicy,
    // which refuses the whole record below.
    EXPECT_EQ(decoded(nlohmann::json { { "id", "x" }, { "voiceEngine", "quorl" } }).voiceEngine, "kiv");
    EXPECT_EQ(decoded(nlohmann::json { { "id", "x" }, { "voiceEngine", "elevenlabs" } }).voiceEngine, "elevenlabs");
    // Zero is a real level and is kept; null counts as a missing key and gives 5.
    EXPECT_EQ(decoded(nlohmann::json { { "id", "x" }, { "accessLevel", 0 } }).accessLevel, 0);
    EXPECT_EQ(decoded(nlohmann::json { { "id", "x" }, { "accessLevel", nullptr } }).accessLevel, 5);
    EXPECT_FALSE(decoded(nlohmann::json { { "id", "x" }, { "hardStopOnBudget", false } }).hardStopOnBudget);
    // The name is taken from name, then displayName, then the id.
    EXPECT_EQ(decoded(nlohmann::json { { "id", "x" }, { "displayName", "Vello" } }).name, "Vello");
    EXPECT_EQ(decoded(nlohmann::json { { "id", "x" }, { "name", "Own" }, { "displayName", "Vello" } }).name, "Own");
    EXPECT_EQ(decoded(nlohmann::json { { "id", "x" }, { "toolMode", "pointPerson" } }).toolMode, ToolMode::pointPerson);

    // A wrong type is not converted: the text "5" is no access level. A date must be text without
    // fractional seconds, so both the .250Z form and the bare number fail.
    const nlohmann::json refused[] = {
        nlohmann::json { { "name", "no id" } },
        nlohmann::json { { "id", 7 } },
        nlohmann::json { { "id", "x" }, { "toolMode", "other" } },
        nlohmann::json { { "id", "x" }, { "modelSwitchPolicy", "sometimes" } },
        nlohmann::json { { "id", "x" }, { "accessLevel", "5" } },
        nlohmann::json { { "id", "x" }, { "orbGlow", "bright" } },
        nlohmann::json { { "id", "x" }, { "enabledSkillIDs", nlohmann::json::array({ 1 }) } },
        nlohmann::json { { "id", "x" }, { "createdAt", "2026-04-15T11:00:00.250Z" } },
        nlohmann::json { { "id", "x" }, { "createdAt", 1700000000 } },
    };
    for (const auto& object : refused)
        EXPECT_FALSE(decodeAgentConfig(object).has_value()) << object.dump();
}

TEST(AgentConfigTests, AFullRecordSurvivesARoundTrip)
{
    auto config = newAgent("ada", "Ada", "Writes");
    // The decoder refuses fractional seconds, so the time is cut to whole seconds to let the
    // decoded record compare equal.
    config.createdAt = std::chrono::floor<std::chrono::seconds>(config.createdAt);
    config.enabledCapabilities = { { "web", true }, { "files", false } };
    config.directoryScopes = { "~/Documents" };
    config.orbColorHue = 0.5;
    config.greeting = "Hi";
    // An empty list that is present must come back present, since equality tells it from an absent
    // one.
    config.dnaTraits = std::vector<std::string> {};
    config.lastModifiedAt = config.createdAt;
    config.modelSwitchPolicy = ModelSwitchPolicy::autoAll;
    EXPECT_EQ(decoded(encodeAgentConfig(config)), config);

    auto older = config;
    older.createdAt -= std::chrono::seconds(1);
    EXPECT_NE(older, config);
}

TEST(AgentConfigTests, SlugsAndColours)
{
    // Each space becomes its own hyphen, so two spaces give two; a tab and "!" are dropped, and
    // lowercasing reaches É.
    const std::pair<std::string, std::string> slugs[] = {
        { "My Agent!", "my-agent" },
        { "R2 D2", "r2-d2" },
        { "Élan", "élan" },
        { "a  b", "a--b" },
        { "tab\there", "tabhere" },
    };
    for (const auto& [name, slug] : slugs)
        EXPECT_EQ(slugify(name), slug) << name;

    const auto before = std::chrono::duration_cast<std::chrono::seconds>(time::Clock::now().time_since_epoch()).count();
    // Nothing of "!!!" survives, so the slug is "agent-" plus the Unix time in seconds. Reading
    // the clock on both sides gives the range it must fall in, and substr(6) skips the
    // six-character prefix.
    const auto fallback = slugify("!!!");
    const auto after = std::chrono::duration_cast<std::chrono::seconds>(time::Clock::now().time_since_epoch()).count();
    ASSERT_TRUE(fallback.starts_with("agent-"));
    const auto seconds = std::stoll(fallback.substr(6));
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);

    EXPECT_EQ(colorForAgentID("abc"), (HSB { 0.72, 0.55, 0.85 }));
    EXPECT_EQ(colorForAgentID(""), (HSB { 0.52, 0.55, 0.85 }));

    AgentConfig partial;
    partial.id = "abc";
    partial.orbColorHue = 0.1;
    partial.orbColorSaturation = 0.2;
    EXPECT_EQ(partial.avatarColor(), colorForAgentID("abc"));
    partial.orbColorBrightness = 0.3;
    EXPECT_EQ(partial.avatarColor(), (HSB { 0.1, 0.2, 0.3 }));
}

TEST(AgentConfigTests, ModelSwitchOutcomes)
{
    // Under autoDowngrade the flag decides: true asks the user, false applies the switch. autoAll
    // applies it even with true.
    EXPECT_EQ(outcome(ModelSwitchPolicy::askAlways, false), ModelSwitchOutcome::askUser);
    EXPECT_EQ(outcome(ModelSwitchPolicy::autoDowngrade, true), ModelSwitchOutcome::askUser);
    EXPECT_EQ(outcome(ModelSwitchPolicy::autoDowngrade, false), ModelSwitchOutcome::applyAuto);
    EXPECT_EQ(outcome(ModelSwitchPolicy::autoAll, true), ModelSwitchOutcome::applyAuto);
    EXPECT_EQ(avatarStyles[20].label, "Perceptron 1");
}
