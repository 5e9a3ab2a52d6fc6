#include "KivBrain/Routes/CompanionRoutes.h"

#include "KivBase/Ascii.h"
#include "KivBase/Json.h"
#include "KivBase/Uuid.h"
#include "KivBrain/Agents/AgentRegistry.h"
#include "KivBrain/Agents/BuiltInAgents.h"
#include "KivBrain/BrainLog.h"
#include "KivBrain/Chat/Roads/CodingAgentRouting.h"
#include "KivBrain/Chat/Roads/TurnMirroring.h"
#include "KivBrain/DesktopModeBridge.h"
#include "KivBrain/Gateway/GatewayAuth.h"
#include "KivBrain/Gateway/HTTPRequest.h"
#include "KivBrain/Routes/AgentRoutes.h"
#include "KivBrain/Routes/SpeechRoutes.h"
#include "KivText/Text.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace kiv::brain {

namespace {

constexpr std::string_view desktopUnavailableBody
    = R"({"cause":"This Kiv runs without its desktop window, and only the window shows the walkie-talkie and answers its lines.",)"
      R"("error":"desktop_unavailable","fix":"Start Kiv with its window (without KIV_HEADLESS) on the computer, then send it again.","ok":false})";
constexpr std::string_view fallbackModesBody = R"({"walkieTalkie":false,"zuraziru":false,"iosMirror":false,"localModel":"gemma4:26b","currentThreadID":"","version":0,"muteDesktopMic":false,"iosMirrorOwnsAudio":false})";
constexpr std::string_view serializationFailureBody = R"({"error":"serialization"})";
constexpr std::array<std::string_view, 7> companionModeFields { "walkieTalkie", "zuraziru", "iosMirror", "localModel", "currentThreadID",
    "muteDesktopMic", "iosMirrorOwnsAudio" };
constexpr std::string_view codingLaneCaller = "walkie-talkie";
constexpr std::string_view relayRetryStep = "Say it again; if the reply is cut off again, look at the model's lines in the Logs window.";
constexpr std::string_view relayOwnStep = "Take the step the cause ends with, then say it again.";
constexpr std::string_view defaultCodingConversation = "walkie-talkie";
constexpr int codingLanePriority = 5;
constexpr std::chrono::seconds codingLaneTimeout { 30 };

DesktopModeBridge& bridgeOf(const CompanionRouteServices& services)
{
    static DesktopModeBridge none;
    return services.desktopMode ? *services.desktopMode : none;
}

void logLine(const CompanionRouteServices& services, Severity severity, std::string_view message)
{
    if (services.periphery.log)
        services.periphery.log->emit(severity, message);
}

bool boolSetting(const CompanionRouteServices& services, std::string_view key)
{
    return services.periphery.settings && services.periphery.settings->boolForKey(key);
}

std::optional<std::string> textSetting(const CompanionRouteServices& services, std::string_view key)
{
    if (!services.periphery.settings)
        return std::nullopt;
    return services.periphery.settings->stringForKey(key);
}

TurnID turnIDOf(const Uuid& uuid)
{
    TurnID bytes {};
    std::size_t index = 0;
    const auto& text = uuid.text();
    for (std::size_t at = 0; at + 1 < text.size() && index < bytes.size();) {
        if (text[at] == '-') {
            ++at;
            continue;
        }
        bytes[index++] = static_cast<std::uint8_t>(base::hexDigitValue(text[at]) * 16 + base::hexDigitValue(text[at + 1]));
        at += 2;
    }
    return bytes;
}

void logIgnoredRelayMembers(const nlohmann::json& body, const CompanionRouteServices& services)
{
    auto tools = body.find("client_tools");
    if (tools != body.end() && tools->is_array() && !tools->empty()) {
        std::string names;
        for (const auto& tool : *tools) {
            auto name = kiv::json::stringIfPresent(tool, "name");
            if (!name)
                continue;
            if (!names.empty())
                names += ",";
            names += *name;
        }
        logLine(services, Severity::warn, "[Relay] ignored client_tools on WT relay — names=[" + names + "]");
    }
    auto prior = body.find("prior_turns");
    if (prior != body.end() && prior->is_array() && !prior->empty())
        logLine(services, Severity::info,
            "[Relay] prior_turns received entries=" + std::to_string(prior->size()) + " — ignored on relay path (v1 limitation)");
}

ResponseBytes relayReplyResponse(const std::optional<std::string>& reply, const Uuid& assistantID, std::optional<bool> restarting)
{
    nlohmann::json body { { "ok", true } };
    if (reply && !reply->empty()) {
        body["assistant_reply"] = *reply;
        body["assistantReply"] = *reply;
        body["assistant_id"] = assistantID.text();
    }
    if (restarting) {
        body["source"] = "cc-queue";
        body["restarting"] = *restarting;
    }
    auto serialized = jsonSerialize(body);
    return jsonResponse(serialized ? std::string_view(*serialized) : okBody);
}

// A reply that failed: not ok, its cause and next step as fields the phone
// reads, and what was said before it stopped apart from them.
ResponseBytes relayFailureResponse(std::string_view cause, std::string_view nextStep, std::string_view partial, const Uuid& assistantID)
{
    nlohmann::json body { { "ok", false }, { "error", cause }, { "cause", cause }, { "fix", nextStep }, { "assistant_id", assistantID.text() } };
    if (!partial.empty())
        body["partial_reply"] = partial;
    auto serialized = jsonSerialize(body);
    return rawResponse(serialized ? std::string_view(*serialized) : serializationFailureBody, 200, "application/json");
}

// A request with no answer yet: not ok, pending, with the task to watch and
// how to wait for it; the phone shows it as the pending state it is.
ResponseBytes relayUnderWayResponse(const HarnessOutcome::UnderWay& underWay, const Uuid& assistantID)
{
    nlohmann::json body { { "ok", false }, { "pending", true }, { "error", underWay.state }, { "state", underWay.state },
        { "cause", underWay.note }, { "fix", underWay.nextStep }, { "assistant_id", assistantID.text() } };
    if (underWay.taskID)
        body["task_id"] = *underWay.taskID;
    auto serialized = jsonSerialize(body);
    return rawResponse(serialized ? std::string_view(*serialized) : serializationFailureBody, 200, "application/json");
}

// Whether the line goes to the coding agent's queue rather than the desktop.
bool routesToCodingAgent(const CompanionRouteServices& services)
{
    bool allowRemote = boolSetting(services, allowRemoteZuraziruKey);
    bool routeToCC = boolSetting(services, routeToCCKey);
    if (routeToCC && !allowRemote) {
        logLine(services, Severity::info, "[Relay] routeToCC visible toggle ignored for remote WT; allowRemoteZuraziru=false");
        return false;
    }
    if (!routeToCC)
        return false;
    const auto& lane = services.codingAgent;
    int healthy = lane.healthyInstanceCount ? lane.healthyInstanceCount() : 0;
    if (healthy > 0 && lane.enqueueAndWait)
        return true;
    logLine(services, Severity::info,
        "[Relay] routeToCC=true but no healthy harness instance (total=" + std::to_string(healthy) + ") — falling through to local agent");
    return false;
}

ResponseBytes relayToCodingAgent(const std::string& text, std::optional<TurnID> messageID, const Uuid& assistantID,
    const CompanionRouteServices& services)
{
    // A relayed line is a remote task on every road: a module build is
    // refused here as the phone's own chat turn refuses it.
    if (auto refusal = chat::moduleMakerRefusal(chat::relayedLineContract(text), TaskOrigin::remote, services.codingAgent)) {
        logLine(services, Severity::info, fmt::format("[Relay] Not queuing for CC: needs {}, which are not offered", fmt::join(refusal->missing, ", ")));
        return relayFailureResponse(refusal->cause, refusal->fix, {}, assistantID);
    }
    // Unset, like empty, leaves the folder to the worker: its own default
    // lies inside the allowed roots, the program's working folder seldom does.
    auto workDirectory = textSetting(services, codingAgentWorkDirSettingKey);
    chat::CodingTaskRequest task;
    task.prompt = text;
    task.conversationID = textSetting(services, ccConversationIDKey).value_or(std::string(defaultCodingConversation));
    task.callerAgentID = std::string(codingLaneCaller);
    task.priority = codingLanePriority;
    task.workingDirectory = workDirectory;
    task.timeout = codingLaneTimeout;
    task.origin = TaskOrigin::remote;
    auto outcome = services.codingAgent.enqueueAndWait(task);
    // The line and its reply go to the thread together once the agent is
    // done, so lines stored while it worked never stand between them. A
    // failed run's words are kept marked as cut; one still under way leaves
    // the line with no reply.
    auto said = outcome.match([](const std::string& answer) { return answer; },
        [](const AgentFailure& failure) { return chat::markedAsCut(failure.partial); }, [](const HarnessOutcome::UnderWay&) { return std::string(); });
    MirroredExchange exchange { .question = { messageID, text } };
    if (!said.empty())
        exchange.reply = MirroredLine { turnIDOf(assistantID), said };
    if (auto echo = bridgeOf(services).slots().echoWalkieTalkieExchange)
        echo(exchange);
    if (!outcome.answered())
        return outcome.match([](const std::string&) { return ResponseBytes {}; },
            [&](const AgentFailure& failure) { return relayFailureResponse(failure.cause, failure.nextStep, failure.partial, assistantID); },
            [&](const HarnessOutcome::UnderWay& underWay) { return relayUnderWayResponse(underWay, assistantID); });
    const auto& reply = said;
    bool restarting = boolSetting(services, autoRebuildRestartKey);
    if (restarting && services.periphery.rebuild)
        services.periphery.rebuild(workDirectory.value_or(services.periphery.currentDirectory));
    return relayReplyResponse(reply, assistantID, restarting);
}

nlohmann::json modesOf(const DesktopModeBridge& bridge)
{
    return {
        { "walkieTalkie", bridge.isWalkieTalkieVisible() },
        { "zuraziru", bridge.isZuraziruActive() },
        { "iosMirror", bridge.isIOSMirrorActive() },
        { "localModel", bridge.currentLocalModel() },
        { "currentThreadID", bridge.currentThreadID() },
        { "version", bridge.companionModesVersion() },
        { "muteDesktopMic", bridge.muteDesktopMic() },
        { "iosMirrorOwnsAudio", bridge.iosMirrorOwnsAudio() },
    };
}

// The update's answers, 200 or 409; a 200 that chose a local model names
// the model that answers and, as the agents route does, why it is not that one.
ResponseBytes modesUpdateAnswer(nlohmann::json body, int status, const std::optional<AgentModelChoice>& choice = std::nullopt)
{
    if (choice) {
        body["answeringModel"] = choice->answering.empty() ? nlohmann::json(nullptr) : nlohmann::json(choice->answering);
        if (!choice->reason.empty())
            body["warning"] = choice->reason;
    }
    auto serialized = jsonSerialize(body);
    return rawResponse(serialized ? std::string_view(*serialized) : serializationFailureBody, status, "application/json");
}

// The agent the person talks to: the one the desktop keeps, else the lead agent.
std::string agentInUse(const CompanionRouteServices& services)
{
    auto stored = textSetting(services, builtinagents::agentInUseKey);
    return stored && !stored->empty() ? *stored : std::string(builtinagents::leadID);
}

// The local model a body asks for, when it is not the one in use already.
std::optional<std::string> requestedLocalModel(const nlohmann::json& body, const DesktopModeBridge& bridge)
{
    auto model = kiv::json::stringIfPresent(body, "localModel");
    if (!model)
        return std::nullopt;
    std::string trimmed(text::trimmed(*model, text::kSpacesAndTabs));
    if (trimmed.empty() || trimmed == bridge.currentLocalModel())
        return std::nullopt;
    return trimmed;
}

Expected<void> moveAgentInUse(const AgentModelChoice& choice, const CompanionRouteServices& services)
{
    if (!services.agents)
        return {};
    const auto id = agentInUse(services);
    if (auto moved = services.agents->setPreferredModel(id, choice.stored); !moved)
        return fail(fmt::format("the model of {}, the agent in use, could not be stored: {}; nothing was changed", id, moved.error().message));
    return {};
}

// As the Models app's "Use": the window's switch where it offers one, else
// the brain's own, with the choice kept as the window keeps it.
void useLocalModel(const std::string& model, const DesktopModeSlots& slots, const CompanionRouteServices& services)
{
    if (slots.applyLocalModel) {
        slots.applyLocalModel(model);
        return;
    }
    services.useLocalModel(model);
    if (!services.periphery.settings)
        return;
    auto settings = *services.periphery.settings;
    if (auto stored = settings.setString(DesktopModeBridge::preferredLocalModelKey, model); !stored)
        logLine(services, Severity::warn, "[Companion] could not store the preferred local model: " + stored.error().message);
}

template <typename Apply>
void applyChangedFlag(std::optional<bool> wanted, bool current, const Apply& apply)
{
    if (wanted && *wanted != current && apply)
        apply(*wanted);
}

// The audio flags are the route's own mirrors: a change raises the version,
// and every assertion, changed or not, keeps the desktop's watchdog at bay.
void applyAudioFlag(std::optional<bool> wanted, bool current, DesktopModeBridge& bridge, void (DesktopModeBridge::*setMirror)(bool),
    const std::function<void(bool)>& apply)
{
    if (!wanted)
        return;
    if (*wanted != current) {
        (bridge.*setMirror)(*wanted);
        if (apply)
            apply(*wanted);
    }
    bridge.noteAudioFlagsAsserted();
}

} // namespace

