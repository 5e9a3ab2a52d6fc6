#pragma once

#include "KivBase/Uuid.h"
#include "KivConversation/ConversationRecords.h"
#include "KivMemory/Continuity/ExtractorSupport.h"
#include "KivMemory/Trajectory/TrajectoryStore.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kiv::conversation {
class ConversationStore;
}

namespace kiv::memory {

// Reads a finished conversation, asks the model which projects it started,
// advanced, finished or decided about, and applies that to the agent's
// projects in the trajectory store. Failures end a run silently.
class GoalExtractor {
public:
    static constexpr std::size_t minTurnsForExtraction = 4;
    static constexpr std::size_t transcriptWindow = 50;
    static constexpr std::size_t knownProjectsLimit = 200;

    struct Upsert {
        std::string name;
        std::optional<std::string> brief;
        std::optional<TrajectoryStore::Status> status;
        friend bool operator==(const Upsert&, const Upsert&) = default;
    };
    struct StatusChange {
        std::string name;
        TrajectoryStore::Status status { TrajectoryStore::Status::idea };
        friend bool operator==(const StatusChange&, const StatusChange&) = default;
    };
    struct DecisionChange {
        std::string projectName;
        std::string summary;
        friend bool operator==(const DecisionChange&, const DecisionChange&) = default;
    };
    using Change = std::variant<Upsert, StatusChange, DecisionChange>;

    explicit GoalExtractor(TrajectoryStore& trajectory);

    void registerExtractor(ExtractorModel extractor);

    void extract(const Uuid& conversationId, conversation::ConversationStore& store, std::string_view fallbackAgentId);
    void extractForAgent(const Uuid& conversationId, std::string_view agentId, conversation::ConversationStore& store);

    static std::string extractorPrompt(const std::vector<conversation::Turn>& turns, const std::vector<std::string>& existingProjectNames);
    // The reply's changes in order, or nothing when it is not an object with
    // an array of objects under "changes".
    static std::optional<std::vector<Change>> parse(std::string_view reply);

private:
    void apply(const Change& change, std::string_view agentId, const std::string& conversationId);
    std::optional<TrajectoryStore::Project> projectNamed(std::string_view agentId, std::string_view name) const;

    TrajectoryStore& m_trajectory;
    ExtractorModelSlot m_extractor;
    // How many turns each conversation had when its changes were applied, so
    // that reading it again unchanged does not apply them twice.
    std::mutex m_mutex;
    std::map<Uuid, std::size_t> m_processed;
};

} // namespace kiv::memory
