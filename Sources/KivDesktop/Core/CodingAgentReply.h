#pragma once

#include "KivBrain/CodingAgents/Queue/HarnessOutcome.h"

#include <string>

namespace kiv::chat {
class ChatViewModel;
}
namespace kiv::defaults {
class UserDefaults;
}

namespace kiv::desktop {

class CodingAgentQueue;

// Whether a line the person typed goes to the coding agent: the routing
// setting is on and an agent is ready. The one decision the message row and
// the walkie-talkie window both make.
bool typedLineGoesToCodingAgent(const defaults::UserDefaults& settings, CodingAgentQueue& queue);

// The coding agent's outcome as the person's transcript takes it: an answer
// as the agent's reply; a failure in the error style with what was said so
// far marked as cut; a request still under way in the error style too, with
// the task to watch.
void injectCodingAgentReply(chat::ChatViewModel& session, const brain::HarnessOutcome& outcome, const std::string& agentName,
    const std::string& surface);

} // namespace kiv::desktop
