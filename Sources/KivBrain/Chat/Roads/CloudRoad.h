#pragma once

#include "KivBase/Error.h"
#include "KivBrain/Chat/Wire/ChatConnectionWriter.h"
#include "KivBrain/Chat/Wire/ChatStreamRequestBody.h"
#include "KivBrain/Chat/Prompt/PromptAssembly.h"
#include "KivBrain/Chat/Roads/RoutingCallbacks.h"
#include "KivBrain/Chat/Roads/TurnMirroring.h"
#include "KivBrain/DesktopModeBridge.h"
#include "KivBrain/Models/AnthropicClient.h"
#include "KivBrain/Models/ImmunePublisher.h"
#include "KivBrain/Policy/ModelNames.h"
#include "KivBrain/WireFormats/AnthropicTypes.h"
#include "KivHttp/HttpClient.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::usage {
class TokenTracker;
class UsageStore;
}

namespace kiv::brain {

class BrainLog;
class BrainToolHost;
class ToolDispatcher;

} // namespace kiv::brain

namespace kiv::brain::chat {

// One cloud turn as the turn handler hands it over.
struct CloudTurn {
    std::vector<ChatStreamRequestBody::Message> messages {};
    std::optional<std::string> systemPrompt {};
    std::string agentId {};
    std::string model {};
    std::string apiKey {};
    std::string reason {};
    std::string clientSource {};
    std::optional<std::vector<WireClientTool>> clientTools {};
    TurnID assistantID {};
    // The conversation the usage ledger counts the turn's cost under.
    std::optional<std::string> chatId {};
    // Told of each tool call the turn's loop finished; nobody while empty.
    ToolFinishObserver toolFinished {};
};

// One run of the cloud tool loop.
struct CloudToolLoopRequest {
    std::string model {};
    std::string system {};
    std::vector<ChatStreamRequestBody::Message> messages {}; // the loop builds their blocks, attachments included
    std::vector<AnthropicTool> tools {};
    AnthropicToolChoice firstHopToolChoice { AnthropicToolChoice::automatic() };
    std::set<std::string> clientToolNames {};
    int hopLimit { 0 };
    // The dispatcher of the host that made the offer, and where the loop reports faults.
    const ToolDispatcher* dispatcher { nullptr };
    ImmunePublisher immunePublisher {};
    // Requested when the turn's connection closes.
    std::stop_token stop {};
};

using CloudToolLoop = std::function<Expected<BrainToolLoopUsage>(
    const AnthropicClient& client, const CloudToolLoopRequest& request, const BrainToolLoopHandlers& handlers)>;

// The first hop's tool choice of a turn without client tools.
using CreationToolChoice = std::function<AnthropicToolChoice(std::string_view lastUserMessage, const std::set<std::string>& availableToolNames)>;

// A claimed action in a reply that no tool performed.
struct Confabulation {
    std::string claimedAction {};
    std::string patternDescription {};
    std::string severity {}; // "phantom", "unverified" or "impossible"
};

// Stores a lesson the guard learned, under the author's id.
using ConfabulationSink = std::function<void(const std::string& agentID, const std::string& lesson)>;

// The confabulation guard. While unset it finds nothing.
struct ConfabulationScreen {
    std::function<std::vector<Confabulation>(std::string_view responseText, const std::set<std::string>& toolCallsMade)> detect {};
    std::function<void(const std::vector<Confabulation>& findings, const std::string& agentID, const ConfabulationSink& sink)> logAndLearn {};
};

// One memory written by the turn.
struct MemoryLesson {
    std::string text {};
    std::string category {};
    std::string source {};
    double importance { 0 };
    std::vector<std::string> entities {};
    std::chrono::system_clock::time_point timestamp {};
};

using LessonMemory = std::function<void(const MemoryLesson& lesson)>;

struct CloudRoadServices {
    std::shared_ptr<const http::HttpClient> session { std::make_shared<http::HttpClient>() };
    AnthropicClientOptions clientOptions {};
    // The key of the environment's ANTHROPIC_API_KEY: a turn that sends it is
    // told to check that variable when the key is refused.
    std::optional<std::string> environmentKey {};
    BrainToolHost* toolHost { nullptr }; // required
    // While unset, a turn that needs the tool path ends with an error event.
    CloudToolLoop toolLoop {};
    CreationToolChoice creationToolChoice {}; // automatic when unset
    // The safety guard's text of what the offered tools can do; none while unset.
    CapabilityBoundary capabilityBoundary {};
    ReplyFilter replyFilter {};
    ConfabulationScreen confabulation {};
    ImmunePublisher immunePublisher {};
    LessonMemory lessons {};
    TurnSideEffectServices sideEffects {};
    usage::UsageStore* usage { nullptr }; // required
    // Where the turn's tokens are counted for its agent; none: not counted.
    usage::TokenTracker* tokens { nullptr };
    BrainLog* log { nullptr }; // required
};

inline constexpr int cloudToolLoopHopLimit = 8;
inline constexpr std::string_view confabulationCategory = "confabulation";
inline constexpr double confabulationImportance = 0.6;
inline constexpr std::string_view cloudToolLoopUnavailable = "Tools are not available for cloud chat on this system yet.";

// Answers one turn with the cloud model, writing every event to
// `connection`, records the call in the usage ledger and hands the exchange
// on. Never fails.
void handleCloudRouting(
    const std::shared_ptr<ChatConnection>& connection, const CloudTurn& turn, const CloudRoadServices& services, CallStats& stats);

} // namespace kiv::brain::chat
