#pragma once

#include "KivBase/Scheduler.h"
#include "KivBrain/CodingAgents/Fleet/HarnessRoutes.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace kiv::brain {

// POST /v1/cc/live: types a prompt into the coding-agent session the user
// runs in a tmux pane (started by the kiv-cc launcher, which records the
// pane in a file) and waits for the session's reply file in the pane's
// outbox folder. Keeps no state between requests.
class ZuraziruLiveRoute {
public:
    static constexpr std::string_view bufferName = "kiv-cc";
    static constexpr std::size_t maxPromptBytes = 262144;
    // Reply files are the session's text answers; anything larger is not one.
    static constexpr std::size_t maxReplyBytes = 4 * 1024 * 1024;
    static constexpr int sessionTries = 3;
    static constexpr std::chrono::milliseconds sessionRetryDelay { 150 };
    static constexpr std::chrono::milliseconds pollInterval { 500 };
    static constexpr std::chrono::seconds waitWindow { 120 };

    struct Services {
        std::string homeDirectory;
        // Paces the session retries and the reply polls.
        std::shared_ptr<Scheduler> scheduler;
        // Requested when the brain stops: a waiting request answers at once.
        std::stop_token stop;
    };

    explicit ZuraziruLiveRoute(Services services);

    HarnessAnswer handle(std::string_view body) const;

    // Whether the recorded pane's tmux session exists: up to three tries,
    // blocking the calling thread while tmux runs.
    bool isLiveSessionAvailable() const;

    std::string paneFile() const;
    std::string outboxBase() const;

    // The newest "*.out" reply in `folder` modified at or after `after`,
    // deleted once read; nothing when there is none or it cannot be read.
    static std::optional<std::string> consumeNewest(const std::filesystem::path& folder, std::filesystem::file_time_type after);
    // The pane target with every ":" and "." as "_".
    static std::string replyFolderName(std::string_view pane);

private:
    std::optional<std::string> recordedPane() const;
    bool sessionExists(const std::string& pane) const;
    // False when the brain stopped during the pause.
    bool pause(std::chrono::milliseconds delay) const;

    Services m_services;
};

// The live session check as the health report reads it: the answer of the
// last check, never older than `lifetime`. A stale read starts one check on
// the timing seam, off the request thread, and answers the last result in
// the meantime, so frequent health polls start at most one tmux run per
// lifetime.
class LiveSessionProbe : public std::enable_shared_from_this<LiveSessionProbe> {
public:
    static constexpr std::chrono::seconds lifetime { 5 };

    LiveSessionProbe(std::shared_ptr<const ZuraziruLiveRoute> route, std::shared_ptr<Scheduler> scheduler);

    bool available();

private:
    void finish(bool result);

    const std::shared_ptr<const ZuraziruLiveRoute> m_route;
    const std::shared_ptr<Scheduler> m_scheduler;
    std::mutex m_mutex;
    bool m_available { false };
    bool m_probing { false };
    std::optional<Clock::TimePoint> m_probedAt;
    ScheduledCall m_probe;
};

} // namespace kiv::brain
