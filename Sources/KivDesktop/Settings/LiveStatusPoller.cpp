/*
 * Fetches a status and an instance list side by side and hands both to a listener as one result.
 * Each request runs on its own worker; decoding and joining happen on the main queue, and
 * whichever reply lands second triggers land().
 */
#include "KivSettings/LiveStatusPoller.h"

#include "KivHttp/CancellationToken.h"
#include "KivSettings/SectionWorker.h"

namespace kiv::settings {

// The halves of the poll in flight, as they land on the main thread.
struct LiveStatusPoller::Poll {
    // Empty until its reply has landed; the poll is complete once both fields hold a value.
    std::optional<LiveStatusSection::BrainStatus> status;
    std::optional<std::vector<LiveStatusSection::HarnessInstance>> instances;
};

LiveStatusPoller::LiveStatusPoller(MainQueue& mainQueue, std::function<std::string()> baseURL, std::function<std::uint16_t()> port,
    const net::FetchSession& session, std::optional<std::string> bearer)
    : m_mainQueue(mainQueue)
    , m_baseURL(std::move(baseURL))
    , m_port(std::move(port))
    , m_session(session)
    , m_bearer(std::move(bearer))
    , m_cancellation(http::CancellationToken::create())
    , m_health(std::make_unique<SectionWorker>())
    , m_instances(std::make_unique<SectionWorker>())
{
}

LiveStatusPoller::~LiveStatusPoller()
{
    *m_alive = false;
    // Cancelled before the workers go, so a request under way is told to stop first; replies
    // already queued find m_alive false.
    m_cancellation->cancel();
    m_health.reset();
    m_instances.reset();
}

void LiveStatusPoller::poll(Listener listener)
{
    // The newest listener replaces the earlier one even while a poll runs, so that poll's result
    // goes to the newest alone.
    m_listener = std::move(listener);
    if (m_inFlight)
        return;
    m_inFlight = true;
    m_poll = std::make_unique<Poll>();
    fetch(*m_health, LiveStatusSection::kHealthPath,
        [](Poll& poll, LiveStatusSection::Reply reply) { poll.status = LiveStatusSection::decodeBrainStatus(reply); });
    fetch(*m_instances, LiveStatusSection::kInstancesPath,
        [](Poll& poll, LiveStatusSection::Reply reply) { poll.instances = LiveStatusSection::decodeInstances(reply); });
}

void LiveStatusPoller::fetch(SectionWorker& worker, std::string_view path, std::function<void(Poll&, LiveStatusSection::Reply)> keep)
{
    worker.run([this, url = m_baseURL() + std::string(path), keep = std::move(keep), alive = m_alive, &queue = m_mainQueue,
                   &session = m_session, cancellation = m_cancellation, bearer = m_bearer] {
        auto reply = net::safefetch::dataAllowingNonSuccess(url, "GET", std::nullopt, {}, bearer, LiveStatusSection::kMaxBodyBytes,
            LiveStatusSection::kIdleTimeout, LiveStatusSection::kAbsoluteTimeout, session, cancellation);
        queue.post([this, alive, keep, reply = std::move(reply)]() mutable {
            if (!*alive || !m_poll)
                return;
            keep(*m_poll, std::move(reply));
            if (m_poll->status && m_poll->instances)
                land();
        });
    });
}

void LiveStatusPoller::land()
{
    Result result { .status = *m_poll->status, .instances = std::move(*m_poll->instances) };
    // The state is cleared before the call because the listener may call poll() again: with
    // m_inFlight still set no new fetch would start, and clearing m_listener afterwards would
    // erase the one just given.
    m_poll.reset();
    m_inFlight = false;
    auto listener = std::move(m_listener);
    m_listener = nullptr;
    if (listener)
        listener(result);
}

} // namespace kiv::settings
