#pragma once

#include "KivProcess/ChildProcess.h"

#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivDesktop/Core/BackgroundWork.h"
#include "KivHttp/HttpClient.h"

#include <QObject>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kiv::desktop {

struct CloudModel {
    std::string id;
    std::string displayName;
    std::string provider;

    friend bool operator==(const CloudModel&, const CloudModel&) = default;
};

// What one probe of the local model server found.
struct OllamaProbe {
    bool running { false };
    // Sorted.
    std::vector<std::string> models;
    // Why it is not running: the request's error, the status, or an answer of another shape.
    std::string failure;
    // What answers at the address in Ollama's place ("a web page"), when something does.
    std::optional<std::string> notOllama {};

    friend bool operator==(const OllamaProbe&, const OllamaProbe&) = default;
};

// Running with the "name" texts of the answer's "models" array, or not
// running for a failed fetch, another status or a body of another shape;
// what answers in Ollama's place is judged as the brain judges it.
OllamaProbe ollamaProbeFrom(const http::HttpResult<http::HttpResponse>& answer);

// Which models the desktop's pickers offer: a fixed list of cloud models and
// the models the local Ollama server reports, probed every 10 s, together
// with whether that server runs. It can also start the server and wait for
// it. Main thread only; every probe runs on a thread of its own and every
// wait goes through the timing seam.
//
// Its probe is the one the program runs on a beat, so it tells the log when
// the server goes away and when it answers again, through the process's one
// record of the outage (a line only where no other part told it first): the
// Activity app's row, which reads the newest such line, follows the present.
class LLMCatalog : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList localModels READ localModelsList NOTIFY probed)
    Q_PROPERTY(bool ollamaRunning READ ollamaRunning NOTIFY probed)

public:
    static constexpr std::chrono::seconds kProbeInterval { 10 };
    static constexpr std::chrono::seconds kProbeTimeout { 2 };
    static constexpr std::chrono::seconds kWakeProbeDelay { 1 };
    static constexpr int kWakeProbes = 6;
    // A server that answered is taken as gone once this many probes in a row
    // miss: on a loaded machine one answer can come after the probe's limit.
    static constexpr int kMissedProbesBeforeAway = 2;
    static constexpr std::size_t kMaxTagsBytes = 4 * 1024 * 1024;

    static const std::vector<CloudModel>& cloudModels();
    // Model family prefixes for local chat, best first.
    static const std::vector<std::string>& localModelPriority();
    // Where the server's executable is looked for, in this order.
    static std::vector<std::string> defaultServerPaths();
    // The best family's greatest name, else the first name, else nothing.
    static std::optional<std::string> preferredLocalModel(const std::vector<std::string>& names);

    using WakeAnswer = std::function<void(bool running)>;

    // `ollamaBaseURL` is the local model server of the brain's configuration.
    LLMCatalog(std::string ollamaBaseURL, Scheduler& scheduler, MainQueue& mainQueue,
        std::vector<std::string> serverPaths = defaultServerPaths(), QObject* parent = nullptr);

    const std::vector<std::string>& localModels() const { return m_localModels; }
    bool ollamaRunning() const { return m_ollamaRunning; }
    // The sentence naming what answers at the server's address in Ollama's place.
    const std::optional<std::string>& notOllama() const { return m_notOllama; }
    const std::optional<Clock::TimePoint>& lastWakeAttempt() const { return m_lastWakeAttempt; }
    std::optional<std::string> preferredLocalModel() const { return preferredLocalModel(m_localModels); }
    bool isProbing() const { return m_looping; }

    // Probes now and every 10 s after each probe; does nothing while running.
    void start();
    void stop();
    // One probe, published; `done` runs after.
    void refresh(std::function<void()> done = {});
    // Yes at once when the server runs; otherwise starts it and probes up to
    // six times, a second apart.
    void wakeUp(WakeAnswer answer);

Q_SIGNALS:
    void probed();

private:
    void loopStep(std::uint64_t generation);
    void wakeProbe(std::uint64_t wake, int attempt, WakeAnswer answer);
    void launchServer();
    void publish(OllamaProbe probe);
    void tellLiveness(const OllamaProbe& probe);
    QStringList localModelsList() const;

    const std::string m_baseURL;
    const std::string m_tagsURL;
    Scheduler& m_scheduler;
    const std::vector<std::string> m_serverPaths;
    http::HttpClient m_http;
    std::vector<std::string> m_localModels;
    bool m_ollamaRunning { false };
    std::optional<std::string> m_notOllama;
    bool m_answeredOnce { false };
    int m_missedProbes { 0 };
    std::optional<Clock::TimePoint> m_lastWakeAttempt;
    bool m_looping { false };
    std::uint64_t m_generation { 0 };
    ScheduledCall m_nextProbe;
    std::uint64_t m_nextWake { 0 };
    std::map<std::uint64_t, ScheduledCall> m_wakeWaits;
    // A server this catalogue started; ended with the catalogue.
    std::optional<process::ChildProcess> m_server;
    BackgroundWork m_work;
};

} // namespace kiv::desktop
