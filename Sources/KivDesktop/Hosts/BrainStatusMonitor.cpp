/*
 * Polls a health URL and turns the answers into an online, error or offline status, signalling
 * only when it changes. A scheduled call starts a fetch on its own thread, the fetch posts its
 * classified result to the main queue, and handling that result schedules the next poll, so one
 * chain runs at a time. Stopping moves a generation counter on, which cuts off results still under
 * way.
 */
#include "KivDesktop/Hosts/BrainStatusMonitor.h"

#include "KivBase/Json.h"
#include "KivHttp/CancellationToken.h"

#include "KivBase/NlohmannJson.h"

namespace kiv::desktop {

namespace {

// These kinds mean no usable connection and count as unreachable; any other error is a failure
// that keeps its message.
bool isUnreachable(http::HttpErrorKind kind)
{
    switch (kind) {
    case http::HttpErrorKind::connect:
    case http::HttpErrorKind::idleTimeout:
    case http::HttpErrorKind::absoluteTimeout:
    case http::HttpErrorKind::connectionLost:
        return true;
    default:
        return false;
    }
}

} // namespace

// Checks run from transport to content, and the first that fails decides: a 503 gives the failure
// "HTTP 503" without its body being parsed. A healthy result carries the version as its text.
HealthPoll classifyHealth(const http::HttpResult<http::HttpResponse>& answer)
{
    if (!answer) {
        if (isUnreachable(answer.error().kind))
            return { HealthPoll::Outcome::unreachable, {} };
        return { HealthPoll::Outcome::failure, answer.error().message };
    }
    if (answer->status != 200)
        return { HealthPoll::Outcome::failure, "HTTP " + std::to_string(answer->status) };
    // Parsing with exceptions off yields a discarded value for a malformed body instead of
    // throwing on the fetch thread.
    auto body = nlohmann::json::parse(answer->body, nullptr, false);
    auto text = [&body](const char* name) { return json::findString(body, name); };
    auto* status = text("status");
    auto* version = text("version");
    if (!status || !version || !text("brain"))
        return { HealthPoll::Outcome::failure, "invalid json" };
    if (*status != "online")
        return { HealthPoll::Outcome::failure, "status=" + *status };
    return { HealthPoll::Outcome::healthy, *version };
}

BrainStatusMonitor::BrainStatusMonitor(GatewayURL url, std::chrono::milliseconds pollInterval, Scheduler& scheduler,
    MainQueue& mainQueue, std::optional<std::string> bearer, QObject* parent)
    : QObject(parent)
    , m_url(std::move(url))
    , m_bearer(std::move(bearer))
    , m_pollInterval(pollInterval)
    , m_scheduler(scheduler)
    , m_mainQueue(mainQueue)
    , m_self(std::make_shared<BrainStatusMonitor*>(this))
{
}

BrainStatusMonitor::~BrainStatusMonitor()
{
    stop();
    joinFetch();
}

void BrainStatusMonitor::start()
{
    if (m_polling)
        return;
    m_polling = true;
    scheduleNext(kFirstPollDelay);
}

void BrainStatusMonitor::stop()
{
    m_polling = false;
    // A result already posted can't be cancelled, so it is outdated instead: a fetch begun at
    // generation 0 is dropped at 1, even if polling has restarted by then.
    ++m_generation;
    m_next.cancel();
    if (m_cancel)
        m_cancel->cancel();
}

void BrainStatusMonitor::scheduleNext(std::chrono::milliseconds delay)
{
    m_next = m_scheduler.schedule(delay, [this] { pollOnce(); });
}

void BrainStatusMonitor::joinFetch()
{
    if (m_fetch.joinable())
        m_fetch.join();
}

void BrainStatusMonitor::pollOnce()
{
    // After a quick stop and start the cancelled fetch may still be running; it must end before
    // its token and thread are replaced.
    joinFetch();
    m_cancel = http::CancellationToken::create();
    http::RequestOptions options;
    options.connectTimeout = kRequestTimeout;
    options.idleTimeout = kRequestTimeout;
    options.absoluteTimeout = kRequestTimeout;
    options.maxBodyBytes = kMaxBodyBytes;
    options.cancellation = m_cancel;
    m_fetch = std::jthread([this, options, generation = m_generation, self = std::weak_ptr(m_self)] {
        http::HttpRequest request { .method = "GET", .url = m_url.text() };
        if (m_bearer)
            request.headers.add("Authorization", "Bearer " + *m_bearer);
        auto poll = classifyHealth(m_http.sendReadingRefusals(request, options));
        // The thread may use the monitor directly because the destructor joins it, but this call
        // can run after the monitor is gone, hence the weak pointer.
        m_mainQueue.post([self, generation, poll = std::move(poll)] {
            if (auto monitor = self.lock())
                (*monitor)->finishPoll(generation, poll);
        });
    });
}

void BrainStatusMonitor::finishPoll(std::uint64_t generation, HealthPoll poll)
{
    if (generation != m_generation || !m_polling)
        return;
    apply(poll);
    // Counted from the end of this poll, so a slow answer delays the next request rather than
    // overlapping it.
    scheduleNext(m_pollInterval);
}

void BrainStatusMonitor::apply(const HealthPoll& poll)
{
    if (poll.outcome == HealthPoll::Outcome::healthy) {
        m_consecutiveFailures = 0;
        publish(BrainStatus::online(poll.text));
        return;
    }
    // Failures of both kinds share one count, and the status stays as it was until the limit is
    // reached; from then on the latest poll's kind picks error or offline.
    ++m_consecutiveFailures;
    if (m_consecutiveFailures < kFailuresBeforeChange)
        return;
    publish(poll.outcome == HealthPoll::Outcome::failure ? BrainStatus::error(poll.text) : BrainStatus::offline());
}

void BrainStatusMonitor::publish(BrainStatus status)
{
    if (status == m_status)
        return;
    m_status = std::move(status);
    Q_EMIT statusChanged();
}

QString BrainStatusMonitor::stateName() const
{
    switch (m_status.kind) {
    case BrainStatus::Kind::online:
        return QStringLiteral("online");
    case BrainStatus::Kind::error:
        return QStringLiteral("error");
    case BrainStatus::Kind::offline:
        break;
    }
    return QStringLiteral("offline");
}

} // namespace kiv::desktop

#include "moc_BrainStatusMonitor.cpp"
