#pragma once

#include "KivBase/Uuid.h"
#include "KivConversation/ConversationRecords.h"
#include "KivMemory/Continuity/ExtractorSupport.h"

#include <string>
#include <string_view>
#include <vector>

namespace kiv::conversation {
class ConversationStore;
}

namespace kiv::memory {

class WorkingStateStore;

// Turns a finished conversation into the agent's current digest: with a
// model, the facts the user stated, each checked against the user's own
// words; without one, or for a short conversation, a line about the user's
// last message. Failures end a digest silently.
class SessionDigester {
public:
    static constexpr std::size_t minTurnsForLLM = 3;
    static constexpr std::size_t maxFacts = 5;

    enum class Depth {
        // Short conversations get the model-free digest.
        byTurnCount,
        // The model is asked whatever the length.
        forceModel,
    };

    explicit SessionDigester(WorkingStateStore& workingState);

    void registerSummarizer(ExtractorModel summarizer);

    // Digests for the conversation's own agent (the fallback when no turn names one).
    void digest(const Uuid& conversationId, conversation::ConversationStore& store, std::string_view fallbackAgentId, Depth depth);
    void digestForAgent(const Uuid& conversationId, std::string_view agentId, conversation::ConversationStore& store, Depth depth);

    // The model's "FACT:" lines whose quotation occurs in a user message, at most five.
    static std::vector<std::string> extractAndValidateFacts(std::string_view llmOutput, const std::vector<std::string>& userContents);
    static std::string composeDigest(const std::vector<std::string>& facts);
    // Identifiers, file names, paths, durations or internal tool names.
    static bool containsConfabulationShapedTokens(std::string_view text);
    static std::string cheapSynthesis(const std::vector<conversation::Turn>& turns);
    static std::string extractionPrompt(const std::vector<conversation::Turn>& turns);

private:
    WorkingStateStore& m_workingState;
    ExtractorModelSlot m_summarizer;
};

} // namespace kiv::memory