ResponseBytes desktopModeEnterResponse(const CompanionRouteServices& services)
{
    auto slots = bridgeOf(services).slots();
    if (!slots.showWalkieTalkie) {
        logLine(services, Severity::info, "[DesktopMode] /enter: no walkie-talkie to show — desktop UI not ready");
        return jsonResponse(desktopUnavailableBody);
    }
    slots.showWalkieTalkie();
    if (slots.setWalkieTalkieMicMuted)
        slots.setWalkieTalkieMicMuted(true);
    if (slots.setWalkieTalkieTTSMuted)
        slots.setWalkieTalkieTTSMuted(true);
    logLine(services, Severity::info, "[DesktopMode] /enter: WT shown, mic+TTS muted");
    return jsonResponse(okBody);
}

ResponseBytes desktopModeExitResponse(const CompanionRouteServices& services)
{
    auto slots = bridgeOf(services).slots();
    if (!slots.hideWalkieTalkie)
        return jsonResponse(desktopUnavailableBody);
    if (slots.setWalkieTalkieMicMuted)
        slots.setWalkieTalkieMicMuted(false);
    if (slots.setWalkieTalkieTTSMuted)
        slots.setWalkieTalkieTTSMuted(false);
    slots.hideWalkieTalkie();
    return jsonResponse(okBody);
}

