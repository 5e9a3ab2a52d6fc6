#pragma once

#include "KivBase/Uuid.h"
#include "KivConversation/ConversationRecords.h"
#include "KivMemory/Continuity/ExtractorSupport.h"
#include "KivMemory/Relational/RelationalLedger.h"

#include <string>
#include <string_view>
#include <vector>

namespace kiv::conversation {
class ConversationStore;
}

namespace kiv::memory {

// Reads a finished conversation, asks the model which moments the pair
// would remember, and appends each grounded one to the relational ledger.
// Failures end a run silently.
class EpisodeTagger {
public:
    static constexpr std::size_t minTurnsForTag = 6;
    static constexpr std::size_t transcriptWindow = 40;

    struct ProposedRow {
        RelationalLedger::Kind kind { RelationalLedger::Kind::ritual };
        std::string summary;
        std::int64_t weight { 0 };
        std::vector<std::string> evidencePointers;
    };

    // `userName` is how the prompt names the user ("the user" when empty).
    EpisodeTagger(RelationalLedger& ledger, std::string userName);

    void registerTagger(ExtractorModel tagger);

    void tag(const Uuid& conversationId, conversation::ConversationStore& store, std::string_view fallbackAgentId);
    void tagForAgent(const Uuid& conversationId, std::string_view agentId, std::string_view userId, conversation::ConversationStore& store);

    std::string taggerPrompt(const std::vector<conversation::Turn>& turns) const;
    // The reply's well-formed rows; evidence is the conversation id, then the
    // ids of the cited transcript turns.
    static std::vector<ProposedRow> parseRows(std::string_view reply, std::string_view conversationId, const std::vector<std::string>& turnIds);

    // The logged-in account's full name, else its short name, else empty.
    static std::string accountUserName();

private:
    RelationalLedger& m_ledger;
    std::string m_userName;
    ExtractorModelSlot m_tagger;
};

} // namespace kiv::memory
