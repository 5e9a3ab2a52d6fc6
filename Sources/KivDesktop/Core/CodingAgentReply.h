#pragma once

#include "KivBrain/CodingAgents/Queue/HarnessOutcome.h"

#include <string>

namespace kiv::chat {
class ChatViewModel;
}

namespace kiv::desktop {

// The coding agent's outcome as the person's transcript takes it: an answer
// or the queue's note as the agent's reply, a failure in the error style
// with what was said so far marked as cut.
void injectCodingAgentReply(chat::ChatViewModel& session, const brain::HarnessOutcome& outcome, const std::string& agentName,
    const std::string& surface);

} // namespace kiv::desktop