ResponseBytes desktopModeStateResponse(const CompanionRouteServices& services)
{
    return jsonResponse(bridgeOf(services).isWalkieTalkieVisible() ? R"({"walkieTalkieVisible":true})" : R"({"walkieTalkieVisible":false})");
}

ResponseBytes walkieTalkieRelayResponse(const RouteRequest& request, const CompanionRouteServices& services)
{
    if (request.body.size() > maxRelayBodyBytes)
        return jsonErrorResponse(413, "walkie-talkie relay body too large");
    auto body = objectBody(request.body);
    auto text = sanitizedWalkieTalkieText(kiv::json::stringIfPresent(body, "text").value_or(""));
    if (text.empty())
        return jsonErrorResponse(400, "walkie-talkie relay text is required");
    if (text::characterCount(text) > maxRelayTextCharacters)
        return jsonErrorResponse(413, "walkie-talkie relay text too long");
    logIgnoredRelayMembers(body, services);

    std::optional<TurnID> messageID;
    if (auto member = kiv::json::stringIfPresent(body, "message_id"))
        if (auto parsed = Uuid::parse(*member))
            messageID = turnIDOf(*parsed);
    auto assistantID = Uuid::random();

    if (routesToCodingAgent(services)) {
        // The coding agent edits files and runs commands: a mesh peer may talk, not build.
        if (isValidMeshAuthenticatedNodeID(request.meshAuthenticatedNodeID))
            return codingTasksNeedOwner();
        return relayToCodingAgent(text, messageID, assistantID, services);
    }

    auto slots = bridgeOf(services).slots();
    if (slots.relayWalkieTalkieTextAndAwaitReply) {
        auto reply = slots.relayWalkieTalkieTextAndAwaitReply(text, messageID, turnIDOf(assistantID));
        if (reply && reply->failure)
            // A failure told in the brain's words ends with its own step;
            // only a bare cut is simply asked again.
            return relayFailureResponse(*reply->failure, *reply->failure == RelayedReply::bareCut ? relayRetryStep : relayOwnStep, reply->said, assistantID);
        return relayReplyResponse(reply ? std::optional(reply->said) : std::nullopt, assistantID, std::nullopt);
    }
    if (!slots.relayWalkieTalkieText)
        return jsonResponse(desktopUnavailableBody);
    slots.relayWalkieTalkieText(text);
    return jsonResponse(okBody);
}

