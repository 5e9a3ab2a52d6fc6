#pragma once

#include <string>
#include <string_view>

namespace kiv::brain {

// The agent a chat turn runs as, for the tool calls the turn makes on this
// thread; set by the turn around its road. Tools that record who acted read
// it; a call outside any turn sees the lead agent.
class ChatAgentScope {
public:
    static constexpr std::string_view kLeadAgentID = "vello";

    // An empty id stands for the lead agent.
    explicit ChatAgentScope(std::string agentID);
    ~ChatAgentScope();
    ChatAgentScope(const ChatAgentScope&) = delete;
    ChatAgentScope& operator=(const ChatAgentScope&) = delete;

    static std::string currentAgent();

private:
    std::string m_previous;
};

} // namespace kiv::brain
