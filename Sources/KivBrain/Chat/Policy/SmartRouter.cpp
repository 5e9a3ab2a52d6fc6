/*
 * Chooses between a local and a cloud model for one message, using phrase lists, lengths and the
 * installed models, with no stored state. route() first has classify() name the kind of query,
 * then honours explicit model choices, then checks Ollama, conversation depth and length, and only
 * then decides by kind, with bestLocalModel() picking the local name. The order of these tests is
 * the policy, since the first match returns. Results are built by cloudDecision() or
 * localDecision(), which both keep the requested name in originalModel.
 */
#include "KivBrain/Chat/Policy/SmartRouter.h"

#include "KivText/Text.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>

namespace kiv::brain::chat {

namespace {

using QueryComplexity = SmartRouter::QueryComplexity;

// Matched against lowercased text, so entries in these lists must be lowercase. The trailing
// blanks matter: "class " does not match "classic", nor "def " "defend".
constexpr std::array<std::string_view, 8> kCodeMarkers { "```", "func ", "class ", "def ", "import ", "const ", "=>", "->" };

constexpr std::array<std::string_view, 11> kCodingPhrases { "implement", "refactor", "debug this", "review this code",
    "write a function", "write a script", "fix this bug", "unit test", "sql query", "regex", "algorithm" };

constexpr std::array<std::string_view, 8> kReasoningPhrases { "analyze this", "compare and contrast", "pros and cons",
    "step by step", "evaluate", "critique", "calculate", "prove" };

constexpr std::array<std::string_view, 9> kLongFormPhrases { "write me", "create a story", "generate a",
    "explain in detail", "essay", "article", "story", "poem", "summarize this article" };

constexpr std::array<std::string_view, 11> kActionPhrases { "set a timer", "set a reminder", "add to calendar",
    "turn on", "turn off", "send a message", "send an email", "search for", "look up", "take a photo", "screenshot" };

constexpr std::array<std::string_view, 17> kSmallTalk { "hi", "hey", "hello", "thanks", "thank you", "ok", "yes", "no",
    "how are you", "what's up", "what time", "what day", "who is", "what is", "how old", "when is", "where is" };

constexpr std::array<std::string_view, 8> kQuestionWords { "who ", "what ", "when ", "where ", "how ", "is ", "are ",
    "does " };

// The model lists are in order of preference, so moving an entry changes which model is picked.
// Names are compared whole, tag included: "qwen3.5" does not match an installed "qwen3.5:latest",
// which is why the general list has both.
constexpr std::array<std::string_view, 7> kReasoningModels { "gemma4:26b", "gemma4:latest", "deepseek-r1:32b",
    "deepseek-r1:latest", "qwen2.5:32b", "llama4", "llama3.3:70b" };

constexpr std::array<std::string_view, 7> kCodingModels { "gemma4:e4b", "gemma4:latest", "qwen2.5-coder:7b",
    "qwen2.5-coder:latest", "qwen3.5", "qwen2.5:14b", "qwen2.5:7b" };

constexpr std::array<std::string_view, 13> kGeneralModels { "gemma4:26b", "gemma4:e4b", "gemma4:latest", "qwen3.5",
    "qwen3.5:latest", "gemma3:12b", "gemma3:4b", "qwen2.5:14b", "qwen2.5:7b", "gemma2:27b", "llama4", "llama3.3:70b",
    "llama3.2:3b" };

constexpr std::string_view kFallbackLocalModel = "gemma4:e4b";
constexpr std::string_view kFlashModel = "deepseek-v4-flash";
constexpr std::string_view kProModel = "deepseek-v4-pro";

constexpr std::size_t kTrivialLength = 2;
constexpr std::size_t kMaxParagraphs = 2;
// The limits are compared differently. This one is exclusive, so 80 characters is the first long
// message; the short and cloud limits are inclusive, at 25 and 301.
constexpr std::size_t kLongMessageLength = 79;
constexpr std::size_t kShortMessageLength = 25;
constexpr std::size_t kCloudMessageLength = 301;
constexpr int kDeepConversationTurns = 4;

// Splits at each pair of newlines and skips empty pieces: "a\n\n\n\nb" splits into "a", "" and "b"
// and counts 2. A piece holding only blanks still counts.
std::size_t nonEmptyParagraphs(std::string_view text)
{
    constexpr std::string_view kBlankLine = "\n\n";
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(kBlankLine, start);
        const std::string_view piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!piece.empty())
            ++count;
        if (end == std::string_view::npos)
            return count;
        start = end + kBlankLine.size();
    }
}

