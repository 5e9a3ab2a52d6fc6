#pragma once

#include "KivBase/Error.h"
#include "KivBase/Time.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::agents {

enum class ToolMode {
    full,
    pointPerson,
};

enum class ModelSwitchPolicy {
    askAlways,
    autoDowngrade,
    autoAll,
};

enum class ModelSwitchOutcome {
    applyAuto,
    askUser,
};

inline constexpr std::array<ModelSwitchPolicy, 3> allModelSwitchPolicies {
    ModelSwitchPolicy::askAlways,
    ModelSwitchPolicy::autoDowngrade,
    ModelSwitchPolicy::autoAll,
};

std::string_view rawText(ToolMode mode);
std::string_view rawText(ModelSwitchPolicy policy);
std::string_view label(ModelSwitchPolicy policy);
ModelSwitchOutcome outcome(ModelSwitchPolicy policy, bool forUpgrade);

struct HSB {
    double hue { 0 };
    double saturation { 0 };
    double brightness { 0 };

    bool operator==(const HSB&) const = default;
};

struct PersonalityPreset {
    std::string_view id;
    std::string_view label;
    std::string_view voiceTone;
    std::string_view coreValues;
};

struct AvatarStyle {
    std::string_view id;
    std::string_view label;
};

extern const std::array<PersonalityPreset, 5> presets;
extern const std::array<AvatarStyle, 23> avatarStyles;
extern const std::array<std::string_view, 6> accessLevelNames;
extern const std::array<double, 10> defaultHues;

inline constexpr std::int64_t defaultAccessLevel = 5;

// The desktop's reading of one agent document of the brain. Every field is
// serialised under a key spelled like the field; an absent optional is left
// out of the JSON, never written as null.
struct AgentConfig {
    std::string id;
    bool isBuiltIn { false };
    time::TimePoint createdAt {};
    std::string name;
    std::string pronouns { "they/them" };
    std::string role;
    std::string voiceTone;
    std::string personalityPreset { "default" };
    std::string coreValues;
    std::string topicsToAvoid;
    std::string customInstructions;
    std::string backgroundKnowledge;
    std::string elevenLabsVoiceID;
    std::string fallbackTTSVoice { "nova" };
    std::string voiceEngine { "kiv" };
    std::string systemVoiceIdentifier;
    std::string piperVoiceID;
    std::int64_t accessLevel { defaultAccessLevel };
    std::vector<std::string> directoryScopes;
    std::vector<std::string> enabledSkillIDs;
    std::map<std::string, bool> enabledCapabilities;
    std::map<std::string, bool> enabledConnectors;
    std::string preferredModel;
    bool alwaysUseCloud { false };
    std::int64_t dailyTokenLimit { 0 };
    std::int64_t weeklyTokenLimit { 0 };
    std::int64_t monthlyTokenLimit { 0 };
    bool hardStopOnBudget { true };
    bool autonomyEnabled { true };
    ToolMode toolMode { ToolMode::full };
    ModelSwitchPolicy modelSwitchPolicy { ModelSwitchPolicy::askAlways };
    std::optional<double> orbColorHue;
    std::optional<double> orbColorSaturation;
    std::optional<double> orbColorBrightness;
    std::optional<double> nameColorHue;
    std::optional<double> nameColorSaturation;
    std::optional<double> nameColorBrightness;
    std::optional<std::string> orbAvatar;
    std::optional<std::string> avatarImagePath;
    std::optional<double> orbScale;
    std::optional<double> orbExplosion;
    std::optional<double> orbParticleSize;
    std::optional<double> orbDotSize;
    std::optional<double> orbOpacity;
    std::optional<double> orbBlur;
    std::optional<double> orbTrails;
    std::optional<double> orbAvatarBrightness;
    std::optional<double> orbMetallic;
    std::optional<double> orbIridescence;
    std::optional<double> orbColorSpread;
    std::optional<double> orbGlow;
    std::optional<double> chattiness;
    std::optional<double> sycophancy;
    std::optional<std::string> persona;
    std::optional<std::string> icon;
    std::optional<std::string> greeting;
    std::optional<std::string> goodbye;
    std::optional<std::string> voiceModelID;
    bool creativeMode { false };
    std::optional<time::TimePoint> lastModifiedAt;
    std::optional<std::vector<std::string>> dnaTraits;
    std::optional<time::TimePoint> dnaLastModifiedAt;
    std::optional<std::string> dnaContent;
    std::optional<time::TimePoint> dnaUpdatedAt;

    bool operator==(const AgentConfig&) const = default;

    // The stored orb colour when all three parts are present, else the id's colour.
    HSB avatarColor() const;
};

// A profile as the Agents app creates it.
AgentConfig newAgent(std::string id, std::string name, std::string role);

// The agent of `agents` with id `id`, or null.
const AgentConfig* findAgent(const std::vector<AgentConfig>& agents, std::string_view id);

// An id from a display name: lower-cased, spaces as dashes, only letters,
// numbers and dashes kept; "agent-<epoch seconds>" when nothing is left.
std::string slugify(std::string_view name);

// A stable colour for any id, picked from defaultHues by its code points.
HSB colorForAgentID(std::string_view id);

// Dates are ISO 8601 in UTC with whole seconds; any other form, fractional
// seconds included, fails. A wrong-typed member or an unknown case text fails
// the whole record.
Expected<AgentConfig> decodeAgentConfig(const nlohmann::json& object);
nlohmann::json encodeAgentConfig(const AgentConfig& config);

// The keys of the optional fields, which encoding leaves out while absent.
const std::vector<std::string_view>& optionalAgentConfigKeys();

} // namespace kiv::agents