ResponseBytes walkieTalkieLevelResponse(const RouteRequest& request, const CompanionRouteServices& services)
{
    auto body = objectBody(request.body);
    double level = kiv::json::numberIfPresent(body, "level").value_or(0);
    if (!std::isfinite(level))
        level = 0;
    level = std::clamp(level, 0.0, 1.0);
    auto slots = bridgeOf(services).slots();
    if (slots.ingestRemoteAudioLevel)
        slots.ingestRemoteAudioLevel(static_cast<float>(level));
    return jsonResponse(okBody);
}

ResponseBytes companionModesResponse(const CompanionRouteServices& services)
{
    auto serialized = jsonSerialize(modesOf(bridgeOf(services)));
    return jsonResponse(serialized ? std::string_view(*serialized) : fallbackModesBody);
}

// The first mode the body names with a value of another type than the mode
// takes, or a model that names none: a value that would be passed over.
std::optional<std::string> modesBodyRefusal(const nlohmann::json& body)
{
    for (auto field : companionModeFields) {
        const auto* value = kiv::json::find(body, field);
        if (!value)
            continue;
        const bool text = field == "localModel" || field == "currentThreadID";
        if (text && !value->is_string())
            return std::string(field) + " must be a string";
        if (!text && !value->is_boolean())
            return std::string(field) + " must be true or false";
    }
    if (auto model = kiv::json::stringIfPresent(body, "localModel"); model && text::trimmed(*model, text::kSpacesAndTabs).empty())
        return std::string("localModel must name a model");
    if (const auto* version = kiv::json::find(body, "version"); version && !version->is_number_integer())
        return std::string("version must be the integer GET /v1/companion/modes answers");
    return std::nullopt;
}

