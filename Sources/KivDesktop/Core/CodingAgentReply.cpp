/*
 * Decides whether a typed line is routed to the coding agent, and writes the agent's outcome into
 * the chat session as either a normal or a failed assistant turn.
 */
#include "KivDesktop/Core/CodingAgentReply.h"

#include "KivBrain/CodingAgents/CodingAgentSettings.h"
#include "KivChat/ChatViewModel.h"
#include "KivDesktop/Core/DesktopServices.h"
#include "KivUserDefaults/UserDefaults.h"

#include <fmt/format.h>

namespace kiv::desktop {

bool typedLineGoesToCodingAgent(const defaults::UserDefaults& settings, CodingAgentQueue& queue)
{
    // The setting is tested first, so the queue is not asked while routing is off.
    return settings.boolForKey(brain::routeToCCKey) && queue.zuraziruReady();
}

void injectCodingAgentReply(chat::ChatViewModel& session, const brain::HarnessOutcome& outcome, const std::string& agentName,
    const std::string& surface)
{
    outcome.match([&](const std::string& text) { session.injectAssistantTurn(text, agentName, std::nullopt, surface); },
        [&](const brain::AgentFailure& failure) {
            // The partial text and the failure's sentence are passed separately, so what the agent
            // had already said is kept apart from the reason it stopped.
            session.injectFailedAssistantTurn(failure.partial, failure.sentence(), agentName, std::nullopt,
                surface);
        },
        // No answer yet: told in the error style, never kept as the agent's reply.
        [&](const brain::HarnessOutcome::UnderWay& underWay) {
            session.injectFailedAssistantTurn({}, underWay.sentence(), agentName, std::nullopt, surface);
        });
}

} // namespace kiv::desktop
