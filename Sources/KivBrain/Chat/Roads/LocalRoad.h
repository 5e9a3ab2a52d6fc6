#pragma once

#include "KivBase/Error.h"
#include "KivBrain/Chat/Wire/ChatConnectionWriter.h"
#include "KivBrain/Chat/Wire/ChatStreamRequestBody.h"
#include "KivBrain/Chat/Prompt/PromptAssembly.h"
#include "KivBrain/Chat/Roads/RoutingCallbacks.h"
#include "KivBrain/Chat/Roads/TurnMirroring.h"
#include "KivBrain/DesktopModeBridge.h"
#include "KivBrain/WireFormats/AnthropicTypes.h"
#include "KivUserDefaults/UserDefaults.h"

#include "KivBase/NlohmannJson.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain {

class BrainLog;
class BrainToolHost;
class OllamaManager;
class OllamaTraffic;
class ToolDispatcher;

} // namespace kiv::brain

namespace kiv::brain::chat {

// One local turn as the turn handler hands it over.
struct LocalTurn {
    std::vector<ChatStreamRequestBody::Message> messages {};
    std::optional<std::string> systemPrompt {};
    std::string model {};
    std::string reason {};
    std::string clientSource {};
    std::optional<std::string> toolMode {};
    TurnID assistantID {};
    // Told of each tool call the turn's loop finished; nobody while empty.
    ToolFinishObserver toolFinished {};
};

// One run of the local tool loop.
struct LocalToolLoopRequest {
    std::string model {};
    std::string systemPrompt {};
    std::vector<nlohmann::json> messages {}; // as chat::localMessage renders them
    std::vector<AnthropicTool> tools {};
    std::optional<std::int64_t> maxTokens {};
    int hopLimit { 0 };
    // The road's model client, dispatcher, log and traffic counter; the same
    // ones that chose the offer.
    OllamaManager* ollama { nullptr };
    const ToolDispatcher* dispatcher { nullptr };
    BrainLog* log { nullptr };
    OllamaTraffic* traffic { nullptr };
    // Stopped when the client leaves or the brain stops; ends the model call in flight.
    std::stop_token stop {};
};

// The local tool loop, once one is installed. While `run` is unset every
// turn is answered as one plain streamed completion.
struct LocalToolLoop {
    std::function<bool(std::string_view model)> modelSupportsTools {};
    std::function<Expected<BrainToolLoopUsage>(const LocalToolLoopRequest& request, const BrainToolLoopHandlers& handlers)> run {};
};

struct LocalRoadServices {
    OllamaManager* ollama { nullptr }; // required
    BrainToolHost* toolHost { nullptr }; // required
    LocalToolLoop toolLoop {};
    // The safety guard's text of what the offered tools can do; none while unset.
    CapabilityBoundary capabilityBoundary {};
    TurnSideEffectServices sideEffects {};
    // Where the phone's token limit is read.
    defaults::UserDefaults settings { defaults::UserDefaults::standard() };
    BrainLog* log { nullptr }; // required
    OllamaTraffic* traffic { nullptr }; // required: the local calls in flight
    std::chrono::milliseconds warmPollInterval { 500 };
    std::chrono::milliseconds warmWaitLimit { std::chrono::seconds(300) };
};

inline constexpr int localToolLoopHopLimit = 6;
inline constexpr std::string_view phoneMaxTokensKey = "kiv.ios.zuraziruMaxTokens";
inline constexpr std::string_view conversationOnlyToolMode = "none";
inline constexpr std::string_view localLoopHaltNote
    = "\n\n— I caught myself looping there. I don't have the verbatim text reliably. Want me to look it up?";

// Repetition check of a streamed local reply.
inline constexpr std::size_t repetitionMinimumCharacters = 180;
inline constexpr std::int64_t repetitionCheckEveryChunks = 4;
inline constexpr std::size_t repetitionWindowCharacters = 2400;
inline constexpr std::size_t repetitionShortestPeriod = 40;
inline constexpr std::size_t repetitionLongestPeriod = 600;

// Whether the end of `text` is one block of 40 to 600 characters three times
// over (characters are Unicode scalar values).
bool endsInRepetition(std::string_view text);

// The plain path's prompt: the "TOOL-FIRST CREATION" section cut out when it
// is closed by "dispatching is correct.", else the prompt unchanged.
std::optional<std::string> cleanPlainSystemPrompt(const std::optional<std::string>& systemPrompt);

// The tool path's prompt: the composed persona prompt, the local output
// rules and the note naming the running model.
std::string localToolSystemPrompt(const std::optional<std::string>& systemPrompt, const std::set<std::string>& offeredTools,
    std::string_view model, const CapabilityBoundary& capabilityBoundary = {});

// Answers one turn with the local model, writing every event to
// `connection`, and hands the exchange on. Never fails.
void handleLocalRouting(
    const std::shared_ptr<ChatConnection>& connection, const LocalTurn& turn, const LocalRoadServices& services, CallStats& stats);

} // namespace kiv::brain::chat
