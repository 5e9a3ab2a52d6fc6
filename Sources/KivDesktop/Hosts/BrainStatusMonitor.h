#pragma once

#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivDesktop/Core/GatewayAddress.h"
#include "KivHttp/HttpClient.h"

#include <optional>
#include <string>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace kiv::desktop {

// The desktop's view of its gateway.
struct BrainStatus {
    enum class Kind {
        online,
        error,
        offline,
    };
    Kind kind { Kind::offline };
    // The gateway's version when online, the reason when error.
    std::string text;

    static BrainStatus online(std::string version) { return { Kind::online, std::move(version) }; }
    static BrainStatus error(std::string reason) { return { Kind::error, std::move(reason) }; }
    static BrainStatus offline() { return {}; }
    friend bool operator==(const BrainStatus&, const BrainStatus&) = default;
};

// What one health poll found.
struct HealthPoll {
    enum class Outcome {
        healthy,
        failure,
        unreachable,
    };
    Outcome outcome { Outcome::unreachable };
    // The version when healthy, the failure's reason when failed.
    std::string text;
};

// Classifies one answer (or transport failure) of the health route.
HealthPoll classifyHealth(const http::HttpResult<http::HttpResponse>& answer);

// Polls the gateway's health route and publishes online, error or offline.
// Short outages do not show: the status changes only on the third failed
// poll in a row, and back to online on the first good answer. Main thread
// only; each fetch runs on a thread of its own and reports back through the
// main queue, and every wait goes through the timing seam.
class BrainStatusMonitor : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString state READ stateName NOTIFY statusChanged)
    Q_PROPERTY(QString detail READ detail NOTIFY statusChanged)

public:
    static constexpr std::chrono::milliseconds kFirstPollDelay { 1500 };
    static constexpr std::chrono::milliseconds kRequestTimeout { 3000 };
    static constexpr int kFailuresBeforeChange = 3;
    static constexpr std::size_t kMaxBodyBytes = 1024 * 1024;

    // `bearer`: the desktop's in-app token, which each poll carries, so that
    // the brain knows its own desktop asks.
    BrainStatusMonitor(GatewayURL url, std::chrono::milliseconds pollInterval, Scheduler& scheduler, MainQueue& mainQueue,
        std::optional<std::string> bearer = std::nullopt, QObject* parent = nullptr);
    ~BrainStatusMonitor() override;
    BrainStatusMonitor(const BrainStatusMonitor&) = delete;
    BrainStatusMonitor& operator=(const BrainStatusMonitor&) = delete;

    const BrainStatus& status() const { return m_status; }
    int consecutiveFailures() const { return m_consecutiveFailures; }
    bool isPolling() const { return m_polling; }

    // Begins polling 1.5 s from now; does nothing while polling.
    void start();
    // Stops polling and drops a poll in flight; the status stays.
    void stop();

Q_SIGNALS:
    void statusChanged();

private:
    void scheduleNext(std::chrono::milliseconds delay);
    void pollOnce();
    void finishPoll(std::uint64_t generation, HealthPoll poll);
    void apply(const HealthPoll& poll);
    void publish(BrainStatus status);
    void joinFetch();
    QString stateName() const;
    QString detail() const { return QString::fromStdString(m_status.text); }

    const GatewayURL m_url;
    const std::optional<std::string> m_bearer;
    const std::chrono::milliseconds m_pollInterval;
    Scheduler& m_scheduler;
    MainQueue& m_mainQueue;
    http::HttpClient m_http;
    BrainStatus m_status;
    int m_consecutiveFailures { 0 };
    bool m_polling { false };
    std::uint64_t m_generation { 0 };
    ScheduledCall m_next;
    std::shared_ptr<http::CancellationToken> m_cancel;
    std::jthread m_fetch;
    std::shared_ptr<BrainStatusMonitor*> m_self;
};

} // namespace kiv::desktop