bool isInstalled(const std::vector<std::string>& available, std::string_view name)
{
    return std::ranges::find(available, name) != available.end();
}

// The outer loop runs over the preferences, so their order decides and the order of the installed
// list does not.
std::optional<std::string> firstInstalled(const std::vector<std::string>& available, std::span<const std::string_view> preferred)
{
    for (std::string_view name : preferred) {
        if (isInstalled(available, name))
            return std::string(name);
    }
    return std::nullopt;
}

// Matches by prefix or size tag, unlike the exact lists above: "deepseek-r1" counts at every size
// and ":32b" for every family, while "gemma4:latest" does not count.
bool hasStrongLocalModel(const std::vector<std::string>& installed)
{
    return std::ranges::any_of(installed, [](const std::string& name) {
        return name.starts_with("gemma4:26b") || name.starts_with("deepseek-r1") || name.find(":32b") != std::string::npos
            || name.find(":70b") != std::string::npos || name.starts_with("llama4");
    });
}

// Whether a reason names the flash-to-pro upgrade when it happens.
enum class UpgradeNote {
    shown,
    hidden,
};

// Replaces the flash model by the pro one for every kind except simple; the note only controls
// whether the reason says so. Flash requested for a coding query gives model "deepseek-v4-pro"
// with originalModel "deepseek-v4-flash". Other requested names pass through unchanged, whether or
// not they name a cloud model.
RoutingDecision cloudDecision(std::string_view requestedModel, QueryComplexity kind, std::string reason,
    UpgradeNote note = UpgradeNote::hidden)
{
    const bool upgrade = requestedModel == kFlashModel && kind != QueryComplexity::simple;
    if (upgrade && note == UpgradeNote::shown)
        reason += " \u00b7 upgraded flash\u2192pro for " + std::string(SmartRouter::complexityName(kind));
    return RoutingDecision {
        .tier = RoutingTier::cloud,
        .model = std::string(upgrade ? kProModel : requestedModel),
        .originalModel = std::string(requestedModel),
        .reason = std::move(reason),
    };
}

RoutingDecision localDecision(std::string_view requestedModel, std::string model, std::string reason)
{
    return RoutingDecision {
        .tier = RoutingTier::local,
        .model = std::move(model),
        .originalModel = std::string(requestedModel),
        .reason = std::move(reason),
    };
}

} // namespace

std::string_view SmartRouter::complexityName(QueryComplexity complexity)
{
    // There is no default label, so compilers that check enum switches can report a newly added
    // kind. The return after the switch serves only values outside the enumerators.
    switch (complexity) {
    case QueryComplexity::simple:
        return "simple";
    case QueryComplexity::coding:
        return "coding";
    case QueryComplexity::reasoning:
        return "reasoning";
    case QueryComplexity::toolRequired:
        return "toolRequired";
    case QueryComplexity::complex:
        return "complex";
    }
    return "";
}

// The first matching rule wins, so the order settles mixed messages: "implement this step by step"
// is coding, because the coding phrases are tested before the reasoning ones.
SmartRouter::QueryComplexity SmartRouter::classify(std::string_view message)
{
    const std::string t = text::trimmedWhitespace(message);
    const std::string l = text::lowercased(t);
    const std::size_t length = text::characterCount(t);

    // Covers the empty message too. Being first, it makes a bare "->" simple although that is also
    // a code marker.
    if (length <= kTrivialLength)
        return QueryComplexity::simple;
    if (text::containsAny(l, kCodeMarkers) || text::containsAny(l, kCodingPhrases))
        return QueryComplexity::coding;
    if (text::containsAny(l, kReasoningPhrases))
        return QueryComplexity::reasoning;
    if (text::containsAny(l, kLongFormPhrases) || nonEmptyParagraphs(t) > kMaxParagraphs)
        return QueryComplexity::complex;
    if (text::containsAny(l, kActionPhrases))
        return QueryComplexity::toolRequired;
    // Tested before the length, so a message opening with "what is" stays simple however long it
    // is, unless an earlier rule caught it.
    if (text::startsWithAny(l, kSmallTalk))
        return QueryComplexity::simple;
    if (length > kLongMessageLength)
        return QueryComplexity::complex;
    // A joined question is left to the length rule. "how do large planes stay in the air" is
    // simple, but "how do planes and gliders stay in the air" contains " and " and, at over 25
    // characters, becomes complex.
    if (text::startsWithAny(l, kQuestionWords) && l.find(" and ") == std::string::npos)
        return QueryComplexity::simple;
    return length >= kShortMessageLength ? QueryComplexity::complex : QueryComplexity::simple;
}

