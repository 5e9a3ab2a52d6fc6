#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace kiv::chat {

// A file a tool produced during the turn, for the transcript to show.
struct ToolArtifact {
    std::string kind;
    std::string filePath;
    std::string title;
    std::string mime;
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
    friend bool operator==(const ToolArtifact&, const ToolArtifact&) = default;
};

// The gateway's proposal to switch model.
struct ModelSuggestion {
    enum class Decision { upgrade, downgrade };
    Decision decision { Decision::upgrade };
    std::string currentModelID;
    std::string suggestedModelID;
    std::string suggestedTier;
    std::string reason;
    std::optional<double> costRatio;
    friend bool operator==(const ModelSuggestion&, const ModelSuggestion&) = default;
};

// An offer to install a creative provider the turn needs.
struct InstallOffer {
    std::string providerID;
    std::string displayName;
    std::string tagline;
    std::string iconName;
    std::string capability;
    std::int64_t sizeMB { 0 };
    std::string installMethodTag;
    std::string originalPrompt;
    friend bool operator==(const InstallOffer&, const InstallOffer&) = default;
};

namespace stream {
struct Token {
    std::string text;
    friend bool operator==(const Token&, const Token&) = default;
};
struct ToolStart {
    std::string name;
    friend bool operator==(const ToolStart&, const ToolStart&) = default;
};
struct ToolFinish {
    std::string name;
    bool isError { false };
    // What the tool said of its failure; empty when it said nothing.
    std::string error {};
    friend bool operator==(const ToolFinish&, const ToolFinish&) = default;
};
struct Cost {
    std::int64_t inputTokens { 0 };
    std::int64_t outputTokens { 0 };
    double usd { 0 };
    std::string model;
    friend bool operator==(const Cost&, const Cost&) = default;
};
struct Warmup {
    std::string model;
    friend bool operator==(const Warmup&, const Warmup&) = default;
};
struct Failure {
    std::string message;
    friend bool operator==(const Failure&, const Failure&) = default;
};
struct Done {
    friend bool operator==(const Done&, const Done&) = default;
};
} // namespace stream

// One event of the gateway's chat stream, in the order the gateway sent it.
using ChatStreamServerEvent = std::variant<stream::Token, stream::ToolStart, stream::ToolFinish, ToolArtifact,
    stream::Cost, ModelSuggestion, stream::Warmup, InstallOffer, stream::Failure, stream::Done>;

} // namespace kiv::chat
