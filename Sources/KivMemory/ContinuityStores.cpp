/*
 * Opens the continuity stores, wires the extractors to them, and passes the model and each
 * conversation that was left on to all three extractors.
 */
#include "KivMemory/ContinuityStores.h"

namespace kiv::memory {

std::unique_ptr<ContinuityStores> ContinuityStores::open(const Options& options)
{
    ContinuityOptions fileOptions { options.directory, options.now };
    auto stores = std::make_unique<ContinuityStores>();
    stores->selfBook = SelfBook::open(fileOptions);
    stores->relationalLedger = RelationalLedger::open(fileOptions);
    stores->trajectory = TrajectoryStore::open(fileOptions);
    // The order matters: this store is given the three opened above, and each extractor below is
    // given a store that must already exist.
    stores->workingState = WorkingStateStore::open(fileOptions, { *stores->selfBook, *stores->relationalLedger, *stores->trajectory });
    stores->sessionDigester = std::make_unique<SessionDigester>(*stores->workingState);
    stores->episodeTagger = std::make_unique<EpisodeTagger>(*stores->relationalLedger, options.userName);
    stores->goalExtractor = std::make_unique<GoalExtractor>(*stores->trajectory);
    return stores;
}

void ContinuityStores::registerExtractorModel(const ExtractorModel& model)
{
    sessionDigester->registerSummarizer(model);
    episodeTagger->registerTagger(model);
    goalExtractor->registerExtractor(model);
}

// Works only on an object that open() has filled, as it goes straight through the three extractor
// pointers.
void ContinuityStores::conversationLeft(const Uuid& conversationId, conversation::ConversationStore& store)
{
    sessionDigester->digest(conversationId, store, fallbackAgentId, SessionDigester::Depth::byTurnCount);
    episodeTagger->tag(conversationId, store, fallbackAgentId);
    goalExtractor->extract(conversationId, store, fallbackAgentId);
}

} // namespace kiv::memory
