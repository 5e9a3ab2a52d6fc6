#pragma once

#include "KivBase/Uuid.h"
#include "KivMemory/Continuity/ContinuityFile.h"
#include "KivMemory/Relational/EpisodeTagger.h"
#include "KivMemory/Relational/RelationalLedger.h"
#include "KivMemory/Self/SelfBook.h"
#include "KivMemory/Trajectory/GoalExtractor.h"
#include "KivMemory/Trajectory/TrajectoryStore.h"
#include "KivMemory/WorkingState/SessionDigester.h"
#include "KivMemory/WorkingState/WorkingStateStore.h"

#include <memory>
#include <string>
#include <string_view>

namespace kiv::conversation {
class ConversationStore;
}

namespace kiv::memory {

// The four per-agent continuity files of one program and the three
// extractors that fill them when a conversation is left.
struct ContinuityStores {
    // The lead assistant, credited with conversations whose turns name no agent.
    static constexpr std::string_view fallbackAgentId = "vello";

    struct Options {
        // The folder of the continuity files.
        std::string directory;
        ContinuityClock now {};
        // How the episode tagger's prompt names the user.
        std::string userName {};
    };

    std::unique_ptr<SelfBook> selfBook;
    std::unique_ptr<RelationalLedger> relationalLedger;
    std::unique_ptr<TrajectoryStore> trajectory;
    std::unique_ptr<WorkingStateStore> workingState;
    std::unique_ptr<SessionDigester> sessionDigester;
    std::unique_ptr<EpisodeTagger> episodeTagger;
    std::unique_ptr<GoalExtractor> goalExtractor;

    // Loads the four files; never fails (an unreadable file is an empty store).
    static std::unique_ptr<ContinuityStores> open(const Options& options);

    // Installs one model call in all three extractors.
    void registerExtractorModel(const ExtractorModel& model);

    // Digests, tags and reads the goals of a conversation that was left, one
    // after the other on the caller's thread (a slow model call blocks it).
    void conversationLeft(const Uuid& conversationId, conversation::ConversationStore& store);
};

} // namespace kiv::memory