// The modes the body asks to change that nothing here can apply: the window
// applies those it offers, and a Kiv without one applies none.
std::vector<std::string_view> unappliedModes(const nlohmann::json& body, const DesktopModeBridge& bridge, const CompanionRouteServices& services)
{
    auto slots = bridge.slots();
    std::vector<std::string_view> unapplied;
    auto note = [&](std::string_view field, bool changes, bool applies) {
        if (changes && !applies)
            unapplied.push_back(field);
    };
    auto visible = kiv::json::booleanIfPresent(body, "walkieTalkie");
    note("walkieTalkie", visible && *visible != bridge.isWalkieTalkieVisible(),
        visible && (*visible ? bool(slots.showWalkieTalkie) : bool(slots.hideWalkieTalkie)));
    auto zuraziru = kiv::json::booleanIfPresent(body, "zuraziru");
    note("zuraziru", zuraziru && *zuraziru != bridge.isZuraziruActive(), bool(slots.applyZuraziruActive));
    auto mirror = kiv::json::booleanIfPresent(body, "iosMirror");
    note("iosMirror", mirror && *mirror != bridge.isIOSMirrorActive(), bool(slots.applyIOSMirrorActive));
    note("localModel", requestedLocalModel(body, bridge).has_value(), slots.applyLocalModel || services.useLocalModel);
    auto thread = kiv::json::stringIfPresent(body, "currentThreadID");
    note("currentThreadID", thread && *thread != bridge.currentThreadID(), bool(slots.applyThreadID));
    return unapplied;
}

