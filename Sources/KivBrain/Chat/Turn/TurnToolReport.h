#pragma once

#include "KivAutonomy/Research/CapabilityWishlist.h"
#include "KivBrain/Chat/Roads/RoutingCallbacks.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::autonomy::research {
class ToolChainLearner;
}

namespace kiv::brain::chat {

// What a tool result says the assistant could not do for the user: a
// family's failure, a refusal of the user's confirmer or of the shell
// switch, a blocklist hit, a tool the catalogue does not hold. Nothing for
// a result that did its job, and for a call the loop refused itself (not
// offered this turn, or repeated).
std::optional<autonomy::research::WishCategory> shortfallOf(std::string_view toolName, bool isError, std::string_view result);

// Whether the loop answered the call itself, without running the tool.
bool refusedByLoop(std::string_view result);

// Where routed turns report what their tools did; either part may be absent.
struct TurnToolReports {
    std::shared_ptr<autonomy::research::ToolChainLearner> learner;
    std::shared_ptr<autonomy::research::CapabilityWishlist> wishlist;
};

// One routed turn's reports, from its user message to its end: the learner
// hears each tool the loop ran, the wishlist each shortfall with the user's
// message. The learner's turn ends when the value goes.
class TurnToolReport {
public:
    TurnToolReport(const TurnToolReports& reports, std::string agentID, std::string userMessage);
    ~TurnToolReport();
    TurnToolReport(const TurnToolReport&) = delete;
    TurnToolReport& operator=(const TurnToolReport&) = delete;

    // The road's observer of this turn's tool calls; valid while the report lives.
    ToolFinishObserver observer();

private:
    void toolFinished(const std::string& toolName, bool isError, const std::string& result) const;

    const TurnToolReports& m_reports;
    const std::string m_agentID;
    const std::string m_userMessage;
};

} // namespace kiv::brain::chat
