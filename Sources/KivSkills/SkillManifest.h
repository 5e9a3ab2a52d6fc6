#pragma once

#include "KivBase/Error.h"
#include "KivBase/JSONValue.h"
#include "KivBase/Json.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kiv::skills {

struct SkillPermissions {
    bool network { false };
    bool filesystem { false };
    bool subprocess { false };
    bool requiresUserConfirmation { true };

    // Nothing requested, and every call still confirmed by the user.
    static SkillPermissions none() { return { false, false, false, true }; }
    bool requestsAnyCapability() const { return network || filesystem || subprocess; }

    bool operator==(const SkillPermissions&) const = default;
};

struct SkillProvenance {
    enum class Origin {
        selfAuthored,
        learnedFromUser,
        derivedFromWork,
        communityShared,
    };
    static constexpr std::array<Origin, 4> allCases { Origin::selfAuthored, Origin::learnedFromUser, Origin::derivedFromWork,
        Origin::communityShared };

    Origin origin { Origin::selfAuthored };
    // The human or humans whose work informed the skill.
    std::string attribution;
    std::optional<std::string> sourceURL;
    std::optional<std::string> notes;

    static SkillProvenance selfAuthored() { return {}; }

    // The JSON text of an origin: its case name.
    static std::string_view originName(Origin origin);
    static std::optional<Origin> originNamed(std::string_view name);
    static std::string_view label(Origin origin);
    static std::string_view shortLabel(Origin origin);
    static bool requiresAttribution(Origin origin) { return origin != Origin::selfAuthored; }

    bool isComplete() const;
    // "" for a self-authored skill, else "<name> — learned from <who>" and so on.
    std::string creditLine(std::string_view skillName) const;

    bool operator==(const SkillProvenance&) const = default;
};

struct SkillToolExample {
    std::string title;
    JSONValue input;
    std::optional<std::string> expectedOutputSummary;

    bool operator==(const SkillToolExample&) const = default;
};

// How a tool answers: a language model fed the filled-in template, or a
// fixed text (the placeholder of a tool not yet wired up).
struct SkillToolExecutor {
    struct Prompt {
        std::string templateText;
        std::optional<std::string> systemPrompt;
        bool operator==(const Prompt&) const = default;
    };
    struct StaticOutput {
        std::string text;
        bool operator==(const StaticOutput&) const = default;
    };

    std::variant<Prompt, StaticOutput> value;

    static SkillToolExecutor prompt(std::string templateText, std::optional<std::string> systemPrompt = std::nullopt)
    {
        return { Prompt { std::move(templateText), std::move(systemPrompt) } };
    }
    static SkillToolExecutor staticOutput(std::string text) { return { StaticOutput { std::move(text) } }; }
    static SkillToolExecutor notYetImplemented() { return staticOutput(std::string(kNotYetImplemented)); }

    static constexpr std::string_view kNotYetImplemented = "Not yet implemented.";

    const Prompt* ifPrompt() const { return std::get_if<Prompt>(&value); }
    const StaticOutput* ifStaticOutput() const { return std::get_if<StaticOutput>(&value); }
    bool isPlaceholder() const { return ifStaticOutput() != nullptr; }
    std::string_view kindLabel() const { return isPlaceholder() ? "placeholder" : "prompt"; }

    bool operator==(const SkillToolExecutor&) const = default;
};

struct SkillToolDefinition {
    std::string name;
    std::string displayName;
    std::string description;
    // A JSON Schema whose root should be an object.
    JSONValue inputSchema;
    std::optional<JSONValue> outputSchema;
    std::vector<SkillToolExample> examples;
    std::optional<std::string> category;
    SkillToolExecutor executor { SkillToolExecutor::notYetImplemented() };

    // A placeholder tool from schemas given as trees built in code; fails
    // when a schema holds a value with no JSON form.
    static Expected<SkillToolDefinition> fromFoundation(std::string name, std::string displayName, std::string description,
        const json::Value& inputSchema, const std::optional<json::Value>& outputSchema = std::nullopt,
        std::optional<std::string> category = std::nullopt);

    bool operator==(const SkillToolDefinition&) const = default;
};

struct SkillManifest {
    static constexpr std::int64_t currentVersion = 1;

    std::int64_t manifestVersion { currentVersion };
    std::string id;
    std::string name;
    std::string description;
    std::string version;
    std::string author;
    std::string icon;
    std::vector<std::string> tags;
    SkillPermissions permissions;
    SkillProvenance provenance;
    std::vector<SkillToolDefinition> tools;
    std::string createdAt;
    std::string updatedAt;
    std::optional<std::string> signature;
    std::optional<std::string> signerPublicKey;
    std::optional<std::string> signerNodeID;

    // The compact, key-sorted JSON of the manifest without its three signature
    // fields: what a signer signs. Fails when a schema holds NaN or infinity.
    Expected<std::string> canonicalBytesForSigning() const;

    bool operator==(const SkillManifest&) const = default;
};

// Reading and writing the JSON form. Reading fails on a missing required key,
// a wrong type or an unknown enumeration text, with a message naming where;
// unknown keys are dropped. Writing fails only on a non-finite number.
Expected<SkillManifest> decodeManifest(const json::Value& document);
Expected<json::Value> encodeManifest(const SkillManifest& manifest);
Expected<SkillToolDefinition> decodeToolDefinition(const json::Value& document);
Expected<json::Value> encodeToolDefinition(const SkillToolDefinition& tool);

} // namespace kiv::skills
