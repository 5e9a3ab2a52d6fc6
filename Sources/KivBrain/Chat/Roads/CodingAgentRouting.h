#pragma once

#include "KivBrain/Chat/Wire/ChatConnectionWriter.h"
#include "KivBrain/Chat/Wire/ChatStreamRequestBody.h"
#include "KivBrain/Chat/Roads/RoutingCallbacks.h"
#include "KivBrain/Chat/Roads/TurnMirroring.h"
#include "KivBrain/DesktopModeBridge.h"
#include "KivBrain/CodingAgents/CodingAgentSettings.h"
#include "KivBrain/CodingAgents/Queue/HarnessOutcome.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruTask.h"
#include "KivUserDefaults/UserDefaults.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain::chat {

// One task for the coding agent's queue.
struct CodingTaskRequest {
    std::string prompt;
    std::optional<std::string> conversationContext;
    std::string conversationID;
    std::string callerAgentID;
    int priority { 0 };
    std::optional<std::string> workingDirectory;
    std::chrono::seconds timeout { 0 };
    TaskOrigin origin { TaskOrigin::inApp };
};

// The coding agent as a chat turn reaches it. An empty slot answers as the
// missing service would: no tool installed, no healthy instance, not ready,
// no installed modules, no result. With no tool installed no turn is routed.
struct CodingAgentServices {
    // Where the coding-agent tool is installed; empty when it is not.
    std::function<std::string()> claudePath;
    std::function<int()> healthyInstanceCount;
    // Whether the agent may take phone turns now.
    std::function<bool()> zuraziruReady;
    // Queues the task and waits for it; empty, no agent answers.
    std::function<HarnessOutcome(const CodingTaskRequest&)> enqueueAndWait;
    // Display names of the installed modules.
    std::function<std::vector<std::string>()> installedModuleNames;
    // The tools the agent's MCP config offers a task of that origin: this
    // brain's catalogue, as the endpoint offers it to that task.
    std::function<std::vector<std::string>(TaskOrigin)> offeredTools;
    // The standard settings domain when unset.
    std::optional<defaults::UserDefaults> settings;
    // This brain's folder of published module bundles, which the agent edits.
    std::string publishedModulesDirectory;
    TurnSideEffectServices sideEffects;
};

inline constexpr std::string_view boltSettingKey = "kiv.zuraziru.bolt";
inline constexpr std::string_view iosRouteEveryTurnSettingKey = "kiv.ios.zuraziru.routeEveryTurn";
inline constexpr std::string_view activeAppSettingKey = "kiv.workbench.activeAppID";

inline constexpr std::string_view reasonModOperate = "mod-operate";
inline constexpr std::string_view codingAgentWarmupModel = "cc-zuraziru";
inline constexpr std::string_view imageOnlyCodingAgentText = "Please look at the attached image and respond.";
inline constexpr std::chrono::seconds codingTaskTimeout { 600 };

// What a turn's routing looks at, computed once from the request.
struct CodingAgentTurnFacts {
    // Whose line it is, as the road it came by told; a body that names the
    // phone narrows it to a remote task, nothing in a body widens it.
    TaskOrigin origin { TaskOrigin::remote };
    // `client`, trimmed and lower-cased.
    std::string clientKey;
    std::string sourceTag;
    std::string userText;
    bool hasAttachments { false };
    bool nonImageAttachments { false };
    bool creationIntent { false };
    std::string activeApp;
    // A draft module is active and the text is more than a word.
    bool moduleIteration { false };
    bool mentionsInstalledModule { false };
};

CodingAgentTurnFacts codingAgentTurnFacts(const ChatStreamRequestBody& request, TaskOrigin roadOrigin, std::string activeApp,
    const std::vector<std::string>& installedModuleNames);

struct CodingAgentReasonInputs {
    bool addressedByName { false };
    bool creationIntent { false };
    bool appOrModuleRequest { false };
    bool moduleIteration { false };
    bool operateInstalledModule { false };
    std::string clientKey {};
    bool hasAttachments { false };
};

// Why a routed turn went to the coding agent; the first rule that holds wins.
std::string codingAgentReason(const CodingAgentReasonInputs& inputs);

// The caller a queued task is filed under.
std::string codingAgentCallerID(std::string_view clientKey, bool hasAttachments);

// The rules put ahead of the agent's prompt when the user wants to open or
// drive an installed module, and when the user wants a module built. Each
// ends with a rule line and a blank line.
std::string_view moduleOperateContract();
std::string_view moduleBuildContract();

// The contract a reason puts ahead of the agent's prompt; empty for none.
std::string reasonContract(std::string_view reason, std::string_view activeApp, std::string_view publishedModulesDirectory);
// The module maker's tools (forge_*, mod_*) `contract` tells the agent to
// call that `offered` does not hold, in the contract's order.
std::vector<std::string> moduleMakerToolsMissing(std::string_view contract, const std::vector<std::string>& offered);

// Why a task of `origin` cannot be handed a contract: the module maker's
// tools it names that such a task is not offered, and where to ask instead.
struct ModuleMakerRefusal {
    std::string cause;
    std::string fix;
    std::vector<std::string> missing;
};
std::optional<ModuleMakerRefusal> moduleMakerRefusal(std::string_view contract, TaskOrigin origin, const CodingAgentServices& services);

// The contract a line relayed from the phone straight to the agent's queue
// is held to, as the phone's own chat turn would be.
std::string relayedLineContract(std::string_view text);

// The agent's prompt: recent history when there is any, then the text, with
// the reason's contract in front.
std::string codingAgentPrompt(std::string_view reason, std::string_view text, const std::vector<ChatStreamRequestBody::Message>& messages,
    std::string_view activeApp, std::string_view publishedModulesDirectory, BrainLog& log);

// Decides whether the turn goes to the coding agent and, when it does, writes
// the whole answer (head, acknowledgement, progress, result, `done`) and
// returns true. A turn it does not take gets nothing written.
// The coding-agent tool is installed and the queue has a healthy instance.
bool codingAgentAvailable(const CodingAgentServices& services);

// A turn the coding agent takes: what its routing saw, and the text it is given.
struct CodingAgentHandoff {
    CodingAgentTurnFacts facts;
    bool addressedByName { false };
    std::string text;
};

// Whether the turn goes to the coding agent; nothing is written.
std::optional<CodingAgentHandoff> codingAgentHandoff(const ChatStreamRequestBody& request, TaskOrigin roadOrigin, const CodingAgentServices& services);

// Writes the coding agent's whole answer to a turn handed to it.
void answerWithCodingAgent(const std::shared_ptr<ChatConnection>& connection, const ChatStreamRequestBody& request,
    const CodingAgentHandoff& handoff, const CodingAgentServices& services, DesktopModeBridge* desktopMode, CallStats& stats);

bool routeToCodingAgentIfNeeded(const std::shared_ptr<ChatConnection>& connection, const ChatStreamRequestBody& request, TaskOrigin roadOrigin,
    const CodingAgentServices& services, DesktopModeBridge* desktopMode, CallStats& stats);

} // namespace kiv::brain::chat