// Tries the list for the kind, then the general list, then the first installed name without
// "embed" in it. If every name contains "embed", the first one is returned anyway, so callers
// cannot assume a chat model.
std::string SmartRouter::bestLocalModel(const std::vector<std::string>& available, QueryComplexity complexity)
{
    std::optional<std::string> preferred;
    if (complexity == QueryComplexity::reasoning)
        preferred = firstInstalled(available, kReasoningModels);
    else if (complexity == QueryComplexity::coding)
        preferred = firstInstalled(available, kCodingModels);
    if (!preferred)
        preferred = firstInstalled(available, kGeneralModels);
    if (preferred)
        return *preferred;
    // front() below needs a non-empty list. The name returned here is a default and not an
    // installed model.
    if (available.empty())
        return std::string(kFallbackLocalModel);
    const auto notEmbedding = std::ranges::find_if(
        available, [](const std::string& name) { return name.find("embed") == std::string::npos; });
    return notEmbedding != available.end() ? *notEmbedding : available.front();
}

RoutingDecision SmartRouter::route(const RouteRequest& request)
{
    const std::string_view requested = request.requestedModel;
    const QueryComplexity kind = classify(request.message);

    const bool agents = request.source == ModelSource::agent;
    // Forcing the cloud outranks even an installed local model. An agent that already names a
    // cloud model is let through to the next test, which picks the same model but gives the agent
    // as the reason.
    if (request.forceCloud && !(agents && isCloudModelName(requested)))
        return cloudDecision(requested, kind, "forced cloud (persona active)", UpgradeNote::shown);
    if (isCloudModelName(requested))
        return cloudDecision(requested, kind, agents ? "the agent's model" : "explicit cloud model", UpgradeNote::shown);
    if (isInstalled(request.ollamaModels, requested))
        return localDecision(requested, std::string(requested), agents ? "the agent's model" : "explicit local model");
    // Past this point the installed list is non-empty, so bestLocalModel() returns a name from it
    // and not its built-in default.
    if (!request.ollamaRunning || request.ollamaModels.empty())
        return cloudDecision(requested, kind, "ollama unavailable");

    // Trimmed and counted as in classify(), so both judge the same length.
    const std::size_t length = text::characterCount(text::trimmedWhitespace(request.message));
    if (!request.keylessMode) {
        // Both branches go to the cloud; the length test only decides the reason given. A
        // 400-character message after six turns is reported as too long, not as a deep
        // conversation.
        if (length < kCloudMessageLength && request.conversationTurns >= kDeepConversationTurns)
            return cloudDecision(requested, kind,
                "deep conversation (" + std::to_string(request.conversationTurns) + " turns)");
        if (length >= kCloudMessageLength)
            return cloudDecision(requested, kind, "message too long (" + std::to_string(length) + " chars)");
    }

    const std::vector<std::string>& installed = request.ollamaModels;
    switch (kind) {
    case QueryComplexity::simple:
        return localDecision(requested, bestLocalModel(installed, kind), "simple query \u2192 local");
    case QueryComplexity::coding: {
        std::string model = bestLocalModel(installed, kind);
        // The reason is built before the model name is moved into the decision, because the move
        // may leave the string empty.
        std::string reason = "coding \u2192 " + model;
        return localDecision(requested, std::move(model), std::move(reason));
    }
    case QueryComplexity::reasoning: {
        const bool strong = hasStrongLocalModel(installed);
        // In keyless mode a reasoning query stays local even without a strong model, and the
        // reason is then marked "(keyless)".
        if (!strong && !request.keylessMode)
            return cloudDecision(requested, kind, "reasoning \u2192 cloud (no strong local model)");
        std::string model = bestLocalModel(installed, kind);
        std::string reason = "reasoning \u2192 " + model + (strong ? "" : " (keyless)");
        return localDecision(requested, std::move(model), std::move(reason));
    }
    // These two kinds share the ending below the switch.
    case QueryComplexity::toolRequired:
    case QueryComplexity::complex:
        break;
    }
    if (!request.keylessMode)
        return cloudDecision(requested, kind, "complex/tool query \u2192 cloud");
    // Neither kind has a list of its own, so the choice starts at the general list.
    std::string model = bestLocalModel(installed, kind);
    std::string reason = "complex \u2192 " + model + " (keyless)";
    return localDecision(requested, std::move(model), std::move(reason));
}

} // namespace kiv::brain::chat
