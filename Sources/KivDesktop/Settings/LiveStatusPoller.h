#pragma once

#include "KivBase/MainQueue.h"
#include "KivNet/SafeFetch.h"
#include "KivSettingsCore/LiveStatus.h"

#include <optional>
#include <string>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kiv::http {
class CancellationToken;
}

namespace kiv::settings {

class SectionWorker;

// The Live Status section's two reads of the gateway, for the whole program:
// the health route and the instance list, sent at the same time each on a
// thread of its own, and at most one such poll in flight however often the
// section is shown, hidden and built anew. Main thread only.
class LiveStatusPoller {
public:
    struct Result {
        LiveStatusSection::BrainStatus status;
        std::vector<LiveStatusSection::HarnessInstance> instances;
    };
    using Listener = std::function<void(const Result&)>;

    // `baseURL` and `port` read the gateway's own as it then listens.
    // `bearer`: the desktop's in-app token, which each request carries.
    LiveStatusPoller(MainQueue& mainQueue, std::function<std::string()> baseURL, std::function<std::uint16_t()> port, const net::FetchSession& session,
        std::optional<std::string> bearer = std::nullopt);
    // Ends a poll in flight and waits for its threads.
    ~LiveStatusPoller();
    LiveStatusPoller(const LiveStatusPoller&) = delete;
    LiveStatusPoller& operator=(const LiveStatusPoller&) = delete;

    // Starts a poll unless one is in flight; `listener` alone hears how the
    // poll in flight ends, in place of whoever asked before.
    void poll(Listener listener);
    bool inFlight() const { return m_inFlight; }
    std::uint16_t port() const { return m_port(); }

private:
    struct Poll;
    void fetch(SectionWorker& worker, std::string_view path, std::function<void(Poll&, LiveStatusSection::Reply)> keep);
    void land();

    MainQueue& m_mainQueue;
    const std::function<std::string()> m_baseURL;
    const std::function<std::uint16_t()> m_port;
    const net::FetchSession& m_session;
    const std::optional<std::string> m_bearer;
    std::shared_ptr<http::CancellationToken> m_cancellation;
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };
    bool m_inFlight { false };
    Listener m_listener;
    std::unique_ptr<Poll> m_poll;
    std::unique_ptr<SectionWorker> m_health;
    std::unique_ptr<SectionWorker> m_instances;
};

} // namespace kiv::settings
