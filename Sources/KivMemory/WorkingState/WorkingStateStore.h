#pragma once

#include "KivBase/Time.h"
#include "KivMemory/Continuity/ContinuityFile.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::memory {

class RelationalLedger;
class SelfBook;
class TrajectoryStore;

// Each agent's digest of its last finished conversation and a short history
// of the ones before, kept in "working-state.json"; and the continuity block
// that gathers all four continuity stores for the next chat turn's prompt.
class WorkingStateStore {
public:
    static constexpr std::string_view fileName = "working-state.json";
    static constexpr std::size_t historyCap = 8;
    static constexpr std::size_t preambleHistory = 3;
    static constexpr std::string_view userId = continuityUserId;

    struct Digest {
        std::string summary {};
        time::TimePoint createdAt {};
        std::optional<std::string> conversationId {};
        friend bool operator==(const Digest&, const Digest&) = default;
    };

    // The other three stores must outlive this one.
    struct Sources {
        const SelfBook& selfBook;
        const RelationalLedger& relationalLedger;
        const TrajectoryStore& trajectory;
    };

    static std::unique_ptr<WorkingStateStore> open(const ContinuityOptions& options, Sources sources);

    // Makes the trimmed summary the agent's current digest; the one it
    // replaces moves to the history. Blank summaries and repeats do nothing.
    // The conversation id is accepted but not stored.
    void recordDigest(std::string_view agentId, std::string_view summary, const std::optional<std::string>& conversationId);
    std::optional<std::string> currentDigest(std::string_view agentId) const;
    // The newest `limit` history digests, newest first.
    std::vector<Digest> recentHistory(std::string_view agentId, std::size_t limit) const;
    // "# Continuity" and the sections of the four stores, or empty text when
    // none has anything to say.
    std::string continuityPreamble(std::string_view agentId) const;
    // Always rewrites the file.
    void clear(std::string_view agentId);

private:
    struct AgentState {
        std::optional<std::string> current {};
        std::vector<Digest> history; // newest first
    };

    WorkingStateStore(const ContinuityOptions& options, Sources sources);
    void load();
    void save();
    std::string sessionSection(std::string_view agentId) const;

    ContinuityFile m_file;
    ContinuityClock m_now;
    Sources m_sources;
    mutable std::mutex m_mutex;
    std::map<std::string, AgentState, std::less<>> m_agents;
};

} // namespace kiv::memory
