#pragma once

#include "KivBrain/Chat/Policy/PersonaModelChoice.h"
#include "KivBrain/Chat/Policy/SmartRouter.h"
#include "KivBrain/Chat/Roads/CodingAgentRouting.h"
#include "KivBrain/Chat/Roads/RoutingCallbacks.h"
#include "KivBrain/Chat/Turn/ChatTurnDriver.h"
#include "KivBrain/Chat/Turn/TurnIntercepts.h"
#include "KivBrain/Chat/Policy/TurnRules.h"
#include "KivBrain/Chat/Wire/ChatStreamRequestBody.h"

#include <optional>
#include <string>
#include <variant>

namespace kiv::brain {

class BrainLog;

} // namespace kiv::brain

namespace kiv::brain::chat {

// Scribe mode took the turn over; its closing line, when it has one, is the
// whole reply.
struct ScribeAnswer {
    std::optional<std::string> closingLine;
};

// The desktop's bundled setup model answers instead of the local server.
struct SetupModelAnswer {
    std::string agentId;
};

// A turn answered before any model is routed to.
using TurnIntercept = std::variant<CreativeAnswer, CodingAgentHandoff, ScribeAnswer, SetupModelAnswer>;

struct InterceptedTurn {
    TurnIntercept intercept;
};

// A turn answered with one error event and `done`.
struct RefusedTurn {
    std::string message {};
    TurnStatus status { TurnStatus::failed };
    // Where the turn was routed before it was refused; unknown when it was
    // refused before routing.
    TurnTier tier { TurnTier::unknown };
    std::optional<std::string> routedModel {};
    // Why it was routed there, told to the client as a routed turn's is.
    std::optional<std::string> routingReason {};
    // A turn refused after routing is first advised on this model, as a
    // routed turn is.
    std::optional<std::string> suggestionModel {};
};

// A turn sent down a road.
struct RoutedTurn {
    RoutingTier tier { RoutingTier::local };
    std::string model {};
    std::string reason {};
    // Empty on the local road.
    std::string apiKey {};
    std::string agentId {};
    // The persona's own prompt; memory and continuity are put around it once
    // the stream is open, and the notices appended last.
    std::optional<std::string> personaPrompt {};
    TurnNoticeFlags notices {};
    // The model the request or the persona asked for, before routing; the
    // model advice looks at it.
    std::string chosenModel {};
    // Another agent or model took the turn: told in the turn's one line.
    std::vector<std::string> fallbacks {};
};

using TurnPlan = std::variant<InterceptedTurn, RefusedTurn, RoutedTurn>;

// Decides where one decoded turn goes, step by step: the intercepts that
// answer it outright, the persona, the model, the route, then the key and
// the budget of a cloud turn. Writes nothing to the client; scribe mode's
// interceptor is the one service it lets act, as asking it is taking over.
class TurnPlanner {
public:
    TurnPlanner(const ChatTurnServices& services, BrainLog& log);

    // `token`: what the request showed, which decides whether it may speak
    // for the desktop; `origin`: whose line it is, as its road told.
    TurnPlan plan(const ChatStreamRequestBody& request, CallerToken token = CallerToken::none, TaskOrigin origin = TaskOrigin::remote) const;

private:
    struct TurnFacts;

    std::optional<InterceptedTurn> interceptBeforePersona(const ChatStreamRequestBody& request, const TurnFacts& facts, TaskOrigin origin) const;
    void logRegistry(const ChatStreamRequestBody& request) const;
    Resolved resolvePersona(const ChatStreamRequestBody& request) const;
    RefusedTurn refusalForDisabledAgent(const Resolved& persona) const;
    std::string chooseTurnModel(const ChatStreamRequestBody& request, const TurnFacts& facts, const Resolved& persona) const;
    // `picked` is the model the turn chose, `installed` what stands in for
    // it on the local server, `answering` the routed one.
    std::string requestedModelNote(const ChatStreamRequestBody& request, const Resolved& persona, const std::string& picked,
        const std::string& installed, const std::string& answering) const;
    bool setupModelAnswers(const std::string& chosen) const;
    std::optional<RefusedTurn> resolveInstalledModel(std::string& chosen, const TurnFacts& facts) const;
    RoutingDecision route(const ChatStreamRequestBody& request, const TurnFacts& facts, const Resolved& persona,
        const std::string& chosen, bool agentsModel) const;
    TurnNoticeFlags noticesFor(const ChatStreamRequestBody& request, const TurnFacts& facts) const;
    std::optional<std::string> cloudRefusal(const std::string& key, const TurnFacts& facts) const;
    std::string apiKey() const;
    bool keylessMode() const;

    const ChatTurnServices& m_services;
    BrainLog& m_log;
};

} // namespace kiv::brain::chat
