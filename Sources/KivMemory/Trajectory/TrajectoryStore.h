#pragma once

#include "KivBase/Time.h"
#include "KivBase/Uuid.h"
#include "KivMemory/Continuity/ContinuityFile.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::memory {

// The projects each agent pursues with the user: name, status, brief, last
// activity and recent decisions. Kept in "trajectory.json".
class TrajectoryStore {
public:
    static constexpr std::string_view fileName = "trajectory.json";
    static constexpr std::size_t perAgentCap = 200;
    static constexpr std::size_t decisionCap = 50;
    static constexpr std::size_t preambleProjects = 3;

    enum class Status {
        idea,
        planned,
        inProgress,
        blocked,
        shipped,
        abandoned,
    };
    static constexpr Status allStatuses[] = { Status::idea, Status::planned, Status::inProgress, Status::blocked, Status::shipped, Status::abandoned };

    struct Decision {
        Uuid id;
        std::string summary {};
        time::TimePoint createdAt {};
        std::optional<std::string> conversationId {};
        friend bool operator==(const Decision&, const Decision&) = default;
    };

    struct Project {
        Uuid id;
        std::string name {};
        Status status { Status::idea };
        std::string brief {};
        time::TimePoint lastActivityAt {};
        std::optional<std::string> lastConversationId {};
        std::vector<Decision> decisions {}; // oldest first
        friend bool operator==(const Project&, const Project&) = default;
    };

    static std::unique_ptr<TrajectoryStore> open(const ContinuityOptions& options);

    // Active projects first, each group newest activity first.
    std::vector<Project> projects(std::string_view agentId, std::size_t limit) const;
    std::vector<Project> activeProjects(std::string_view agentId, std::size_t limit) const;

    // Finds the project by name ignoring case and marks activity on it (a
    // finished one is revived), or creates it as an idea. Nothing for a blank name.
    std::optional<Project> touchProject(std::string_view agentId, std::string_view name, const std::optional<std::string>& brief,
        const std::optional<std::string>& conversationId);
    void transitionStatus(std::string_view agentId, const Uuid& projectId, Status status, const std::optional<std::string>& conversationId);
    void appendDecision(std::string_view agentId, const Uuid& projectId, std::string_view summary, const std::optional<std::string>& conversationId);
    // Up to three active projects with their latest decision; empty without any.
    std::string preambleFragment(std::string_view agentId) const;
    // Always rewrites the file.
    void clear(std::string_view agentId);

    static bool isActive(Status status);
    static std::string_view statusText(Status status);
    static std::optional<Status> statusFromText(std::string_view text);

private:
    explicit TrajectoryStore(const ContinuityOptions& options);
    void load();
    void save();
    Project* findProject(std::string_view agentId, const Uuid& projectId);
    std::vector<Project> activeProjectsLocked(std::string_view agentId, std::size_t limit) const;
    static void pruneIfNeeded(std::vector<Project>& projects);

    ContinuityFile m_file;
    ContinuityClock m_now;
    mutable std::mutex m_mutex;
    std::map<std::string, std::vector<Project>, std::less<>> m_agents; // stored order
};

} // namespace kiv::memory
