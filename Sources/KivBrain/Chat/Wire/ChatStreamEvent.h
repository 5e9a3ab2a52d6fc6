#pragma once

#include "KivBase/Error.h"
#include "KivBrain/Gateway/EventStreamHead.h"
#include "KivBrain/WireFormats/AnthropicTypes.h"

#include "KivBase/NlohmannJson.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain::chat {

// Written once, before the first event.
inline constexpr std::string_view responseHead = eventStreamResponseHead;

// An SSE comment: clients skip it, proxies see a live stream.
inline constexpr std::string_view keepAliveComment = ": keep-alive\n\n";
inline constexpr std::chrono::milliseconds keepAliveInterval = std::chrono::seconds(15);

// The answer to a body that does not decode, sent instead of a stream.
inline constexpr int invalidBodyStatus = 400;
inline constexpr std::string_view invalidBodyText = "invalid JSON body for /v1/chat/stream";

// "data: " + compact JSON + "\n\n". The JSON escapes line breaks inside
// strings, so a frame is always one "data:" line; nothing when the event has
// no JSON form (text that is not UTF-8).
std::optional<std::string> eventFrame(const nlohmann::json& event);

// A complete plain-text response with Content-Length and "Connection: close".
std::string plainResponse(int status, std::string_view body);

// The events of a chat stream, each an object with its "type".
namespace chatstreamevent {

// Never send an empty piece: callers check.
nlohmann::json token(std::string_view text);
// The last event of every stream; "assistant_id" only where the reply got one.
nlohmann::json done(const std::optional<std::string>& assistantId = std::nullopt);
nlohmann::json error(std::string_view message);
// `tier` is "local" or "cloud".
nlohmann::json routing(std::string_view tier, std::string_view model, std::string_view reason);
nlohmann::json warmup(std::string_view model, std::optional<std::int64_t> promptTokensEstimate = std::nullopt);
// With the message "Loading <model>…".
nlohmann::json loading(std::string_view model);
nlohmann::json toolStart(std::string_view name);
// A failed call also carries "error": what the tool said of its failure (a
// JSON answer's "error" member, else its whole text), cut short, so the
// client can show why.
nlohmann::json toolFinish(std::string_view name, bool isError, std::string_view result = {});
// A call of one of the request's client tools, which the client runs.
nlohmann::json clientToolUse(std::string_view id, std::string_view name, const nlohmann::json& input);
// Fails when a turn holds tool input that is not JSON.
Expected<nlohmann::json> priorTurnsDelta(const std::vector<AnthropicBlockMessage>& turns);
// `model` is left out on the local path, which also sends usd 0.
nlohmann::json cost(std::int64_t inputTokens, std::int64_t outputTokens, double usd, const std::optional<std::string>& model);
// `severity` is "phantom", "unverified" or "impossible".
nlohmann::json confabulation(std::string_view severity, std::string_view pattern, std::string_view claim);
// The members of the memory-context manifest beside "type"; nothing when the
// manifest is not an object.
std::optional<nlohmann::json> zuzContext(const nlohmann::json& manifest);

} // namespace chatstreamevent

// The fixed texts of "error" events.
namespace chatstreamerrortext {

// A cloud turn without a key: the first when the local server is down or has
// no models too, the second when only the key is missing.
// Each names where the key goes.
inline constexpr std::string_view missingCloudKey
    = "ANTHROPIC_API_KEY is not set and Ollama is unavailable. Paste a key in Models → Cloud API Keys (or set ANTHROPIC_API_KEY), or start Ollama.";
inline constexpr std::string_view cloudKeyNotSet
    = "ANTHROPIC_API_KEY is not set. Paste a key in Models → Cloud API Keys (or set ANTHROPIC_API_KEY) to use cloud models.";
inline constexpr std::string_view bundledBrainSilent = "The bundled brain didn't respond. Try again in a moment.";
inline constexpr std::string_view noOllamaModels
    = "Ollama has no models installed. Run `ollama pull <model>` to add one — anything chat-capable will work.";
inline constexpr std::string_view localModelNotReady = "Give me a sec — I'm spinning up. Try that again.";

// "Daily chat budget reached ($spent / $budget). ..." with two decimals each.
std::string dailyBudgetReached(double spentUSD, double budgetUSD);

// An empty name reads "this agent".
std::string agentDisabled(std::string_view agentName);

} // namespace chatstreamerrortext

} // namespace kiv::brain::chat