ResponseBytes companionModesUpdateResponse(const RouteRequest& request, const CompanionRouteServices& services)
{
    auto body = objectBody(request.body);
    auto& bridge = bridgeOf(services);
    if (auto refusal = modesBodyRefusal(body))
        return jsonErrorResponse(400, *refusal + "; nothing was changed");
    auto version = kiv::json::integerIfPresent(body, "version");
    if (version && *version != bridge.companionModesVersion()) {
        auto current = modesOf(bridge);
        current["error"] = "version_mismatch";
        return modesUpdateAnswer(current, 409);
    }
    if (std::ranges::none_of(companionModeFields, [&body](std::string_view field) { return body.contains(std::string(field)); }))
        return jsonErrorResponse(400,
            "the body names no companion mode; send one or more of walkieTalkie, zuraziru, iosMirror, localModel, currentThreadID, "
            "muteDesktopMic, iosMirrorOwnsAudio");

    std::optional<AgentModelChoice> modelChoice;
    if (auto model = requestedLocalModel(body, bridge)) {
        modelChoice = chooseAgentModel(*model, services.servable);
        if (modelChoice->verdict == AgentModelChoice::Verdict::refused)
            return refusedModelResponse(*modelChoice, "localModel");
    }

    // Nothing is changed unless all of it can be.
    if (auto unapplied = unappliedModes(body, bridge, services); !unapplied.empty()) {
        auto current = modesOf(bridge);
        current["error"] = fmt::format("{} cannot be changed here: nothing in this Kiv applies {} (the desktop window applies the modes it "
                                       "offers, and a Kiv without its window applies none); nothing was changed.",
            fmt::join(unapplied, ", "), unapplied.size() == 1 ? "it" : "them");
        return modesUpdateAnswer(current, 503);
    }

    if (modelChoice)
        if (auto moved = moveAgentInUse(*modelChoice, services); !moved)
            return jsonErrorResponse(500, moved.error().message);

    auto slots = bridge.slots();
    if (auto visible = kiv::json::booleanIfPresent(body, "walkieTalkie"); visible && *visible != bridge.isWalkieTalkieVisible()) {
        auto& toggle = *visible ? slots.showWalkieTalkie : slots.hideWalkieTalkie;
        if (toggle)
            toggle();
    }
    applyChangedFlag(kiv::json::booleanIfPresent(body, "zuraziru"), bridge.isZuraziruActive(), slots.applyZuraziruActive);
    applyChangedFlag(kiv::json::booleanIfPresent(body, "iosMirror"), bridge.isIOSMirrorActive(), slots.applyIOSMirrorActive);
    if (modelChoice)
        useLocalModel(modelChoice->stored, slots, services);
    if (auto thread = kiv::json::stringIfPresent(body, "currentThreadID"); thread && *thread != bridge.currentThreadID() && slots.applyThreadID)
        slots.applyThreadID(*thread);
    applyAudioFlag(kiv::json::booleanIfPresent(body, "muteDesktopMic"), bridge.muteDesktopMic(), bridge, &DesktopModeBridge::setMuteDesktopMicMirror,
        slots.applyMuteDesktopMic);
    applyAudioFlag(kiv::json::booleanIfPresent(body, "iosMirrorOwnsAudio"), bridge.iosMirrorOwnsAudio(), bridge,
        &DesktopModeBridge::setIOSMirrorOwnsAudioMirror, slots.applyIOSMirrorOwnsAudio);
    return modesUpdateAnswer(modesOf(bridge), 200, modelChoice);
}

} // namespace kiv::brain
