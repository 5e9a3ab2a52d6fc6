#include "KivDesktop/Core/CodingAgentReply.h"

#include "KivChat/ChatViewModel.h"

#include <fmt/format.h>

namespace kiv::desktop {

void injectCodingAgentReply(chat::ChatViewModel& session, const brain::HarnessOutcome& outcome, const std::string& agentName,
    const std::string& surface)
{
    auto reply = [&](const std::string& text) { session.injectAssistantTurn(text, agentName, std::nullopt, surface); };
    outcome.match(reply,
        [&](const brain::AgentFailure& failure) {
            session.injectFailedAssistantTurn(failure.partial, fmt::format("{} {}", failure.cause, failure.nextStep), agentName, std::nullopt,
                surface);
        },
        reply);
}

} // namespace kiv::desktop
