#pragma once

#include "KivBrain/Chat/Wire/ChatConnectionWriter.h"
#include "KivBrain/Chat/Wire/ChatStreamRequestBody.h"
#include "KivBrain/Chat/Roads/CloudRoad.h"
#include "KivBrain/Chat/Roads/CodingAgentRouting.h"
#include "KivBrain/Chat/Roads/LocalRoad.h"
#include "KivBrain/Chat/Policy/DailyChatSpendCap.h"
#include "KivBrain/Chat/Policy/PersonaModelChoice.h"
#include "KivBrain/Chat/Roads/RoutingCallbacks.h"
#include "KivBrain/Chat/Policy/SmartRouter.h"
#include "KivBrain/Chat/Turn/TurnToolReport.h"
#include "KivBrain/Chat/Turn/UserContext.h"
#include "KivBrain/Chat/Turn/TurnIntercepts.h"
#include "KivBrain/Chat/Turn/TurnLineFold.h"
#include "KivBrain/DesktopModeBridge.h"
#include "KivBrain/Models/ImmunePublisher.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::usage {
class UsageStore;
}

namespace kiv::brain {

class AgentRegistry;
class OllamaManager;

} // namespace kiv::brain

namespace kiv::brain::chat {

// One turn as a road receives it, once the driver has chosen where it goes
// and written the stream's head. A road writes every later event itself,
// `done` included, and updates `stats`.
struct ChatRoadTurn {
    std::shared_ptr<ChatConnection> connection;
    const ChatStreamRequestBody& request;
    std::optional<std::string> systemPrompt;
    std::string agentId;
    std::string model;
    std::string reason;
    std::string clientSource;
    // Empty on the local road.
    std::string apiKey;
    CallStats& stats;
    std::string assistantId;
    // Told of each tool call the road's loop finished.
    ToolFinishObserver toolFinished {};
};

using ChatRoad = std::function<void(const ChatRoadTurn&)>;

// Whether a request showed the running program's own token (the gateway
// token, or the one the program that hosts the brain brings) rather than a
// paired device's, or none.
enum class CallerToken { none, program };

// Who a turn's request speaks for, read from the road it came by (the token
// it showed, the address it came from, the relay mark) and never from its body.
struct TurnCaller {
    CallerToken token { CallerToken::none };
    // Whose line it is as far as a coding-agent task it makes goes: this
    // computer's window, or a device, a relay or a node out there.
    TaskOrigin origin { TaskOrigin::remote };
};

// What a turn uses besides its request. The brain logs of `sideEffects` and
// `codingAgent.sideEffects` are required; every other slot may be empty: no
// registry reads as no agents, no local server as a server that is down, no
// key source as no stored key, no usage store as no spend, no road as a road
// that cannot answer.
struct ChatTurnServices {
    std::shared_ptr<AgentRegistry> registry;
    std::shared_ptr<OllamaManager> ollamaManager;
    std::shared_ptr<InstalledModelCache> installedModels;
    // The key handed in by the brain, used when no key is stored.
    std::optional<std::string> apiKey;
    // The stored key of the Messages API; empty when none is stored.
    std::function<std::string()> storedAPIKey;
    std::function<bool()> localOnlyMode;
    std::shared_ptr<usage::UsageStore> usageStore;
    // The day's cap on cloud chat spend, as the environment set it when the
    // brain was made; 0 turns it off.
    double dailyChatBudgetUSD { ChatSpendCap::kDefaultBudgetUSD };
    DesktopModeBridge* desktopMode { nullptr };
    ImmunePublisher immunePublisher;
    ChatRoad localRoad;
    ChatRoad cloudRoad;
    // The coding agent that some turns are handed to instead of a model.
    CodingAgentServices codingAgent;
    // The coder-tier worker model, an installed local model, asked only for a
    // build turn; while no worker model resolver is installed there is none.
    std::function<std::optional<std::string>()> coderModel;
    // Where a turn answered without a road mirrors and distils its exchange.
    TurnSideEffectServices sideEffects;
    // What the media engines can make; a creative desktop turn no engine can
    // make is answered with what to set up.
    CreativeEngines creativeEngines;
    // The agent's continuity block for the system prompt; empty text, or no
    // slot, adds nothing.
    std::function<std::string(std::string_view agentId)> continuityPreamble;
    // What memory knows of the user, put in front of the persona's prompt of
    // a routed turn; no slot leaves the prompt as it is and retrieves nothing.
    UserContextEnricher userContext;
    // Where a routed turn reports its tool calls and what they could not do.
    TurnToolReports toolReports;
    // The user's instructions for every turn, read afresh per turn, put after
    // the persona's prompt; empty text (switched off or blank), or no slot,
    // adds nothing.
    std::function<std::string()> standingInstructions;
    // Whether a request's bearer token is the program's own; unset, no
    // request's is.
    std::function<bool(const std::optional<std::string>& bearer)> showsProgramToken;
    // Where each turn's line goes, folded into a count past a burst; unset,
    // every line goes straight to the log.
    std::shared_ptr<TurnLineFold> turnLines;
};

// The text of the error event a turn gets when the road it was sent down is
// not installed.
inline constexpr std::string_view roadUnavailableText = "This chat route is not available right now.";

// Answers one POST /v1/chat/stream with its whole body in hand: a plain 400
// for a body that does not decode, else an event stream that ends with
// `done`. Never fails; the connection is the caller's to close afterwards.
// The roads of the chat pipeline behind the driver's road slots.
ChatRoad localRoadOver(std::shared_ptr<OllamaManager> ollama, LocalRoadServices services);
ChatRoad cloudRoadOver(CloudRoadServices services);

void handle(const std::shared_ptr<ChatConnection>& connection, std::string_view body,
    const std::optional<PeerEndpoint>& remote, TurnCaller caller, const ChatTurnServices& services);

} // namespace kiv::brain::chat
